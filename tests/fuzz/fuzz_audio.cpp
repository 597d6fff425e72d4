// libFuzzer target for the other input that comes from strangers: audio files given to the
// renderer. It goes through the renderer's own opening and reading code (format detection,
// header, data) on an in-memory stream. An input that opens must claim no more frames than
// its bytes can hold when uncompressed, and reads to its end in fixed-size blocks; anything
// else must be refused with the renderer's error.

#include "AudioFiles.h"
#include "RenderError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "broken: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) 1 << 20)
        return 0;

    try
    {
        auto input = openAudioInput ([data, size]
                                     { return std::make_unique<juce::MemoryInputStream> (data, size, false); },
                                     "fuzz input");
        const auto& info = input.info;
        require (info.numChannels == 1 || info.numChannels == 2, "channel count");
        require (info.numFrames >= 0 && info.numFrames == input.reader->lengthInSamples, "length");

        if (info.formatName == "WAV file" || info.formatName == "AIFF file")
            require (info.numFrames * (info.numChannels * (juce::int64) input.reader->bitsPerSample / 8) <= (juce::int64) size,
                     "an uncompressed input claims more frames than its bytes hold");

        constexpr int blockSize = 4096;
        juce::AudioBuffer<float> block (2, blockSize);

        for (juce::int64 start = 0; start < info.numFrames; start += blockSize)
        {
            const auto length = (int) juce::jmin ((juce::int64) blockSize, info.numFrames - start);
            require (readStereoFrames (input, block, 0, start, length), "a read failed");
        }

        // Past the end: silence, without touching the data.
        block.setSample (0, 0, 1.0f);
        require (readStereoFrames (input, block, 0, info.numFrames, 16), "a read past the end failed");
        require (block.getMagnitude (0, 0, 16) == 0.0f && block.getMagnitude (1, 0, 16) == 0.0f,
                 "a read past the end gave sound");
    }
    catch (const RenderError& e)
    {
        require (e.exitCode == 1, "an input was refused with a usage error");
    }

    return 0;
}
