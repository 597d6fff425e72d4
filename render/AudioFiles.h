#pragma once

#include "CommandLine.h"
#include "FrameSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** What a reader learns of an input. */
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

class SoundFileReader;

/** An input opened for reading with libsndfile. info.numFrames is the length the data
    really holds: a header's claim counts only as far as the data goes (a compressed input
    is decoded once to learn it), so a file that lies about its length costs no more memory
    or time than its real size. Reading past it gives silence without touching the file. */
struct OpenedAudioInput
{
    OpenedAudioInput();
    OpenedAudioInput (OpenedAudioInput&&) noexcept;
    OpenedAudioInput& operator= (OpenedAudioInput&&) noexcept;
    ~OpenedAudioInput();

    std::unique_ptr<SoundFileReader> reader;
    AudioFileInfo info;
};

/** Detects the format (anything libsndfile reads: WAV, RF64, W64, AIFF/AIFF-C, FLAC, Ogg
    Vorbis and Opus, MP3, CAF, ...), reads the header and checks that the input can be
    rendered: mono or stereo, a usable sample rate, one stream, audio that is there when the
    header promises some. Throws a file RenderError naming `name` otherwise. knownFrames,
    when not negative, is the length an earlier open of the same input found: a compressed
    input is then not decoded again to count it. The count stops with an "interrupted"
    error once stopRequested (when given) is set. */
OpenedAudioInput openAudioInput (const AudioStreamOpener& openStream, const juce::String& name,
                                 juce::int64 knownFrames = -1, const std::atomic<bool>* stopRequested = nullptr);

/** The same for a file; also tells a missing file or a folder apart. */
OpenedAudioInput openAudioInput (const juce::File& file, juce::int64 knownFrames = -1,
                                 const std::atomic<bool>* stopRequested = nullptr);

/** Reads frames [fileStart, fileStart + numFrames) into dest's two channels from destStart
    on (a mono input is copied into both). Past the input's end it gives silence; samples
    that are not finite numbers come out as 0. False if the data cannot be decoded. */
bool readStereoFrames (OpenedAudioInput& input, juce::AudioBuffer<float>& dest, int destStart,
                       juce::int64 fileStart, int numFrames);

/** Opens the file far enough to know it can be rendered: it exists, a format reads it, it
    is mono or stereo, and how long it really is. Throws a file RenderError otherwise. */
AudioFileInfo probeAudioFile (const juce::File& file, const std::atomic<bool>* stopRequested = nullptr);

/** An input file decoded block by block as two channels (a mono file plays into both). */
class AudioFileSource : public FrameSource
{
public:
    /** Throws a file RenderError as probeAudioFile does; knownFrames as for openAudioInput. */
    explicit AudioFileSource (const juce::File& file, juce::int64 knownFrames = -1,
                              const std::atomic<bool>* stopRequested = nullptr);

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

/** The bytes a WAV of this many frames takes on disk (header included, an upper bound). */
juce::int64 wavFileBytes (juce::int64 numFrames, int numChannels, SampleFormat format);

/** Checks that `bytesNeeded` fit in the free space of the folder (or of the nearest part of
    its path that exists), before anything is written there. Throws a file RenderError
    naming both figures. */
void checkFreeSpace (const juce::File& folder, juce::int64 bytesNeeded, const juce::String& what);

/** Writes a WAV (RF64 when it may pass 4 GB) with libsndfile block by block next to the target under a hidden temporary name, and
    renames it into place only in finish(), so a failed or interrupted render never leaves
    a half-written file (destroying an unfinished writer removes the temporary file).
    Creates the target's folder if needed. Throws a file RenderError. */
class WavFileWriter
{
public:
    /** expectedFrames (an upper bound, or -1 when not known) chooses the file type: a plain
        WAV when the data surely stays below 4 GB, else RF64. */
    WavFileWriter (const juce::File& target, double sampleRate, int numChannels, SampleFormat format,
                   juce::int64 expectedFrames = -1);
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
    struct SndfileCloser
    {
        void operator() (void* file) const;
    };
    std::unique_ptr<void, SndfileCloser> file; // the libsndfile handle
    std::vector<float> interleavedFloats;
    std::vector<int> interleavedInts;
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
