#pragma once

#include "CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** What a reader learns of an input without decoding it. */
struct AudioFileInfo
{
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numFrames = 0;
    juce::String formatName;
};

/** Opens the file far enough to know it can be rendered: it exists, a format reads it, it
    is mono or stereo. Throws a file RenderError otherwise. */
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
