#include "SarvokDistortion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** A chain that passes the signal through unchanged (Fold at threshold 1 is the identity
    for |x| <= 1; no colour, post-clip, cabinet or EQ gain; drive and make-up forced to
    1), so that its output is the input times the gate gain of each frame. */
SarvokDistortion makeTransparent (float gateDb = -40.0f)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    p.drive = 0.5f;
    p.threshold = 0.0f;
    p.outGain = 1.0f;
    p.mix = 1.0f;
    p.gate = gateDb;
    p.eqLow = p.eqMid = p.eqHigh = 0.0f;
    p.colourAmount = 0.0f;
    p.curve = 4;
    p.postClipMode = 0;
    p.oversamplingEnabled = false;
    p.enableCabSim = false;
    p.cabIR = 0;
    d.setParameters (p);
    d.driveGain = 1.0f;
    d.curveMakeup = 1.0f;
    d.prepare (2, 48000.0f);

    // prepare leaves the rate at twice the host rate; an empty block settles it (and
    // the gate reset that comes with it) before a test starts
    float none[2] = {};
    d.processInterleaved (none, 0);
    return d;
}

std::vector<float> constantBlock (int frames, float level)
{
    std::vector<float> b ((size_t) (2 * frames));

    for (size_t i = 0; i < b.size(); ++i)
        b[i] = (i % 2 == 0) ? level : -level;

    return b;
}

/** Runs one block of a constant level (left +level, right -level) and returns the
    left channel's output per frame; the right one must mirror it. */
std::vector<float> runBlock (SarvokDistortion& d, int frames, float level)
{
    auto block = constantBlock (frames, level);
    d.processInterleaved (block.data(), frames);
    std::vector<float> left ((size_t) frames);

    for (int i = 0; i < frames; ++i)
    {
        EXPECT_EQ (block[(size_t) (2 * i + 1)], -block[(size_t) (2 * i)]);
        left[(size_t) i] = block[(size_t) (2 * i)];
    }

    return left;
}

TEST (Gate, SmoothingCoefficientsAt48k)
{
    SarvokDistortion d;
    d.prepare (2, 48000.0f);
    d.gateOpen = true;
    EXPECT_NEAR (d.gateCoefficient(), 0.98964f, 5.0e-6f);
    d.gateOpen = false;
    EXPECT_NEAR (d.gateCoefficient(), 0.99965f, 5.0e-6f);

    // times below 0.1 ms act as 0.1 ms
    const float atTenthMs = std::exp (-1.0f / (0.1f * 0.001f * 48000.0f));
    EXPECT_EQ (SarvokDistortion::smoothingCoefficient (0.0f, 48000.0f), atTenthMs);
    EXPECT_EQ (SarvokDistortion::smoothingCoefficient (0.1f, 48000.0f), atTenthMs);
}

TEST (Gate, GainStepMovesTowardTheTargetAndStaysInRange)
{
    SarvokDistortion d;
    d.prepare (2, 48000.0f);
    d.gateOpen = false;
    d.gateGain = 1.0f;
    d.stepGateGain();
    EXPECT_NEAR (d.gateGain, 0.99965f, 5.0e-6f);

    d.gateOpen = true;
    d.gateGain = 0.0f;
    d.stepGateGain();
    EXPECT_NEAR (d.gateGain, 1.0f - 0.98964f, 5.0e-6f);

    // a coefficient outside 0 .. 1 cannot push the gain out of range
    d.gateGain = 0.5f;
    d.stepGateGain (-3.0f);
    EXPECT_EQ (d.gateGain, 1.0f);
    d.gateOpen = false;
    d.stepGateGain (-3.0f);
    EXPECT_EQ (d.gateGain, 0.0f);
}

TEST (Gate, ThresholdsFollowTheGateParameter)
{
    auto d = makeTransparent (-60.0f);
    auto block = constantBlock (4, 0.5f);
    d.processInterleaved (block.data(), 4);
    EXPECT_EQ (d.gateOpenThreshold, std::exp2 (-60.0f * 0.16609640f));
    EXPECT_NEAR (d.gateOpenThreshold, 0.001f, 1.0e-8f);
    EXPECT_EQ (d.gateCloseThreshold, 0.7f * d.gateOpenThreshold);

    // the parameter is clamped to -120 .. -20 dB
    ParameterSnapshot p;
    p.gate = -150.0f;
    d.setParameters (p);
    EXPECT_EQ (d.gateThresholdDb, -120.0f);
    p.gate = 0.0f;
    d.setParameters (p);
    EXPECT_EQ (d.gateThresholdDb, -20.0f);
}

TEST (Gate, HoldsForEightBlocksThenFadesAndSkips)
{
    // thr = 0.01; the quiet level 0.005 is below 0.7 thr and never above thr
    for (int blockSize : { 64, 1024, 7, 1 })
    {
        SCOPED_TRACE (blockSize);
        auto d = makeTransparent (-40.0f);
        const float cClosed = std::exp (-1.0f / (60.0f * 0.001f * 48000.0f));

        // two loud blocks: the gate is open with its counter full
        runBlock (d, blockSize, 0.5f);
        runBlock (d, blockSize, 0.5f);
        ASSERT_TRUE (d.gateOpen);
        ASSERT_EQ (d.gateHoldCounter, 8);

        // the first quiet block still sees the loud level of its predecessor
        int fullGainFrames = 0;
        int block = 0;

        for (;; ++block)
        {
            const auto output = runBlock (d, blockSize, 0.005f);

            if (output.back() != 0.005f)
            {
                // closed at the start of this block: every frame fades with 60 ms
                float g = 1.0f;

                for (float actual : output)
                {
                    g = std::clamp ((g - 0.0f) * cClosed + 0.0f, 0.0f, 1.0f);
                    ASSERT_EQ (actual, 0.005f * g);
                }

                break;
            }

            EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float v) { return v == 0.005f; }));

            fullGainFrames += blockSize;
            EXPECT_TRUE (d.gateOpen);
        }

        // the hold is counted in blocks: 8 of them at full gain
        EXPECT_EQ (fullGainFrames, 8 * blockSize);
        EXPECT_FALSE (d.gateOpen);

        // still processed (and fading) while the gain is above 0.0001; from the first
        // block that starts at or below it, the output is exactly 0
        int fadingBlocks = 0;

        while (d.gateGain > 0.0001f)
        {
            const float before = d.gateGain;
            auto b = constantBlock (blockSize, 0.005f);
            d.processInterleaved (b.data(), blockSize);
            EXPECT_NE (b[0], 0.0f);
            EXPECT_LT (d.gateGain, before);
            ++fadingBlocks;
            ASSERT_LT (fadingBlocks, 1000000);
        }

        const float gainAtSkip = d.gateGain;
        auto quiet = constantBlock (blockSize, 0.004f);
        d.processInterleaved (quiet.data(), blockSize);
        EXPECT_TRUE (std::all_of (quiet.begin(), quiet.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_EQ (d.gateGain, gainAtSkip); // no gain steps on a skipped block
        EXPECT_EQ (d.gateLevel, 0.004f);    // the level of the scan
        EXPECT_FALSE (d.gateOpen);
    }
}

TEST (Gate, OpensWithinTheBlockThatCrossesTheThreshold)
{
    auto d = makeTransparent (-40.0f);
    d.gateOpen = false;
    d.gateGain = 0.00005f;
    const float thr = std::exp2 (-40.0f * 0.16609640f);

    // exactly at the threshold does not open: the block is skipped
    auto atThreshold = constantBlock (32, thr);
    d.processInterleaved (atThreshold.data(), 32);
    EXPECT_FALSE (d.gateOpen);
    EXPECT_EQ (atThreshold[5], 0.0f);
    EXPECT_EQ (d.gateLevel, thr);

    // one sample above it, late in the block, opens the gate for the whole block
    auto block = constantBlock (32, 0.001f);
    block[51] = -0.02f;
    const auto input = block;
    d.processInterleaved (block.data(), 32);
    EXPECT_TRUE (d.gateOpen);
    EXPECT_EQ (d.gateHoldCounter, 8);

    const float cOpen = std::exp (-1.0f / (2.0f * 0.001f * 48000.0f));
    float g = 0.00005f;

    for (int i = 0; i < 32; ++i)
    {
        g = std::clamp ((g - 1.0f) * cOpen + 1.0f, 0.0f, 1.0f);
        EXPECT_EQ (block[(size_t) (2 * i)], input[(size_t) (2 * i)] * g) << i;
        EXPECT_EQ (block[(size_t) (2 * i + 1)], input[(size_t) (2 * i + 1)] * g) << i;
    }

    EXPECT_EQ (d.gateLevel, 0.02f);
}

TEST (Gate, LevelExactlyAtTheCloseThresholdKeepsItOpen)
{
    auto d = makeTransparent (-40.0f);
    auto block = constantBlock (16, 0.5f);
    d.processInterleaved (block.data(), 16);

    const float close = 0.7f * std::exp2 (-40.0f * 0.16609640f);

    for (int n = 0; n < 20; ++n)
    {
        auto b = constantBlock (16, close);
        d.processInterleaved (b.data(), 16);
        EXPECT_TRUE (d.gateOpen);
        EXPECT_EQ (d.gateHoldCounter, 8);
    }
}

TEST (Gate, JustClosedGateWithNoGainLeftKeepsItsLevel)
{
    auto d = makeTransparent (-40.0f);
    d.gateHoldCounter = 1;
    d.gateLevel = 0.0f;
    d.gateGain = 0.00001f;
    auto b = constantBlock (16, 0.003f);
    d.processInterleaved (b.data(), 16);

    // closed by the countdown and silenced at once; the block's own level is not taken
    EXPECT_FALSE (d.gateOpen);
    EXPECT_EQ (b[0], 0.0f);
    EXPECT_EQ (d.gateLevel, 0.0f);
}

TEST (Gate, CleanPathNeitherOpensNorCloses)
{
    struct Case
    {
        float drive;
        float mix;
    };

    for (const auto& c : { Case { 0.0f, 1.0f }, Case { 0.7f, 0.0f } })
    {
        auto d = makeTransparent (-40.0f);
        ParameterSnapshot p;
        p.drive = c.drive;
        p.mix = c.mix;
        p.outGain = 0.8f;
        p.gate = -40.0f;
        d.setParameters (p);
        const auto eqBefore = d.eqs[0].b.lowShelf.b0;
        const bool dirtyBefore = d.eqDirty;
        d.oversampling = true;

        // a closed gate with loud input stays closed and keeps fading, one step per block
        d.gateOpen = false;
        d.gateGain = 0.5f;
        d.gateLevel = 0.25f;
        const float cClosed = d.gateCoefficient();
        float g = 0.5f;

        for (int n = 0; n < 5; ++n)
        {
            auto block = constantBlock (64, 0.9f);
            const auto input = block;
            d.processInterleaved (block.data(), 64);
            g = std::clamp ((g - 0.0f) * cClosed + 0.0f, 0.0f, 1.0f);
            EXPECT_EQ (d.gateGain, g);
            EXPECT_FALSE (d.gateOpen);

            for (size_t i = 0; i < block.size(); ++i)
                ASSERT_EQ (block[i], input[i] * (0.8f * g));
        }

        // an open gate with silent input does not count down
        d.gateOpen = true;
        d.gateHoldCounter = 3;

        for (int n = 0; n < 20; ++n)
        {
            auto block = constantBlock (64, 0.0f);
            d.processInterleaved (block.data(), 64);
        }

        EXPECT_TRUE (d.gateOpen);
        EXPECT_EQ (d.gateHoldCounter, 3);
        EXPECT_EQ (d.gateLevel, 0.25f);

        // nothing else ran: no processing-rate check, EQ update, curve filter or cabinet
        EXPECT_EQ (d.eqDirty, dirtyBefore);
        EXPECT_EQ (d.eqs[0].b.lowShelf.b0, eqBefore);
        EXPECT_EQ (d.processingRate, 48000.0f);
    }
}

TEST (Gate, EmptyBlocks)
{
    // an empty block that reaches the frame loop leaves a level of 0
    auto d = makeTransparent (-40.0f);
    d.gateLevel = 0.3f;
    float dummy[2] = { 7.0f, 7.0f };
    d.processInterleaved (dummy, 0);
    EXPECT_EQ (d.gateLevel, 0.0f);
    EXPECT_EQ (dummy[0], 7.0f);

    // and so does one that the closed gate skips
    d.gateOpen = false;
    d.gateGain = 0.0f;
    d.gateLevel = 0.3f;
    d.processInterleaved (dummy, 0);
    EXPECT_EQ (d.gateLevel, 0.0f);
    EXPECT_EQ (dummy[1], 7.0f);
}

TEST (Gate, ProcessingRateChangeReopensAClosedGate)
{
    auto d = makeTransparent (-40.0f);
    auto warm = constantBlock (64, 0.5f);
    d.processInterleaved (warm.data(), 64);
    ASSERT_EQ (d.processingRate, 48000.0f);

    d.gateOpen = false;
    d.gateGain = 0.3f;
    d.oversampling = true;
    auto block = constantBlock (64, 0.004f);
    d.processInterleaved (block.data(), 64);

    EXPECT_EQ (d.processingRate, 96000.0f);
    EXPECT_TRUE (d.gateOpen);
    EXPECT_EQ (d.gateHoldCounter, 8);
    // the reset happens before the frames: the first frame runs at full gain
    EXPECT_EQ (d.gateGain, 1.0f);
    EXPECT_TRUE (d.eqs[0].fadeStep > 0.0f);
}

//==============================================================================
TEST (Colour, StageForEachAmount)
{
    struct Case
    {
        float amount;
        float lowWeight; // p = driveGain * (v + lowWeight * LP250 (v))
    };

    const Case cases[] = {
        { 1.0f, 1.0f }, { 0.5f, 0.5f }, { -0.624f, -0.624f }, { -1.0f, -1.0f }, { -2.0f, -1.0f }, { -7.5f, -1.0f },
    };

    for (const auto& c : cases)
    {
        SarvokDistortion d;
        d.prepare (2, 48000.0f);
        d.colourAmount = c.amount;
        d.colourActive = true;
        d.driveGain = 4.0f;
        OnePoleLPF lp = d.colourFilters[1];

        for (int n = 0; n < 200; ++n)
        {
            const float v = std::sin (0.01f * (float) n) + 0.2f;
            const float low = lp.processSample (v);
            EXPECT_NEAR (d.colourStage (v, 1), 4.0f * (v + c.lowWeight * low), 2.0e-5f) << c.amount;
        }

        EXPECT_EQ (d.colourFilters[1].state, lp.state);
        EXPECT_EQ (d.colourFilters[0].state, 0.0f);
    }
}

TEST (Colour, AmountBelowMinusOneActsAsMinusOneExactly)
{
    SarvokDistortion a, b;
    a.prepare (2, 48000.0f);
    b.prepare (2, 48000.0f);
    a.driveGain = b.driveGain = 3.0f;
    a.colourAmount = -1.0f;
    b.colourAmount = -4.0f;

    for (int n = 0; n < 100; ++n)
    {
        const float v = std::cos (0.2f * (float) n);
        EXPECT_EQ (a.colourStage (v, 0), b.colourStage (v, 0));
    }
}

TEST (Colour, InactiveColourIsTheDriveGainAndFreezesTheFilter)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    p.colourAmount = 0.3f;
    d.setParameters (p);
    d.prepare (2, 48000.0f);
    ASSERT_TRUE (d.colourActive);

    for (int n = 0; n < 50; ++n)
        d.colourStage (0.8f, 0);

    const float held = d.colourFilters[0].state;
    p.colourAmount = 0.0f;
    d.setParameters (p);
    EXPECT_FALSE (d.colourActive);

    for (float v : { 0.1f, -0.9f, 0.33f })
        EXPECT_EQ (d.colourStage (v, 0), v * d.driveGain);

    EXPECT_EQ (d.colourFilters[0].state, held);

    // back on, the filter resumes from its old state; a new prepare keeps it too
    d.prepare (2, 44100.0f);
    EXPECT_EQ (d.colourFilters[0].state, held);
    p.colourAmount = 0.3f;
    d.setParameters (p);
    const OnePoleLPF lp = d.colourFilters[0];
    const float expectedLow = lp.b * 0.5f + lp.a * held;
    EXPECT_EQ (d.colourStage (0.5f, 0), (std::max (0.3f + 1.0f, 0.0f) - 1.0f) * expectedLow * d.driveGain + 0.5f * d.driveGain);
}

TEST (Colour, CoefficientsFollowTheProcessingRate)
{
    SarvokDistortion d;
    d.prepare (2, 48000.0f);
    EXPECT_NEAR (d.colourFilters[0].a, 0.98377f, 5.0e-6f);

    d.oversampling = false;
    d.checkProcessingRate();
    EXPECT_NEAR (d.colourFilters[0].a, 0.96780f, 5.0e-6f);
    EXPECT_NEAR (d.colourFilters[1].a, 0.96780f, 5.0e-6f);
    EXPECT_EQ (d.highpass130[1].a, std::exp (-816.8141f / 48000.0f));
    EXPECT_EQ (d.lowpass10k[0].a, std::exp (-62831.855f / 48000.0f));
    EXPECT_EQ (d.lowpass6k5[0].a, std::exp (-40840.707f / 48000.0f));
}
} // namespace
