#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Reads FLAC through the system's libFLAC. Samples come out as left-justified 32-bit
    integers, as the framework's own readers give them, so a file decodes to the same floats;
    the widening is done on unsigned values, so negative samples are well defined too.

    The reader stops at the real end of the stream: past it, reads give silence.
    lengthInSamples is the length the STREAMINFO block claims (0 if it gives none); use
    countDecodableFrames() on a second reader to learn what the data really holds. */
class FlacInputReader : public juce::AudioFormatReader
{
public:
    ~FlacInputReader() override;

    /** A reader, or nullptr if the stream does not start as a FLAC stream with a usable
        STREAMINFO block. Takes the stream either way. */
    static std::unique_ptr<FlacInputReader> create (std::unique_ptr<juce::InputStream> stream);

    /** Decodes from the reader's position to the end of the data and returns the number of
        frames it gave. Time and memory are bounded by the stream's size; the samples are thrown away. */
    juce::int64 countDecodableFrames();

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    struct Callbacks;

private:
    explicit FlacInputReader (juce::InputStream* stream);

    /** Decodes the next frame into the reservoir; false at the end of the data. */
    bool decodeNextFrame();
    bool seekTo (juce::int64 frame);
    void storeFrame (const int* const* channels, int frameChannels, int blockSize, unsigned frameBits);

    void* decoder = nullptr;
    bool gotStreamInfo = false;
    bool counting = false;
    bool finished = false;

    // The last decoded frame: its samples, where it starts in the file and how long it is.
    juce::HeapBlock<int> reservoir;
    int reservoirCapacity = 0;
    juce::int64 reservoirStart = 0;
    int reservoirLength = 0;
    juce::int64 countedFrames = 0;
    bool gotFrame = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlacInputReader)
};
