#include "DriveStage.h"
#include "NoiseGate.h"
#include "SarvokDistortion.h"
#include "SarvokDistortionProbe.h"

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
    auto s = d.driveStage().getSettings();
    s.driveGain = 1.0f;
    s.curveMakeup = 1.0f;
    SarvokDistortionProbe::drive (d).setSettings (s);
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });

    // prepare leaves the rate at twice the host rate; an empty block settles it (and
    // the gate reset that comes with it) before a test starts
    float none[2] = {};
    d.process (none, 0);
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
    d.process (block.data(), frames);
    std::vector<float> left ((size_t) frames);

    for (int i = 0; i < frames; ++i)
    {
        EXPECT_EQ (block[(size_t) (2 * i + 1)], -block[(size_t) (2 * i)]);
        left[(size_t) i] = block[(size_t) (2 * i)];
    }

    return left;
}

/** Quiet blocks (below the close threshold of makeTransparent's -40 dB) until the gate
    has closed; returns how many blocks that took. */
int closeGate (SarvokDistortion& d, int blockSize = 64)
{
    int blocks = 0;

    while (d.noiseGate().isOpen() && blocks < 100)
    {
        runBlock (d, blockSize, 0.005f);
        ++blocks;
    }

    EXPECT_FALSE (d.noiseGate().isOpen());
    return blocks;
}

/** Quiet blocks until the closed gate's gain has died away, so the next block below
    the threshold is skipped. */
void silenceGate (SarvokDistortion& d, int blockSize = 64)
{
    closeGate (d, blockSize);

    for (int n = 0; ! d.noiseGate().isSilent() && n < 100000; ++n)
        runBlock (d, blockSize, 0.005f);

    ASSERT_TRUE (d.noiseGate().isSilent());
}

/** An open gate closed by its own countdown: eight decisions on a block level of 0. */
void closeByCountdown (NoiseGate& g)
{
    const float none[2] = {};
    g.setBlockLevel (0.0f);

    for (int n = 0; n < NoiseGate::holdBlocks && g.isOpen(); ++n)
        g.decide (none, 1);

    ASSERT_FALSE (g.isOpen());
}

TEST (Gate, SmoothingCoefficientsAt48k)
{
    NoiseGate g;
    g.prepare ({ .sampleRate = 48000.0f });
    ASSERT_TRUE (g.isOpen());
    EXPECT_NEAR (g.coefficient(), 0.98964f, 5.0e-6f);
    closeByCountdown (g);
    EXPECT_NEAR (g.coefficient(), 0.99965f, 5.0e-6f);

    // times below 0.1 ms act as 0.1 ms
    const float atTenthMs = std::exp (-1.0f / (0.1f * 0.001f * 48000.0f));
    EXPECT_EQ (NoiseGate::smoothingCoefficient (0.0f, 48000.0f), atTenthMs);
    EXPECT_EQ (NoiseGate::smoothingCoefficient (0.1f, 48000.0f), atTenthMs);
}

TEST (Gate, GainStepMovesTowardTheTargetAndStaysInRange)
{
    NoiseGate g;
    g.prepare ({ .sampleRate = 48000.0f });
    g.setParameters ({ .gate = -40.0f });
    closeByCountdown (g);
    ASSERT_EQ (g.gain(), 1.0f);
    g.step();
    EXPECT_NEAR (g.gain(), 0.99965f, 5.0e-6f);

    // a coefficient of 0 lands on the target; a block above the threshold then opens
    // the gate without moving the gain
    g.step (0.0f);
    ASSERT_EQ (g.gain(), 0.0f);
    const float loud[2] = { 0.5f, -0.5f };
    EXPECT_TRUE (g.decide (loud, 1));
    ASSERT_TRUE (g.isOpen());
    EXPECT_EQ (g.gain(), 0.0f);
    g.step();
    EXPECT_NEAR (g.gain(), 1.0f - 0.98964f, 5.0e-6f);

    // a coefficient outside 0 .. 1 cannot push the gain out of range
    ASSERT_LT (g.gain(), 1.0f);
    g.step (-3.0f);
    EXPECT_EQ (g.gain(), 1.0f);
    closeByCountdown (g);
    g.step (-3.0f);
    EXPECT_EQ (g.gain(), 0.0f);
}

TEST (Gate, GainStepsOfAChunk)
{
    // a chunk of steps gives each frame's gain, the same as single steps
    NoiseGate chunked, single;

    for (auto* g : { &chunked, &single })
    {
        g->prepare ({ .sampleRate = 48000.0f });
        closeByCountdown (*g);
    }

    float gains[5] = {};
    chunked.step (chunked.coefficient(), gains, 5);

    for (float gain : gains)
    {
        single.step();
        EXPECT_EQ (gain, single.gain());
    }

    EXPECT_EQ (chunked.gain(), single.gain());

    // a gain already on its target fills the chunk with it
    single.step (0.0f);
    std::fill (std::begin (gains), std::end (gains), 0.5f);
    single.step (single.coefficient(), gains, 5);
    EXPECT_TRUE (std::all_of (std::begin (gains), std::end (gains), [] (float v) { return v == 0.0f; }));
}

TEST (Gate, ThresholdsFollowTheGateParameter)
{
    auto d = makeTransparent (-60.0f);
    auto block = constantBlock (4, 0.5f);
    d.process (block.data(), 4);
    const NoiseGate& g = d.noiseGate();
    EXPECT_EQ (g.openLevel(), std::exp2 (-60.0f * 0.16609640f));
    EXPECT_NEAR (g.openLevel(), 0.001f, 1.0e-8f);
    EXPECT_EQ (g.closeLevel(), 0.7f * g.openLevel());

    // the parameter is clamped to -120 .. -20 dB
    ParameterSnapshot p;
    p.gate = -150.0f;
    d.setParameters (p);
    EXPECT_EQ (g.thresholdDb(), -120.0f);
    p.gate = 0.0f;
    d.setParameters (p);
    EXPECT_EQ (g.thresholdDb(), -20.0f);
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
        ASSERT_TRUE (d.noiseGate().isOpen());
        ASSERT_EQ (d.noiseGate().holdCount(), 8);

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
            EXPECT_TRUE (d.noiseGate().isOpen());
        }

        // the hold is counted in blocks: 8 of them at full gain
        EXPECT_EQ (fullGainFrames, 8 * blockSize);
        EXPECT_FALSE (d.noiseGate().isOpen());

        // still processed (and fading) while the gain is above 0.0001; from the first
        // block that starts at or below it, the output is exactly 0
        int fadingBlocks = 0;

        while (d.noiseGate().gain() > 0.0001f)
        {
            const float before = d.noiseGate().gain();
            auto b = constantBlock (blockSize, 0.005f);
            d.process (b.data(), blockSize);
            EXPECT_NE (b[0], 0.0f);
            EXPECT_LT (d.noiseGate().gain(), before);
            ++fadingBlocks;
            ASSERT_LT (fadingBlocks, 1000000);
        }

        const float gainAtSkip = d.noiseGate().gain();
        auto quiet = constantBlock (blockSize, 0.004f);
        d.process (quiet.data(), blockSize);
        EXPECT_TRUE (std::all_of (quiet.begin(), quiet.end(), [] (float v) { return v == 0.0f; }));
        EXPECT_EQ (d.noiseGate().gain(), gainAtSkip); // no gain steps on a skipped block
        EXPECT_EQ (d.noiseGate().level(), 0.004f);    // the level of the scan
        EXPECT_FALSE (d.noiseGate().isOpen());
    }
}

TEST (Gate, OpensWithinTheBlockThatCrossesTheThreshold)
{
    auto d = makeTransparent (-40.0f);
    silenceGate (d);
    const float silentGain = d.noiseGate().gain();
    ASSERT_GT (silentGain, 0.0f);
    const float thr = std::exp2 (-40.0f * 0.16609640f);

    // exactly at the threshold does not open: the block is skipped
    auto atThreshold = constantBlock (32, thr);
    d.process (atThreshold.data(), 32);
    EXPECT_FALSE (d.noiseGate().isOpen());
    EXPECT_EQ (atThreshold[5], 0.0f);
    EXPECT_EQ (d.noiseGate().level(), thr);
    EXPECT_EQ (d.noiseGate().gain(), silentGain);

    // one sample above it, late in the block, opens the gate for the whole block
    auto block = constantBlock (32, 0.001f);
    block[51] = -0.02f;
    const auto input = block;
    d.process (block.data(), 32);
    EXPECT_TRUE (d.noiseGate().isOpen());
    EXPECT_EQ (d.noiseGate().holdCount(), 8);

    const float cOpen = std::exp (-1.0f / (2.0f * 0.001f * 48000.0f));
    float g = silentGain;

    for (int i = 0; i < 32; ++i)
    {
        g = std::clamp ((g - 1.0f) * cOpen + 1.0f, 0.0f, 1.0f);
        EXPECT_EQ (block[(size_t) (2 * i)], input[(size_t) (2 * i)] * g) << i;
        EXPECT_EQ (block[(size_t) (2 * i + 1)], input[(size_t) (2 * i + 1)] * g) << i;
    }

    EXPECT_EQ (d.noiseGate().level(), 0.02f);
}

TEST (Gate, LevelExactlyAtTheCloseThresholdKeepsItOpen)
{
    auto d = makeTransparent (-40.0f);
    auto block = constantBlock (16, 0.5f);
    d.process (block.data(), 16);

    const float close = 0.7f * std::exp2 (-40.0f * 0.16609640f);

    for (int n = 0; n < 20; ++n)
    {
        auto b = constantBlock (16, close);
        d.process (b.data(), 16);
        EXPECT_TRUE (d.noiseGate().isOpen());
        EXPECT_EQ (d.noiseGate().holdCount(), 8);
    }
}

TEST (Gate, JustClosedGateWithNoGainLeftKeepsItsLevel)
{
    // an open gate whose gain is still near 0: closed and silent, then opened by one
    // loud block, with no gain steps since
    NoiseGate g;
    g.prepare ({ .sampleRate = 48000.0f });
    g.setParameters ({ .gate = -40.0f });
    closeByCountdown (g);
    g.step (0.0f);
    const float loud[2] = { 0.5f, 0.5f };
    ASSERT_TRUE (g.decide (loud, 1));

    // its countdown runs out on a quiet level
    const float none[2] = {};
    g.setBlockLevel (0.0f);

    while (g.holdCount() > 1)
        ASSERT_TRUE (g.decide (none, 1));

    ASSERT_TRUE (g.isOpen());
    const auto quiet = constantBlock (16, 0.003f);

    // closed by the countdown and silenced at once; the block's own level is not taken
    EXPECT_FALSE (g.decide (quiet.data(), 16));
    EXPECT_FALSE (g.isOpen());
    EXPECT_EQ (g.level(), 0.0f);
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
        SCOPED_TRACE (c.drive);
        ParameterSnapshot p;
        p.drive = c.drive;
        p.mix = c.mix;
        p.outGain = 0.8f;
        p.gate = -40.0f;
        p.oversamplingEnabled = true; // asks for a rate change that the clean path never makes

        // a closed gate with loud input stays closed and keeps fading, one step per block
        auto d = makeTransparent (-40.0f);
        closeGate (d);
        const float level = d.noiseGate().level();
        d.setParameters (p);
        const auto& eq = d.eq (0);
        const auto eqBefore = eq.b.lowShelf.b0;
        const float fadeBefore = eq.fade;
        const float fadeStepBefore = eq.fadeStep;
        const float cClosed = d.noiseGate().coefficient();
        float g = d.noiseGate().gain();
        ASSERT_LT (g, 1.0f);

        for (int n = 0; n < 5; ++n)
        {
            auto block = constantBlock (64, 0.9f);
            const auto input = block;
            d.process (block.data(), 64);
            g = std::clamp ((g - 0.0f) * cClosed + 0.0f, 0.0f, 1.0f);
            EXPECT_EQ (d.noiseGate().gain(), g);
            EXPECT_FALSE (d.noiseGate().isOpen());

            for (size_t i = 0; i < block.size(); ++i)
                ASSERT_EQ (block[i], input[i] * (0.8f * g));
        }

        EXPECT_EQ (d.noiseGate().level(), level);

        // nothing else ran: no processing-rate check, EQ update, curve filter or cabinet
        EXPECT_EQ (eq.b.lowShelf.b0, eqBefore);
        EXPECT_EQ (eq.fade, fadeBefore);
        EXPECT_EQ (eq.fadeStep, fadeStepBefore);
        EXPECT_EQ (d.driveStage().processingRate(), 48000.0f);

        // an open gate with silent input does not count down: three blocks left of its hold
        auto open = makeTransparent (-40.0f);
        runBlock (open, 64, 0.5f);

        for (int n = 0; n < 6; ++n)
            runBlock (open, 64, 0.0f);

        ASSERT_EQ (open.noiseGate().holdCount(), 3);
        open.setParameters (p);

        for (int n = 0; n < 20; ++n)
            runBlock (open, 64, 0.0f);

        EXPECT_TRUE (open.noiseGate().isOpen());
        EXPECT_EQ (open.noiseGate().holdCount(), 3);
    }
}

TEST (Gate, EmptyBlocks)
{
    // an empty block that reaches the frame loop leaves a level of 0
    auto d = makeTransparent (-40.0f);
    runBlock (d, 8, 0.3f);
    ASSERT_EQ (d.noiseGate().level(), 0.3f);
    float dummy[2] = { 7.0f, 7.0f };
    d.process (dummy, 0);
    EXPECT_EQ (d.noiseGate().level(), 0.0f);
    EXPECT_EQ (dummy[0], 7.0f);

    // and so does one that the closed gate skips
    silenceGate (d);
    ASSERT_EQ (d.noiseGate().level(), 0.005f);
    d.process (dummy, 0);
    EXPECT_EQ (d.noiseGate().level(), 0.0f);
    EXPECT_EQ (dummy[1], 7.0f);
}

TEST (Gate, ProcessingRateChangeReopensAClosedGate)
{
    auto d = makeTransparent (-40.0f);
    auto warm = constantBlock (64, 0.5f);
    d.process (warm.data(), 64);
    ASSERT_EQ (d.driveStage().processingRate(), 48000.0f);

    closeGate (d);
    ASSERT_LT (d.noiseGate().gain(), 1.0f);
    SarvokDistortionProbe::drive (d).setOversampling (true);
    auto block = constantBlock (64, 0.004f);
    d.process (block.data(), 64);

    EXPECT_EQ (d.driveStage().processingRate(), 96000.0f);
    EXPECT_TRUE (d.noiseGate().isOpen());
    EXPECT_EQ (d.noiseGate().holdCount(), 8);
    // the reset happens before the frames: the first frame runs at full gain
    EXPECT_EQ (d.noiseGate().gain(), 1.0f);
    EXPECT_TRUE (d.eq (0).fadeStep > 0.0f);
}

//==============================================================================
/** One setting of a stage changed, the others kept. */
template <typename T, typename V>
void set (DriveStage& d, T DriveSettings::*field, V value)
{
    auto s = d.getSettings();
    s.*field = (T) value;
    d.setSettings (s);
}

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
        DriveStage d;
        d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
        set (d, &DriveSettings::colourAmount, c.amount);
        set (d, &DriveSettings::colourActive, true);
        set (d, &DriveSettings::driveGain, 4.0f);
        OnePoleLPF lp = d.channelFilters (1).colour;

        for (int n = 0; n < 200; ++n)
        {
            const float v = std::sin (0.01f * (float) n) + 0.2f;
            const float low = lp.processSample (v);
            EXPECT_NEAR (d.colourStage (v, 1), 4.0f * (v + c.lowWeight * low), 2.0e-5f) << c.amount;
        }

        EXPECT_EQ (d.channelFilters (1).colour.state, lp.state);
        EXPECT_EQ (d.channelFilters (0).colour.state, 0.0f);
    }
}

TEST (Colour, AmountBelowMinusOneActsAsMinusOneExactly)
{
    DriveStage a, b;

    for (auto* d : { &a, &b })
    {
        d->prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
        set (*d, &DriveSettings::driveGain, 3.0f);
    }

    set (a, &DriveSettings::colourAmount, -1.0f);
    set (b, &DriveSettings::colourAmount, -4.0f);

    for (int n = 0; n < 100; ++n)
    {
        const float v = std::cos (0.2f * (float) n);
        EXPECT_EQ (a.colourStage (v, 0), b.colourStage (v, 0));
    }
}

TEST (Colour, InactiveColourIsTheDriveGainAndFreezesTheFilter)
{
    DriveStage d;
    ParameterSnapshot p;
    p.colourAmount = 0.3f;
    d.setParameters (p);
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
    ASSERT_TRUE (d.getSettings().colourActive);

    for (int n = 0; n < 50; ++n)
        d.colourStage (0.8f, 0);

    const float held = d.channelFilters (0).colour.state;
    p.colourAmount = 0.0f;
    d.setParameters (p);
    EXPECT_FALSE (d.getSettings().colourActive);
    const float driveGain = d.getSettings().driveGain;

    for (float v : { 0.1f, -0.9f, 0.33f })
        EXPECT_EQ (d.colourStage (v, 0), v * driveGain);

    EXPECT_EQ (d.channelFilters (0).colour.state, held);

    // back on, the filter resumes from its old state; a new prepare keeps it too
    d.prepare ({ .sampleRate = 44100.0f, .numChannels = 2 });
    EXPECT_EQ (d.channelFilters (0).colour.state, held);
    p.colourAmount = 0.3f;
    d.setParameters (p);
    const OnePoleLPF lp = d.channelFilters (0).colour;
    const float expectedLow = lp.b * 0.5f + lp.a * held;
    EXPECT_EQ (d.colourStage (0.5f, 0), (std::max (0.3f + 1.0f, 0.0f) - 1.0f) * expectedLow * driveGain + 0.5f * driveGain);
}

TEST (Colour, CoefficientsFollowTheProcessingRate)
{
    DriveStage d;
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
    EXPECT_NEAR (d.channelFilters (0).colour.a, 0.98377f, 5.0e-6f);

    d.setOversampling (false);
    EXPECT_TRUE (d.updateProcessingRate());
    EXPECT_FALSE (d.updateProcessingRate());
    EXPECT_NEAR (d.channelFilters (0).colour.a, 0.96780f, 5.0e-6f);
    EXPECT_NEAR (d.channelFilters (1).colour.a, 0.96780f, 5.0e-6f);
    EXPECT_EQ (d.channelFilters (1).highpass130.a, std::exp (-816.8141f / 48000.0f));
    EXPECT_EQ (d.channelFilters (0).lowpass10k.a, std::exp (-62831.855f / 48000.0f));
    EXPECT_EQ (d.channelFilters (0).lowpass6k5.a, std::exp (-40840.707f / 48000.0f));
}
} // namespace
