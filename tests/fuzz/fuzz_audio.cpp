// libFuzzer target for the other input that comes from strangers: audio files given to the
// renderer. It goes through the renderer's own opening and reading code (libsndfile over an
// in-memory stream, and our checks on top). An input that opens is mono or stereo, reads to
// its end in fixed-size blocks as finite samples, and gives silence past it; anything else
// must be refused with the renderer's error. The time an input takes grows at most linearly
// with its size, so a path that is quadratic in the input fails here.

#include "FuzzRequire.h"
#include "AudioFiles.h"
#include "RenderError.h"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace
{
/** Generous for the sanitizer build: a fixed cost, 20 s per megabyte, and 1 us per frame
    it decodes to (a small compressed file may hold minutes of audio: a decompression bomb
    costs time in its decoded length, which the renderer checks against the disk). */
double allowedSeconds (size_t size, juce::int64 numFrames)
{
    return 2.0 + 20.0e-6 * (double) size + 1.0e-6 * (double) numFrames;
}

/** Beyond this many frames only the start is read back: the count already decoded it all,
    and the fuzzer is better spent on more inputs. */
constexpr juce::int64 maxFramesReadBack = (juce::int64) 1 << 16;

void readToTheEnd (OpenedAudioInput& input)
{
    const auto& info = input.info;
    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> block (2, blockSize);

    const auto readBack = juce::jmin (info.numFrames, maxFramesReadBack);

    for (juce::int64 start = 0; start < readBack; start += blockSize)
    {
        const auto length = (int) juce::jmin ((juce::int64) blockSize, readBack - start);

        if (! readStereoFrames (input, block, 0, start, length))
            return; // damage after the header: the renderer stops with "cannot decode input"

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                require (std::isfinite (block.getSample (ch, i)), "a decoded sample is not finite");
    }

    // Past the end: silence, without touching the data.
    block.setSample (0, 0, 1.0f);
    require (readStereoFrames (input, block, 0, info.numFrames, 16), "a read past the end failed");
    require (block.getMagnitude (0, 0, 16) == 0.0f && block.getMagnitude (1, 0, 16) == 0.0f,
             "a read past the end gave sound");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) 1 << 20)
        return 0;

    const auto started = std::chrono::steady_clock::now();
    juce::int64 numFrames = 0;

    try
    {
        auto input = openAudioInput ([data, size]
                                     { return std::make_unique<juce::MemoryInputStream> (data, size, false); },
                                     "fuzz input");
        require (input.info.numChannels == 1 || input.info.numChannels == 2, "channel count");
        require (input.info.numFrames >= 0, "length");
        numFrames = input.info.numFrames;
        readToTheEnd (input);
    }
    catch (const RenderError& e)
    {
        require (e.exitCode == 1, "an input was refused with a usage error");
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    require (elapsed.count() < allowedSeconds (size, numFrames), "an input took longer than its size and length justify");
    return 0;
}
