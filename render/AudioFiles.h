#pragma once

#include "CommandLine.h"
#include "FrameSource.h"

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
    is mono or stereo. Throws a file RenderError otherwise. */
AudioFileInfo probeAudioFile (const juce::File& file);

/** An input file decoded block by block as two channels (a mono file plays into both). */
class AudioFileSource : public FrameSource
{
public:
    /** Throws a file RenderError as probeAudioFile does. */
    explicit AudioFileSource (const juce::File& file);

    const AudioFileInfo& getInfo() const { return input.info; }

    int getNumChannels() const override { return 2; }
    juce::int64 getNumFrames() const override { return input.info.numFrames; }
    void readNext (float* const* channels, int numFrames) override;

private:
    juce::File file;
    OpenedAudioInput input;
    juce::int64 position = 0;
};

struct TemporaryTarget;

/** Writes a WAV block by block next to the target under a hidden temporary name, and
    renames it into place only in finish(), so a failed or interrupted render never leaves
    a half-written file (destroying an unfinished writer removes the temporary file).
    Creates the target's folder if needed. Throws a file RenderError. */
class WavFileWriter
{
public:
    WavFileWriter (const juce::File& target, double sampleRate, int numChannels, SampleFormat format);
    ~WavFileWriter();

    void write (const juce::AudioBuffer<float>& block);

    /** Completes the file and moves it into place. Returns the number of samples beyond
        full scale (a 24-bit file clips them, a float file keeps them). */
    juce::int64 finish();

private:
    juce::File target;
    int bits = 32;
    int numChannels = 2;
    std::unique_ptr<TemporaryTarget> temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr; // owned by the writer
    juce::int64 framesWritten = 0;
    juce::int64 overFullScale = 0;
    juce::Array<juce::File> madeFolders; // deepest first
    bool finished = false;
};

/** A whole buffer through a WavFileWriter. */
juce::int64 writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                          SampleFormat format);

/** The same temporary-then-rename writing for any bytes (state blocks, PNGs). */
void writeFileAtomically (const juce::File& target, const void* data, size_t numBytes);

/** Checks, before anything is rendered, that files can be written into the folder: it is
    a writable folder, or the nearest part of its path that exists is. Creates nothing.
    forFile, when given, names the one file meant for it in the message. */
void checkOutputFolder (const juce::File& folder, const juce::String& forFile = {});

/** Removes every temporary file still being written. Safe to call from a signal handler,
    for a second Ctrl-C that ends the program before the writers can clean up. */
void removeUnfinishedFilesNow();
