#pragma once

#include "CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

/** What a reader learns of an input without decoding it. */
struct AudioFileInfo
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numFrames = 0;
    juce::String formatName;
};

/** Opens a new, independent stream over the same bytes each time it is called (nullptr
    if it cannot). */
using AudioStreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;

/** An input opened for reading. info.numFrames is the length the data really holds: a
    header's claim counts only as far as the data goes, so a file that lies about its length
    costs no more memory or time than its real size. The reader's lengthInSamples is set to
    it too, so reading past it gives silence without touching the file. */
struct OpenedAudioInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    AudioFileInfo info;
};

/** Detects the format (WAV, AIFF, FLAC or Ogg Vorbis), reads the header and checks that the
    input can be rendered: mono or stereo, a usable sample rate, a length that is not
    negative. Throws a file RenderError naming `name` otherwise. The opener may be called
    more than once: compressed data is decoded once in full to learn its real length. */
OpenedAudioInput openAudioInput (const AudioStreamOpener& openStream, const juce::String& name);

/** The same for a file; also tells a missing file or a folder apart. */
OpenedAudioInput openAudioInput (const juce::File& file);

/** Reads frames [fileStart, fileStart + numFrames) into dest's two channels from destStart
    on (a mono input is copied into both). Past the input's end it gives silence. False if
    the reader fails. */
bool readStereoFrames (OpenedAudioInput& input, juce::AudioBuffer<float>& dest, int destStart,
                       juce::int64 fileStart, int numFrames);

/** Opens the file far enough to know it can be rendered: it exists, a format reads it, it
    is mono or stereo, and not too long to render in one piece. Throws a file RenderError otherwise. */
AudioFileInfo probeAudioFile (const juce::File& file);

/** The whole file as two channels (a mono file is copied into both). */
juce::AudioBuffer<float> readAudioFileAsStereo (const juce::File& file, AudioFileInfo& info);

/** Writes a WAV next to the target under a hidden temporary name and renames it into place
    only once complete, so a failure never leaves a half-written file. Creates the target's
    folder if needed. Throws a file RenderError. Returns the number of samples clipped at full scale (24-bit only). */
int writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                  SampleFormat format);

/** The same temporary-then-rename writing for any bytes (state blocks, PNGs). */
void writeFileAtomically (const juce::File& target, const void* data, size_t numBytes);

/** Checks, before anything is rendered, that files can be written into the folder: it is
    a writable folder, or the nearest part of its path that exists is. Creates nothing. */
void checkOutputFolder (const juce::File& folder);
