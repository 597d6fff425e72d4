// The whole signal path without any plug-in framework: the chain must equal its stages
// run in turn, guard its input, and recover from a block that overflows.

#include "BitCompare.h"
#include "FactoryPrograms.h"
#include "SarvokChain.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Every chain and reference stage runs at 48 kHz.
constexpr float kRate = 48000.0f;

/** Runs left/right through the chain in blocks whose sizes cycle through plan. */
std::vector<float> runChain (SarvokChain& chain, const ParameterSnapshot& p, const std::vector<float>& interleaved,
                             const std::vector<int>& plan)
{
    // The chain takes separate left and right pointers, while the reference stages below take
    // interleaved data, so the input is split here and rejoined at the end.
    const int numFrames = (int) interleaved.size() / 2;
    std::vector<float> left ((size_t) numFrames), right ((size_t) numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        left[(size_t) i] = interleaved[(size_t) (2 * i)];
        right[(size_t) i] = interleaved[(size_t) (2 * i + 1)];
    }

    for (int start = 0, b = 0; start < numFrames; ++b)
    {
        // The plan cycles and the last block is trimmed: 6000 frames with this plan run six full
        // cycles (5250 frames), then 1, 3, 7, 31, 257, and finally 451 instead of 512.
        const int n = std::min (plan[(size_t) b % plan.size()], numFrames - start);
        // Parameters are set before every block, as a host would.
        chain.setParameters (p);
        chain.process (left.data() + start, right.data() + start, n);
        start += n;
    }

    std::vector<float> out ((size_t) (2 * numFrames));

    for (int i = 0; i < numFrames; ++i)
    {
        out[(size_t) (2 * i)] = left[(size_t) i];
        out[(size_t) (2 * i + 1)] = right[(size_t) i];
    }

    return out;
}

TEST (SarvokChain, EqualsTheDistortionThenTheReverbForEveryProgram)
{
    const std::vector<int> plan { 1, 3, 7, 31, 257, 512, 64 };
    auto input = guitarLikeInterleaved (6000, 0.4f, 5);

    for (int program = 0; program < kNumFactoryPrograms; ++program)
    {
        SCOPED_TRACE (kFactoryPrograms[program].name);
        auto p = kFactoryPrograms[program].values;
        // Raises wet so that every program exercises the reverb.
        p.wet = 0.35f; // every program through the reverb too

        SarvokChain chain;
        chain.prepare ({ .sampleRate = kRate, .maximumBlockSize = 256, .numChannels = 2 }); // blocks longer than announced grow the buffer
        chain.setInitialParameters (p);
        const auto actual = runChain (chain, p, input, plan);

        // The reference path: distortion, then reverb, over the same interleaved buffer with the
        // same block sizes.
        SarvokDistortion distortion;
        SarvokReverb reverb;
        distortion.prepare ({ .sampleRate = kRate, .numChannels = 2 });
        reverb.prepare ({ .sampleRate = kRate });
        distortion.setParameters (p);
        reverb.setInitialParameters (p);
        auto expected = input;

        for (int start = 0, b = 0; start < 6000; ++b)
        {
            const int n = std::min (plan[(size_t) b % plan.size()], 6000 - start);
            distortion.setParameters (p);
            reverb.setParameters (p);
            distortion.process (expected.data() + 2 * start, n);
            reverb.process (expected.data() + 2 * start, n);
            start += n;
        }

        // The chain must match bit for bit, not just within a tolerance.
        EXPECT_EQ (firstMismatch (actual, expected), -1);

        // the comparison can fail: one changed input sample shows
        auto nudged = input;
        // Index 1000 is the left sample of frame 500.
        nudged[1000] += 0.05f;
        SarvokChain other;
        other.prepare ({ .sampleRate = kRate, .maximumBlockSize = 256, .numChannels = 2 });
        other.setInitialParameters (p);
        EXPECT_NE (firstMismatch (runChain (other, p, nudged, plan), expected), -1);
    }
}

TEST (SarvokChain, NonFiniteInputEntersAsSilence)
{
    const auto p = kFactoryPrograms[0].values;
    auto clean = guitarLikeInterleaved (512);
    auto poisoned = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    for (int i = 0; i < 3; ++i)
    {
        // Indices 100, 102 and 104 are left samples; clean holds exact zeros there, so NaN and
        // ±inf must behave exactly like 0.
        poisoned[(size_t) (100 + 2 * i)] = bad[i];
        clean[(size_t) (100 + 2 * i)] = 0.0f;
    }

    SarvokChain a, b;
    for (auto* c : { &a, &b })
    {
        c->prepare ({ .sampleRate = kRate, .maximumBlockSize = 128, .numChannels = 2 });
        c->setInitialParameters (p);
    }

    // One block of 128 frames, the announced maximum.
    EXPECT_EQ (firstMismatch (runChain (a, p, poisoned, { 128 }), runChain (b, p, clean, { 128 })), -1);
}

TEST (SarvokChain, AnOverflowingBlockIsDroppedAndTheNextIsClean)
{
    // levels near the float limit overflow inside the drive chain
    const auto p = kFactoryPrograms[0].values;
    SarvokChain chain;
    chain.prepare ({ .sampleRate = kRate, .maximumBlockSize = 256, .numChannels = 2 });
    chain.setInitialParameters (p);

    // 1.0e38 is close to the float maximum; the whole overflowing block must come out as zeros.
    const auto dropped = runChain (chain, p, guitarLikeInterleaved (256, 1.0e38f), { 256 });
    EXPECT_EQ (dropped, std::vector<float> (512, 0.0f));

    // The same chain carries on; the checks start at index 512, past the first 256 frames.
    const auto after = runChain (chain, p, guitarLikeInterleaved (4096), { 256 });
    float peak = 0.0f;

    for (size_t i = 512; i < after.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (after[i])) << i;
        peak = std::max (peak, std::abs (after[i]));
    }

    // A peak above 0.01 shows the chain produces sound again rather than staying muted.
    EXPECT_GT (peak, 0.01f);
}

TEST (SarvokChain, UnpreparedForStereoUntilPrepared)
{
    SarvokChain chain;
    EXPECT_FALSE (chain.isPreparedForStereo());
    // A mono preparation does not count as stereo.
    chain.prepare ({ .sampleRate = kRate, .maximumBlockSize = 64, .numChannels = 1 });
    EXPECT_FALSE (chain.isPreparedForStereo());
    chain.prepare ({ .sampleRate = kRate, .maximumBlockSize = 64, .numChannels = 2 });
    EXPECT_TRUE (chain.isPreparedForStereo());

    float samples[] = { 0.5f, std::numeric_limits<float>::quiet_NaN(), -0.25f };
    // passThrough keeps finite samples and replaces NaN with 0.
    SarvokChain::passThrough (samples, 3);
    EXPECT_EQ (samples[0], 0.5f);
    EXPECT_EQ (samples[1], 0.0f);
    EXPECT_EQ (samples[2], -0.25f);
}
} // namespace
