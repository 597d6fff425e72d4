#pragma once

#include "CommandLine.h"
#include "FrameSource.h"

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

/** An input file decoded block by block as two channels (a mono file plays into both). */
class AudioFileSource : public FrameSource
{
public:
    /** Throws a file RenderError as probeAudioFile does. */
    explicit AudioFileSource (const juce::File& file);

    const AudioFileInfo& getInfo() const { return info; }

    int getNumChannels() const override { return 2; }
    juce::int64 getNumFrames() const override { return info.numFrames; }
    void readNext (float* const* channels, int numFrames) override;

private:
    juce::File file;
    AudioFileInfo info;
    std::unique_ptr<juce::AudioFormatReader> reader;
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

    /** Completes the file and moves it into place. Returns the number of samples clipped
        at full scale (24-bit only). */
    juce::int64 finish();

private:
    juce::File target;
    int bits = 32;
    int numChannels = 2;
    std::unique_ptr<TemporaryTarget> temp;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr; // owned by the writer
    juce::int64 framesWritten = 0;
    juce::int64 clipped = 0;
    juce::Array<juce::File> madeFolders; // deepest first
    bool finished = false;
};

/** A whole buffer through a WavFileWriter. */
juce::int64 writeWavFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate,
                          SampleFormat format);

/** The same temporary-then-rename writing for any bytes (state blocks, PNGs). */
void writeFileAtomically (const juce::File& target, const void* data, size_t numBytes);

/** Checks, before anything is rendered, that files can be written into the folder: it is
    a writable folder, or the nearest part of its path that exists is. Creates nothing. */
void checkOutputFolder (const juce::File& folder);

/** Removes every temporary file still being written. Safe to call from a signal handler,
    for a second Ctrl-C that ends the program before the writers can clean up. */
void removeUnfinishedFilesNow();
