#include "FactoryPrograms.h"
#include "SarvokDistortion.h"
#include "SarvokDistortionProbe.h"

#include "BitCompare.h"
#include "EveryTarget.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
/** The chain frame by frame through its parts, in the plainest order: for every frame
    one gate step, then left and right through every stage. process runs stage by stage
    over chunks and must give the very same bits. */
void referenceBlock (SarvokDistortion& d, float* block, int frames)
{
    using Probe = SarvokDistortionProbe;
    NoiseGate& gate = Probe::gate (d);

    if (d.isCleanPath())
    {
        gate.step();

        for (int i = 0; i < 2 * frames; ++i)
            block[i] *= d.getOutGain() * gate.gain();

        return;
    }

    if (! d.beginBlock (block, frames))
        return;

    float peak = 0.0f;

    for (int i = 0; i < frames; ++i)
    {
        gate.step();

        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = block[2 * i + ch];
            peak = std::max (peak, std::abs (x));

            float y = Probe::drive (d).processHostSample (x, ch);

            if (d.isCabEnabled())
                y = Probe::cabinet (d, ch).processSample (y);

            y = Probe::eq (d, ch).process (y);
            block[2 * i + ch] = ((y - x) * d.getMix() + x) * d.getOutGain() * gate.gain();
        }
    }

    gate.setBlockLevel (peak);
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

/** Runs the same block plan through process and the reference; between blocks,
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
    fast.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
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
            d->setParameters (p);

        const bool wasSilent = fast.noiseGate().isSilent();
        fast.process (out.fast.data() + 2 * offset, plan[b]);

        if (wasSilent && ! fast.noiseGate().isOpen() && plan[b] > 0)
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
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
    auto block = makeSignal (10000);
    d.process (block.data(), 10000);
    EXPECT_EQ (d.driveStage().processingRate(), 96000.0f);
    EXPECT_NE (d.driveStage().oversampler (0).sections[0].z1, 0.0f);
    EXPECT_NE (d.driveStage().oversampler (1).sections[3].z2, 0.0f);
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
        EXPECT_EQ (d.driveStage().getSettings().drive, c.clamped);
        EXPECT_NEAR (d.driveStage().getSettings().driveGain, c.gain, 1.0e-5f) << c.drive;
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
        EXPECT_NEAR (d.driveStage().getSettings().foldThreshold, c.linear, 1.0e-6f) << c.threshold;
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
    EXPECT_EQ (d.getOutGain(), 2.5f);
    EXPECT_EQ (d.getMix(), 1.0f);
    EXPECT_EQ (d.getEqPositions(), (std::array<float, 3> { -1.0f, 0.25f, 1.0f }));
    EXPECT_EQ (d.getCabIRIndex(), 4);
    EXPECT_EQ (d.driveStage().getSettings().postClipMode, 0);
    EXPECT_FALSE (d.isCabEnabled());
    EXPECT_FALSE (d.driveStage().isOversampling());

    p.mix = -0.5f;
    p.cabIR = -2;
    p.postClipMode = 5;
    d.setParameters (p);
    EXPECT_EQ (d.getMix(), 0.0f);
    EXPECT_EQ (d.getCabIRIndex(), 0);
    EXPECT_EQ (d.driveStage().getSettings().postClipMode, 2);
}

TEST (DriveChain, CurveChangeForcesAnEqFadeWithUnchangedGains)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    d.setParameters (p);
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
    auto block = makeSignal (600);
    d.process (block.data(), 600);
    ASSERT_EQ (d.eq (0).fadeStep, 0.0f);

    // same curve: nothing to do
    d.setParameters (p);
    block = makeSignal (64);
    d.process (block.data(), 64);
    EXPECT_EQ (d.eq (0).fadeStep, 0.0f);

    p.curve = 3;
    d.setParameters (p);
    block = makeSignal (64);
    d.process (block.data(), 64);

    // 64 of the 256 fade steps are done
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (d.eq (ch).fadeStep, 0.00390625f);
        EXPECT_EQ (d.eq (ch).fade, 0.25f);
    }

    // a fade, once started, is not started again by the next block
    block = makeSignal (64);
    d.process (block.data(), 64);
    EXPECT_EQ (d.eq (0).fade, 0.5f);
}

TEST (DriveChain, OversamplingSwitchClearsTheOversamplerAndFadesTheEq)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    d.setParameters (p);
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
    auto block = makeSignal (2000);
    d.process (block.data(), 2000);
    ASSERT_NE (d.driveStage().oversampler (0).sections[1].z1, 0.0f);

    const auto expectClearedOversamplers = [&d]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (const auto& s : d.driveStage().oversampler (ch).sections)
            {
                EXPECT_EQ (s.z1, 0.0f);
                EXPECT_EQ (s.z2, 0.0f);
            }
    };

    // off: states cleared and left alone by the plain path; EQ refit for 48 kHz
    p.oversamplingEnabled = false;
    d.setParameters (p);
    block = makeSignal (100);
    d.process (block.data(), 100);
    EXPECT_EQ (d.driveStage().processingRate(), 48000.0f);
    expectClearedOversamplers();

    EXPECT_EQ (d.eq (1).fadeStep, 0.00390625f);
    EXPECT_EQ (d.eq (1).fade, 100.0f / 256.0f);
    EQ3 expected;
    expected.lowGainDb = 18.0f * p.eqLow;
    expected.midGainDb = 18.0f * p.eqMid;
    expected.highGainDb = 18.0f * p.eqHigh;
    expected.lowFreq = 120.0f;
    expected.midFreq = 800.0f;
    expected.midQ = 0.9f;
    expected.highFreq = 4000.0f;
    expected.prepare ({ .sampleRate = 48000.0f });
    const EQ3& target = d.eq (1).activeIsA ? d.eq (1).b : d.eq (1).a;
    EXPECT_EQ (target.peak.b0, expected.peak.b0);

    // more plain blocks leave the oversamplers cleared, so the first oversampled block
    // after switching back on starts from silence, not from a stale tail
    block = makeSignal (300);
    d.process (block.data(), 300);
    expectClearedOversamplers();

    p.oversamplingEnabled = true;
    d.setParameters (p);
    block = makeSignal (50);
    d.process (block.data(), 50);
    EXPECT_EQ (d.driveStage().processingRate(), 96000.0f);
    EXPECT_NE (d.driveStage().oversampler (0).sections[0].z1, 0.0f);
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
        d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
        auto block = input;
        d.process (block.data(), 700);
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

    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 1 });
    EXPECT_FALSE (d.isPreparedForStereo());

    d.prepare ({ .sampleRate = 44100.0f, .numChannels = 2 });
    EXPECT_TRUE (d.isPreparedForStereo());
    EXPECT_EQ (d.driveStage().processingRate(), 88200.0f);
    EXPECT_EQ (d.driveStage().channelFilters (0).colour.sampleRate, 88200.0f);
    EXPECT_EQ (d.driveStage().channelFilters (1).highpass130.sampleRate, 88200.0f);
    EXPECT_TRUE (d.cabinet (0).isLoaded());
    EXPECT_EQ (d.cabinet (1).getNumTaps(), kCabIRPresets[4].data->numTaps);
    // the gate's gain steps run at the host rate
    EXPECT_EQ (d.noiseGate().coefficient(), NoiseGate::smoothingCoefficient (NoiseGate::attackMs, 44100.0f));

    auto block = makeSignal (500);
    d.process (block.data(), 500);
    const float colourState = d.driveStage().channelFilters (1).colour.state;
    ASSERT_NE (colourState, 0.0f);

    // a quiet hum below the gate closes it; the fading gate still measures its level
    for (int n = 0; n < 10; ++n)
    {
        std::vector<float> hum (2 * 64, 1.0e-5f);
        d.process (hum.data(), 64);
    }

    ASSERT_FALSE (d.noiseGate().isOpen());
    ASSERT_LT (d.noiseGate().gain(), 1.0f);
    ASSERT_EQ (d.noiseGate().level(), 1.0e-5f);
    const float colourAfterHum = d.driveStage().channelFilters (1).colour.state;
    const float highpassAfterHum = d.driveStage().channelFilters (0).highpass130.state;
    ASSERT_NE (colourAfterHum, colourState);

    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });

    EXPECT_EQ (d.driveStage().channelFilters (1).colour.state, colourAfterHum);
    EXPECT_EQ (d.driveStage().channelFilters (0).highpass130.state, highpassAfterHum);
    EXPECT_EQ (d.driveStage().oversampler (0).sections[0].z1, 0.0f);
    EXPECT_TRUE (d.noiseGate().isOpen());
    EXPECT_EQ (d.noiseGate().holdCount(), 8);
    EXPECT_EQ (d.noiseGate().gain(), 1.0f);
    EXPECT_EQ (d.noiseGate().level(), 0.0f);

    // more channels than the block carries: still stereo-ready, but the oversampled
    // path is kept for exactly two channels, so such an instance runs the plain one
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 3 });
    EXPECT_TRUE (d.isPreparedForStereo());
    ASSERT_TRUE (d.driveStage().isOversampling());
    block = makeSignal (200);
    d.process (block.data(), 200);
    EXPECT_EQ (d.driveStage().processingRate(), 96000.0f);
    EXPECT_EQ (d.driveStage().oversampler (0).sections[0].z1, 0.0f);
    EXPECT_NE (d.driveStage().channelFilters (1).colour.state, colourAfterHum);
}

TEST (DriveChain, CabinetFollowsTheIndexAtTheNextBlock)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    p.cabIR = 2;
    d.setParameters (p);
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });

    // prepare loads what the index held when it ran
    EXPECT_EQ (d.getLoadedCabIRIndex(), 2);
    EXPECT_EQ (d.cabinet (0).getGain(), kCabIRPresets[2].data->gain);

    auto block = makeSignal (300);
    d.process (block.data(), 300);
    ASSERT_NE (d.cabinet (0).getWriteIndex(), 0);

    // the same index again: history untouched
    const int writeIndex = d.cabinet (0).getWriteIndex();
    d.setParameters (p);
    EXPECT_EQ (d.cabinet (0).getWriteIndex(), writeIndex);

    // a new index reloads every channel with a cleared history, within reserved storage
    const float* irData = d.cabinet (1).getTaps().data();
    p.cabIR = 1;
    d.setParameters (p);
    EXPECT_EQ (d.getLoadedCabIRIndex(), 1);

    for (int ch = 0; ch < 2; ++ch)
    {
        const CabIR& cab = d.cabinet (ch);
        EXPECT_TRUE (cab.isLoaded());
        EXPECT_EQ (cab.getNumTaps(), kCabIRPresets[1].data->numTaps);
        EXPECT_EQ (cab.getWriteIndex(), 0);
        EXPECT_EQ (cab.getHistory(), std::vector<float> ((size_t) cab.getNumTaps(), 0.0f));
    }

    EXPECT_EQ (d.cabinet (1).getTaps().data(), irData);

    // "None" unloads: the stage passes the signal through
    p.cabIR = 0;
    d.setParameters (p);
    EXPECT_FALSE (d.cabinet (0).isLoaded());
    EXPECT_FALSE (d.cabinet (1).isLoaded());
}

TEST (DriveChain, DisabledCabinetKeepsItsHistory)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    d.setParameters (p);
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
    auto block = makeSignal (333);
    d.process (block.data(), 333);

    const auto history = d.cabinet (0).getHistory();
    const int writeIndex = d.cabinet (0).getWriteIndex();
    p.enableCabSim = false;
    d.setParameters (p);
    block = makeSignal (1000);
    d.process (block.data(), 1000);
    EXPECT_EQ (d.cabinet (0).getHistory(), history);
    EXPECT_EQ (d.cabinet (0).getWriteIndex(), writeIndex);
}
} // namespace
