// Per-stage cost of the drive chain, stereo at 48 kHz in blocks of 256 frames.
// Every benchmark reports "ns_per_frame": the time for one stereo frame of that stage
// (real time at 48 kHz allows 20833 ns per frame).

#include "CabIR.h"
#include "EQ3.h"
#include "Oversample2xIIR.h"
#include "FactoryPrograms.h"
#include "ParameterSnapshot.h"
#include "SarvokChain.h"
#include "SarvokDistortion.h"
#include "SimdTarget.h"
#include "StereoKernels.h"
#include "TestSignal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr int kFrames = 256;
constexpr float kRate = 48000.0f;

/** The shared guitar-like test signal at a level that drives every curve. */
std::vector<float> makeInput (int frames)
{
    return guitarLikeInterleaved (frames, 0.3f, 12345);
}

void setNsPerFrame (benchmark::State& state, int framesPerIteration)
{
    state.counters["ns_per_frame"] = benchmark::Counter ((double) framesPerIteration * 1.0e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
}

/** Makes the kernels run the instruction-set copy given as the benchmark's argument
    (0 baseline, 1 AVX2, 2 AVX-512); false, with the run skipped, when the CPU lacks it. */
bool useTarget (benchmark::State& state, int64_t target)
{
    if (! simd::setActiveTarget ((simd::Target) target))
    {
        state.SkipWithError ("this CPU does not run that target");
        return false;
    }

    state.SetLabel (simd::targetName ((simd::Target) target));
    return true;
}

const std::vector<int64_t> kTargets = { 0, 1, 2 };

//==============================================================================
/** The scalar per-sample oversampler, the reference the lane kernels are checked against. */
void BM_OversamplerUpDown (benchmark::State& state)
{
    Oversample2xIIRChannel os[2];
    os[0].prepare ({ .sampleRate = kRate });
    os[1].prepare ({ .sampleRate = kRate });
    const auto input = makeInput (kFrames);
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto [u1, u2] = os[ch].upsample (input[(size_t) (2 * i + ch)]);
                output[(size_t) (2 * i + ch)] = os[ch].downsample (u1, u2);
            }
        }

        benchmark::DoNotOptimize (output.data());
    }

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_OversamplerUpDown);

/** The drive stage as the block loop runs it: both channels in lanes, 2x oversampled
    or at the host rate (oversampler up and down, colour, curve, make-up and soft
    post-clip; tanh mode 0, 3 cascade stages, full drive). Arguments: curve index,
    oversampling (0 off, 1 on), target. */
void BM_DriveStage (benchmark::State& state)
{
    if (! useTarget (state, state.range (2)))
        return;

    ParameterSnapshot p;
    p.curve = (int) state.range (0);
    p.oversamplingEnabled = state.range (1) != 0;
    p.drive = 1.0f;
    p.cascadeStages = 3;
    p.tanhMode = 0;
    DriveStage d;
    d.setParameters (p);
    d.prepare ({ .sampleRate = kRate, .numChannels = 2 });

    const auto input = makeInput (kFrames);
    std::vector<float> wet[2] = { std::vector<float> (kFrames), std::vector<float> (kFrames) };

    for (auto _ : state)
    {
        d.process (input.data(), wet[0].data(), wet[1].data(), kFrames);
        benchmark::DoNotOptimize (wet[0].data());
        benchmark::DoNotOptimize (wet[1].data());
    }

    simd::resetActiveTarget();
    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_DriveStage)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 0, 1 }, kTargets })->ArgNames ({ "curve", "oversampling", "target" });

/** The scalar per-sample curve, the reference: one curve at the host rate, both channels, as the block loop runs it (settings
    taken once per block, tanh mode 0, 3 cascade stages, full drive); the argument is
    the curve index. */
void BM_Curve (benchmark::State& state)
{
    DriveStage d;
    ParameterSnapshot p;
    p.curve = (int) state.range (0);
    p.drive = 1.0f;
    p.cascadeStages = 3;
    p.tanhMode = 0;
    d.setParameters (p);
    d.prepare ({ .sampleRate = kRate, .numChannels = 2 });
    const DriveSettings settings = d.getSettings();
    DriveFilters filters[2] = { d.channelFilters (0), d.channelFilters (1) };
    const auto input = makeInput (kFrames);
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                output[(size_t) (2 * i + ch)] = DriveCurves::mainCurve<0> (8.0f * input[(size_t) (2 * i + ch)],
                                                                           settings.curve, settings, filters[ch]);

        benchmark::DoNotOptimize (output.data());
    }

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_Curve)->DenseRange (0, 5)->ArgName ("curve");

void BM_Colour (benchmark::State& state)
{
    DriveStage d;
    d.setParameters (ParameterSnapshot {});
    d.prepare ({ .sampleRate = kRate, .numChannels = 2 });
    const auto input = makeInput (kFrames);
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                output[(size_t) (2 * i + ch)] = d.colourStage (input[(size_t) (2 * i + ch)], ch);

        benchmark::DoNotOptimize (output.data());
    }

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_Colour);

/** EQ (both halves running, as always) and mix of both channels in lanes; the argument
    is the target. */
void BM_EQMix (benchmark::State& state)
{
    if (! useTarget (state, state.range (0)))
        return;

    EQ3_XFade eqs[2];

    for (auto& e : eqs)
        e.startFade (5.0f, -9.0f, 3.0f, kRate);

    auto eq = simd::EqLaneState::load (eqs[0], eqs[1]);
    const auto input = makeInput (kFrames);
    std::vector<float> wet[2] = { std::vector<float> (kFrames, 0.1f), std::vector<float> (kFrames, -0.2f) };
    const std::vector<float> gate (kFrames, 1.0f);
    std::vector<float> block (input.size());

    for (auto _ : state)
    {
        block = input;
        simd::dispatch<simd::EqMixKernel> (block.data(), wet[0].data(), wet[1].data(), gate.data(), kFrames, 0.7f, 0.5f, eq);
        benchmark::DoNotOptimize (block.data());
    }

    simd::resetActiveTarget();
    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_EQMix)->ArgsProduct ({ kTargets })->ArgNames ({ "target" });

/** A built-in response with the given tap count (64 or 128). */
const CabIRData& builtInResponse (int taps)
{
    return taps == 64 ? MesaIsh_Data : Carcass_Celestion_Data;
}

/** The cabinet block method, both channels; the arguments are the tap count and the
    target. */
void BM_Cabinet (benchmark::State& state)
{
    if (! useTarget (state, state.range (1)))
        return;

    const CabIRData& data = builtInResponse ((int) state.range (0));
    CabIR cab[2];
    std::vector<float> channel[2];

    for (int ch = 0; ch < 2; ++ch)
    {
        cab[ch].prepare ({});
        cab[ch].load (&data);
        channel[ch] = std::vector<float> ((size_t) kFrames, 0.25f);
    }

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            cab[ch].process (channel[ch].data(), channel[ch].data(), kFrames);
            benchmark::DoNotOptimize (channel[ch].data());
        }
    }

    simd::resetActiveTarget();
    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_Cabinet)->ArgsProduct ({ { 64, 128 }, kTargets })->ArgNames ({ "taps", "target" });

/** The per-sample cabinet, for comparison with the block method. */
void BM_CabinetPerSample (benchmark::State& state)
{
    const CabIRData& data = builtInResponse ((int) state.range (0));
    CabIR cab[2];
    std::vector<float> channel ((size_t) kFrames, 0.25f);

    for (auto& c : cab)
    {
        c.prepare ({});
        c.load (&data);
    }

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (auto& s : channel)
                s = cab[ch].processSample (s);

        benchmark::DoNotOptimize (channel.data());
    }

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_CabinetPerSample)->Arg (128)->ArgName ("taps");

void BM_EQ (benchmark::State& state)
{
    EQ3_XFade eq[2];

    for (auto& e : eq)
        e.startFade (5.0f, -9.0f, 3.0f, kRate);

    const auto input = makeInput (kFrames);
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                output[(size_t) (2 * i + ch)] = eq[ch].process (input[(size_t) (2 * i + ch)]);

        benchmark::DoNotOptimize (output.data());
    }

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_EQ);

//==============================================================================
/** SarvokDistortion::process for one factory program; the arguments are its
    index and the target. */
void BM_DriveChain (benchmark::State& state)
{
    if (! useTarget (state, state.range (1)))
        return;

    SarvokDistortion d;
    const ParameterSnapshot p = kFactoryPrograms[state.range (0)].values;
    d.setParameters (p);
    d.prepare ({ .sampleRate = kRate, .numChannels = 2 });

    const auto input = makeInput (kFrames);
    std::vector<float> block (input.size());

    for (auto _ : state)
    {
        block = input;
        d.setParameters (p);
        d.process (block.data(), kFrames);
        benchmark::DoNotOptimize (block.data());
    }

    simd::resetActiveTarget();
    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_DriveChain)->ArgsProduct ({ benchmark::CreateDenseRange (0, 9, 1), kTargets })->ArgNames ({ "program", "target" });

/** Blocks of the test input through a chain set to p, as the processor feeds it. */
void runChain (benchmark::State& state, const ParameterSnapshot& p)
{
    SarvokChain chain;
    chain.prepare ({ .sampleRate = kRate, .maximumBlockSize = kFrames, .numChannels = 2 });
    chain.setInitialParameters (p);

    const auto input = makeInput (kFrames);
    std::vector<float> left ((size_t) kFrames), right ((size_t) kFrames);

    for (auto _ : state)
    {
        for (size_t i = 0; i < (size_t) kFrames; ++i)
        {
            left[i] = input[2 * i];
            right[i] = input[2 * i + 1];
        }

        chain.setParameters (p);
        chain.process (left.data(), right.data(), kFrames);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
}

/** The whole chain, drive to reverb, as the processor runs it, without the plug-in
    framework: one factory program per argument, the reverb at 0.3 wet. */
void BM_WholeChain (benchmark::State& state)
{
    auto p = kFactoryPrograms[state.range (0)].values;
    p.wet = 0.3f;

    runChain (state, p);

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_WholeChain)->DenseRange (0, 9)->ArgName ("program");

/** The chain per factory program exactly as the program sets it (its own reverb), on the
    target given as the second argument: what the processor benchmark measures, without
    the plug-in framework. */
void BM_ProgramChain (benchmark::State& state)
{
    if (! useTarget (state, state.range (1)))
        return;

    const auto p = kFactoryPrograms[state.range (0)].values;
    runChain (state, p);

    simd::resetActiveTarget();
    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_ProgramChain)->ArgsProduct ({ benchmark::CreateDenseRange (0, 9, 1), kTargets })->ArgNames ({ "program", "target" });
} // namespace
