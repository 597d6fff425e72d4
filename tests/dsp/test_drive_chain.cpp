#include "FactoryPrograms.h"
#include "SarvokDistortion.h"

#include "BitCompare.h"
#include "EveryTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
/** The chain frame by frame, in the plainest order: for every frame one gate step,
    then left and right through every stage. processInterleaved runs stage by stage over
    chunks and must give the very same bits. */
void referenceBlock (SarvokDistortion& d, float* block, int frames)
{
    if (d.drive <= 0.0f || d.mix <= 0.0f)
    {
        d.stepGateGain();

        for (int i = 0; i < 2 * frames; ++i)
            block[i] *= d.outGain * d.gateGain;

        return;
    }

    if (! d.gateDecision (block, frames))
        return;

    d.checkProcessingRate();
    d.refreshEq();

    const bool oversampled = d.oversampling && d.colourFilters.size() == 2;
    float peak = 0.0f;

    for (int i = 0; i < frames; ++i)
    {
        d.stepGateGain();

        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = block[2 * i + ch];
            peak = std::max (peak, std::abs (x));

            auto drive = [&] (float v)
            {
                const float p = d.colourStage (v, (size_t) ch);
                const float y = d.applyMainCurve (p, d.curve, ch) * d.curveMakeup;
                return d.applyPostClip (y);
            };

            float y;

            if (oversampled)
            {
                const auto [u1, u2] = d.oversamplers[(size_t) ch].upsample (x);
                const float c1 = drive (u1);
                const float c2 = drive (u2);
                y = d.oversamplers[(size_t) ch].downsample (c1, c2);
            }
            else
            {
                y = drive (x);
            }

            if (d.cabEnabled)
                y = d.cabs[(size_t) ch].processSample (y);

            y = d.eqs[(size_t) ch].process (y);
            block[2 * i + ch] = ((y - x) * d.mix + x) * d.outGain * d.gateGain;
        }
    }

    d.gateLevel = peak;
}

/** A plucked, decaying two-note signal with a little noise, then a -140 dB noise floor
    long enough for the gate to close and skip, then a new pluck. Interleaved stereo.
    (The floor keeps the filters out of denormals, which the processor flushes anyway.) */
std::vector<float> makeSignal (int frames)
{
    std::vector<float> v ((size_t) (2 * frames));
    uint32_t seed = 99;

    for (int i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = (float) (seed >> 8) / 16777216.0f - 0.5f;
        const int t = i % 60000;
        const float env = t < 12000 ? std::exp (-0.0004f * (float) t) : 0.0f;
        const float s = env * (0.5f * std::sin (0.0171f * (float) t) + 0.2f * std::sin (0.0457f * (float) t) + 0.01f * noise);
        v[(size_t) (2 * i)] = s + 1.0e-7f * noise;
        v[(size_t) (2 * i + 1)] = 0.8f * s - 0.05f * env * noise - 1.0e-7f * noise;
    }

    return v;
}

/** Runs the same block plan through processInterleaved and the reference; between blocks,
    `tweak` may change the snapshot (block index, snapshot). Returns both outputs. */
struct Outputs
{
    std::vector<float> fast, reference;
    int skippedBlocks = 0; // blocks the closed gate silenced
};

Outputs runBoth (const ParameterSnapshot& start, const std::vector<int>& plan,
                 const std::function<void (int, ParameterSnapshot&)>& tweak = {},
                 long flipReferenceInputBitAt = -1)
{
    int total = 0;

    for (int n : plan)
        total += n;

    const auto input = makeSignal (total);
    SarvokDistortion fast;
    fast.setParameters (start);
    fast.prepare (2, 48000.0f);
    fast.syncCabinet();
    SarvokDistortion ref = fast;

    Outputs out { input, input };

    if (flipReferenceInputBitAt >= 0)
    {
        uint32_t bits;
        std::memcpy (&bits, &out.reference[(size_t) flipReferenceInputBitAt], sizeof bits);
        bits ^= 1u << 8;
        std::memcpy (&out.reference[(size_t) flipReferenceInputBitAt], &bits, sizeof bits);
    }
    ParameterSnapshot p = start;
    int offset = 0;

    for (size_t b = 0; b < plan.size(); ++b)
    {
        if (tweak)
            tweak ((int) b, p);

        for (auto* d : { &fast, &ref })
        {
            d->setParameters (p);
            d->syncCabinet();
        }

        const bool wasSilent = ! fast.gateOpen && fast.gateGain <= 0.0001f;
        fast.processInterleaved (out.fast.data() + 2 * offset, plan[b]);

        if (wasSilent && ! fast.gateOpen && plan[b] > 0)
            ++out.skippedBlocks;

        referenceBlock (ref, out.reference.data() + 2 * offset, plan[b]);
        offset += plan[b];
    }

    return out;
}

const std::vector<int> kIrregularPlan = { 1, 3, 7, 31, 257, 4095, 256, 0, 100, 8192, 1000, 1024, 1024,
                                          1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
                                          1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
                                          1024, 1024, 1024, 1024, 1024, 1024, 4096, 4096, 513, 77 };

/** The block path against the frame-by-frame reference, once per instruction set. */
class DriveChainOnEveryTarget : public OnEveryTarget
{
};

SARVOKFX_ON_EVERY_TARGET (DriveChainOnEveryTarget);

TEST_P (DriveChainOnEveryTarget, ReferenceComparisonCanFail)
{
    // negative control: one flipped bit in the reference's input must show
    const auto same = runBoth (kFactoryPrograms[0].values, { 600 });
    ASSERT_EQ (firstMismatch (same.fast, same.reference), -1);

    const auto flipped = runBoth (kFactoryPrograms[0].values, { 600 }, {}, 401);
    EXPECT_GE (firstMismatch (flipped.fast, flipped.reference), 401);
}

TEST_P (DriveChainOnEveryTarget, EveryProgramMatchesTheFrameByFrameOrder)
{
    for (int program = 0; program < 10; ++program)
    {
        for (bool oversampling : { true, false })
        {
            auto p = kFactoryPrograms[program].values;
            p.oversamplingEnabled = oversampling;
            const auto out = runBoth (p, kIrregularPlan);
            EXPECT_EQ (firstMismatch (out.fast, out.reference), -1)
                << "program " << program << (oversampling ? ", oversampled" : ", plain");

            // the plan runs through a closed, silenced gate (except on the clean path)
            if (p.drive > 0.0f)
            {
                EXPECT_GT (out.skippedBlocks, 0) << "program " << program;
            }
        }
    }
}

TEST_P (DriveChainOnEveryTarget, EveryCurveModeAndPostClipMatchesTheFrameByFrameOrder)
{
    const std::vector<int> plan = { 300, 17, 256, 999 };

    for (int curve = 0; curve < 6; ++curve)
    {
        for (int mode = 0; mode < 4; ++mode)
        {
            for (int postClip = 0; postClip < 3; ++postClip)
            {
                for (bool oversampling : { true, false })
                {
                    auto p = kFactoryPrograms[0].values;
                    p.curve = curve;
                    p.tanhMode = mode;
                    p.postClipMode = postClip;
                    p.oversamplingEnabled = oversampling;
                    p.drive = 0.5f;
                    p.mix = 0.6f;
                    const auto out = runBoth (p, plan);
                    EXPECT_EQ (firstMismatch (out.fast, out.reference), -1)
                        << "curve " << curve << ", mode " << mode << ", post-clip " << postClip
                        << (oversampling ? ", oversampled" : ", plain");
                }
            }
        }
    }
}

TEST_P (DriveChainOnEveryTarget, ParameterChangesBetweenBlocksMatchTheFrameByFrameOrder)
{
    // curve, EQ, cabinet (switched off and on, and a new response), colour, oversampling
    // and the clean path, changing from block to block
    const auto tweak = [] (int block, ParameterSnapshot& p)
    {
        switch (block % 12)
        {
            case 1: p.curve = (p.curve + 1) % 6; break;
            case 2: p.eqMid = p.eqMid > 0.0f ? -0.4f : 0.6f; break;
            case 3: p.enableCabSim = ! p.enableCabSim; break;
            case 4: p.oversamplingEnabled = ! p.oversamplingEnabled; break;
            case 5: p.cabIR = (p.cabIR + 1) % 5; break;
            case 6: p.colourAmount = p.colourAmount == 0.0f ? 0.5f : 0.0f; break;
            case 7: p.drive = p.drive > 0.0f ? 0.0f : 0.9f; break;
            case 8: p.drive = 0.9f; p.mix = 0.0f; break;
            case 9: p.mix = 0.7f; p.tanhMode = (p.tanhMode + 1) % 4; break;
            case 10: p.postClipMode = (p.postClipMode + 1) % 3; p.cascadeStages = 1 + (p.cascadeStages % 4); break;
            default: break;
        }
    };

    for (int program : { 0, 3, 6 })
    {
        const auto out = runBoth (kFactoryPrograms[program].values, kIrregularPlan, tweak);
        EXPECT_EQ (firstMismatch (out.fast, out.reference), -1) << "program " << program;
    }
}

TEST_P (DriveChainOnEveryTarget, LongBlocksAreOversampledToo)
{
    // a block longer than 8192 frames with oversampling on runs the oversampled path
    const auto p = kFactoryPrograms[0].values;
    const auto out = runBoth (p, { 20000 });
    EXPECT_EQ (firstMismatch (out.fast, out.reference), -1);

    SarvokDistortion d;
    d.setParameters (p);
    d.prepare (2, 48000.0f);
    auto block = makeSignal (10000);
    d.processInterleaved (block.data(), 10000);
    EXPECT_EQ (d.processingRate, 96000.0f);
    EXPECT_NE (d.oversamplers[0].sections[0].z1, 0.0f);
    EXPECT_NE (d.oversamplers[1].sections[3].z2, 0.0f);
}

//==============================================================================
TEST (DriveChain, DerivedSettings)
{
    SarvokDistortion d;
    ParameterSnapshot p;

    struct DriveCase
    {
        float drive, clamped, gain;
    };

    for (const auto& c : { DriveCase { 0.0f, 0.0f, 1.0f }, DriveCase { 1.0f, 1.0f, 32.0f },
                           DriveCase { 0.5f, 0.5f, std::sqrt (32.0f) }, DriveCase { -0.3f, 0.0f, 1.0f },
                           DriveCase { 2.0f, 1.0f, 32.0f } })
    {
        p.drive = c.drive;
        d.setParameters (p);
        EXPECT_EQ (d.drive, c.clamped);
        EXPECT_NEAR (d.driveGain, c.gain, 1.0e-5f) << c.drive;
    }

    struct ThresholdCase
    {
        float threshold, linear;
    };

    for (const auto& c : { ThresholdCase { -35.0f, 0.0177828f }, ThresholdCase { -60.0f, 0.001f },
                           ThresholdCase { 0.0f, 1.0f }, ThresholdCase { 6.0f, 1.0f } })
    {
        p.threshold = c.threshold;
        d.setParameters (p);
        EXPECT_NEAR (d.foldThreshold, c.linear, 1.0e-6f) << c.threshold;
    }

    // out gain is a plain factor, not clamped; mix and the EQ values are
    p.outGain = 2.5f;
    p.mix = 1.5f;
    p.eqLow = -3.0f;
    p.eqMid = 0.25f;
    p.eqHigh = 9.0f;
    p.cabIR = 7;
    p.postClipMode = -1;
    p.enableCabSim = false;
    p.oversamplingEnabled = false;
    d.setParameters (p);
    EXPECT_EQ (d.outGain, 2.5f);
    EXPECT_EQ (d.mix, 1.0f);
    EXPECT_EQ (d.eqLow, -1.0f);
    EXPECT_EQ (d.eqMid, 0.25f);
    EXPECT_EQ (d.eqHigh, 1.0f);
    EXPECT_EQ (d.cabIRIndex, 4);
    EXPECT_EQ (d.postClipMode, 0);
    EXPECT_FALSE (d.cabEnabled);
    EXPECT_FALSE (d.oversampling);

    p.mix = -0.5f;
    p.cabIR = -2;
    p.postClipMode = 5;
    d.setParameters (p);
    EXPECT_EQ (d.mix, 0.0f);
    EXPECT_EQ (d.cabIRIndex, 0);
    EXPECT_EQ (d.postClipMode, 2);
}

TEST (DriveChain, CurveChangeForcesAnEqFadeWithUnchangedGains)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    d.setParameters (p);
    d.prepare (2, 48000.0f);
    auto block = makeSignal (600);
    d.processInterleaved (block.data(), 600);
    ASSERT_FALSE (d.eqDirty);
    ASSERT_EQ (d.eqs[0].fadeStep, 0.0f);

    // same curve: nothing to do
    d.setParameters (p);
    EXPECT_FALSE (d.eqDirty);
    block = makeSignal (64);
    d.processInterleaved (block.data(), 64);
    EXPECT_EQ (d.eqs[0].fadeStep, 0.0f);

    p.curve = 3;
    d.setParameters (p);
    EXPECT_TRUE (d.eqDirty);
    block = makeSignal (64);
    d.processInterleaved (block.data(), 64);
    EXPECT_FALSE (d.eqDirty);

    // 64 of the 256 fade steps are done
    for (const auto& eq : d.eqs)
    {
        EXPECT_EQ (eq.fadeStep, 0.00390625f);
        EXPECT_EQ (eq.fade, 0.25f);
    }
}

TEST (DriveChain, OversamplingSwitchClearsTheOversamplerAndFadesTheEq)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    d.setParameters (p);
    d.prepare (2, 48000.0f);
    auto block = makeSignal (2000);
    d.processInterleaved (block.data(), 2000);
    ASSERT_NE (d.oversamplers[0].sections[1].z1, 0.0f);

    // off: states cleared and left alone by the plain path; EQ refit for 48 kHz
    p.oversamplingEnabled = false;
    d.setParameters (p);
    block = makeSignal (100);
    d.processInterleaved (block.data(), 100);
    EXPECT_EQ (d.processingRate, 48000.0f);

    for (const auto& o : d.oversamplers)
        for (const auto& s : o.sections)
        {
            EXPECT_EQ (s.z1, 0.0f);
            EXPECT_EQ (s.z2, 0.0f);
        }

    EXPECT_EQ (d.eqs[1].fadeStep, 0.00390625f);
    EXPECT_EQ (d.eqs[1].fade, 100.0f / 256.0f);
    EQ3 expected;
    expected.lowGainDb = 18.0f * p.eqLow;
    expected.midGainDb = 18.0f * p.eqMid;
    expected.highGainDb = 18.0f * p.eqHigh;
    expected.lowFreq = 120.0f;
    expected.midFreq = 800.0f;
    expected.midQ = 0.9f;
    expected.highFreq = 4000.0f;
    expected.set (48000.0f);
    const EQ3& target = d.eqs[1].activeIsA ? d.eqs[1].b : d.eqs[1].a;
    EXPECT_EQ (target.peak.b0, expected.peak.b0);

    // on again: the first block starts from cleared states, not from a stale tail
    p.oversamplingEnabled = true;
    d.setParameters (p);
    SarvokDistortion cleared = d;

    for (auto& o : cleared.oversamplers)
        o.reset();

    block = makeSignal (50);
    auto copy = block;
    d.processInterleaved (block.data(), 50);
    cleared.processInterleaved (copy.data(), 50);
    EXPECT_EQ (firstMismatch (block, copy), -1);
    EXPECT_EQ (d.processingRate, 96000.0f);
}

TEST (DriveChain, MixBlendsDryAndProcessed)
{
    auto p = kFactoryPrograms[0].values;
    p.gate = -120.0f;
    const auto input = makeSignal (700);

    auto runWithMix = [&] (float mix)
    {
        auto q = p;
        q.mix = mix;
        SarvokDistortion d;
        d.setParameters (q);
        d.prepare (2, 48000.0f);
        auto block = input;
        d.processInterleaved (block.data(), 700);
        return block;
    };

    const auto wet = runWithMix (1.0f);
    const auto half = runWithMix (0.5f);

    // at 1 the output holds no dry signal; at 0.5 it is the mean of dry and processed,
    // both times out gain (the gate stays fully open here)
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float processed = wet[i] / p.outGain;
        EXPECT_NEAR (half[i], (0.5f * processed + 0.5f * input[i]) * p.outGain, 1.0e-5f) << i;
    }
}

TEST (DriveChain, PrepareSizesResetsAndKeepsFilterStates)
{
    SarvokDistortion d;
    EXPECT_FALSE (d.isPreparedForStereo());

    d.prepare (1, 48000.0f);
    EXPECT_FALSE (d.isPreparedForStereo());

    d.prepare (2, 44100.0f);
    EXPECT_TRUE (d.isPreparedForStereo());
    EXPECT_EQ (d.sampleRate, 44100.0f);
    EXPECT_EQ (d.processingRate, 88200.0f);
    EXPECT_EQ (d.colourFilters[0].sampleRate, 88200.0f);
    EXPECT_EQ (d.highpass130[1].sampleRate, 88200.0f);
    EXPECT_TRUE (d.cabs[0].loaded);
    EXPECT_EQ (d.cabs[1].numTaps, kCabIRPresets[4].data->numTaps);

    auto block = makeSignal (500);
    d.processInterleaved (block.data(), 500);
    const float colourState = d.colourFilters[1].state;
    const float highpassState = d.highpass130[0].state;
    ASSERT_NE (colourState, 0.0f);

    d.gateOpen = false;
    d.gateHoldCounter = 2;
    d.gateGain = 0.2f;
    d.gateLevel = 0.4f;
    d.prepare (2, 48000.0f);

    EXPECT_EQ (d.colourFilters[1].state, colourState);
    EXPECT_EQ (d.highpass130[0].state, highpassState);
    EXPECT_EQ (d.oversamplers[0].sections[0].z1, 0.0f);
    EXPECT_TRUE (d.gateOpen);
    EXPECT_EQ (d.gateHoldCounter, 8);
    EXPECT_EQ (d.gateGain, 1.0f);
    EXPECT_EQ (d.gateLevel, 0.0f);

    // more channels than the block carries: still stereo-ready, but the oversampled
    // path is kept for exactly two channels, so such an instance runs the plain one
    d.prepare (3, 48000.0f);
    EXPECT_TRUE (d.isPreparedForStereo());
    ASSERT_TRUE (d.oversampling);
    block = makeSignal (200);
    d.processInterleaved (block.data(), 200);
    EXPECT_EQ (d.processingRate, 96000.0f);
    EXPECT_EQ (d.oversamplers[0].sections[0].z1, 0.0f);
    EXPECT_NE (d.colourFilters[0].state, colourState);
}

TEST (DriveChain, CabinetFollowsTheIndexAtTheNextBlock)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    p.cabIR = 2;
    d.setParameters (p);
    d.prepare (2, 48000.0f);

    // prepare loads what cabIRIndex held when it ran
    EXPECT_EQ (d.loadedCabIRIndex, 2);
    EXPECT_EQ (d.cabs[0].gain, kCabIRPresets[2].data->gain);

    auto block = makeSignal (300);
    d.processInterleaved (block.data(), 300);
    ASSERT_NE (d.cabs[0].writeIndex, 0);

    // the same index again: history untouched
    const int writeIndex = d.cabs[0].writeIndex;
    d.syncCabinet();
    EXPECT_EQ (d.cabs[0].writeIndex, writeIndex);

    // a new index reloads every channel with a cleared history, within reserved storage
    const float* irData = d.cabs[1].ir.data();
    p.cabIR = 1;
    d.setParameters (p);
    d.syncCabinet();
    EXPECT_EQ (d.loadedCabIRIndex, 1);

    for (const auto& cab : d.cabs)
    {
        EXPECT_TRUE (cab.loaded);
        EXPECT_EQ (cab.numTaps, kCabIRPresets[1].data->numTaps);
        EXPECT_EQ (cab.writeIndex, 0);
        EXPECT_EQ (cab.history, std::vector<float> ((size_t) cab.numTaps, 0.0f));
    }

    EXPECT_EQ (d.cabs[1].ir.data(), irData);

    // "None" unloads: the stage passes the signal through
    p.cabIR = 0;
    d.setParameters (p);
    d.syncCabinet();
    EXPECT_FALSE (d.cabs[0].loaded);
    EXPECT_FALSE (d.cabs[1].loaded);
}

TEST (DriveChain, DisabledCabinetKeepsItsHistory)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    d.setParameters (p);
    d.prepare (2, 48000.0f);
    auto block = makeSignal (333);
    d.processInterleaved (block.data(), 333);

    const auto history = d.cabs[0].history;
    const int writeIndex = d.cabs[0].writeIndex;
    p.enableCabSim = false;
    d.setParameters (p);
    block = makeSignal (1000);
    d.processInterleaved (block.data(), 1000);
    EXPECT_EQ (d.cabs[0].history, history);
    EXPECT_EQ (d.cabs[0].writeIndex, writeIndex);
}
} // namespace
