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

//==============================================================================
void BM_OversamplerUpDown (benchmark::State& state)
{
    Oversample2xIIRChannel os[2];
    os[0].prepare (kRate);
    os[1].prepare (kRate);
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

/** One curve at the host rate, both channels, as the block loop runs it (settings
    taken once per block, tanh mode 0, 3 cascade stages, full drive); the argument is
    the curve index. */
void BM_Curve (benchmark::State& state)
{
    SarvokDistortion d;
    ParameterSnapshot p;
    p.curve = (int) state.range (0);
    p.drive = 1.0f;
    p.cascadeStages = 3;
    p.tanhMode = 0;
    d.setParameters (p);
    d.prepare (2, kRate);
    const auto settings = d.driveSettings (d.higherGainBoost());
    SarvokDistortion::DriveFilters filters[2] = { d.loadFilters (0), d.loadFilters (1) };
    const auto input = makeInput (kFrames);
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                output[(size_t) (2 * i + ch)] = SarvokDistortion::mainCurve<0> (8.0f * input[(size_t) (2 * i + ch)],
                                                                                settings.curve, settings, filters[ch]);

        benchmark::DoNotOptimize (output.data());
    }

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_Curve)->DenseRange (0, 5)->ArgName ("curve");

void BM_Colour (benchmark::State& state)
{
    SarvokDistortion d;
    d.setParameters (ParameterSnapshot {});
    d.prepare (2, kRate);
    const auto input = makeInput (kFrames);
    std::vector<float> output (input.size());

    for (auto _ : state)
    {
        for (int i = 0; i < kFrames; ++i)
            for (size_t ch = 0; ch < 2; ++ch)
                output[2 * (size_t) i + ch] = d.colourStage (input[2 * (size_t) i + ch], ch);

        benchmark::DoNotOptimize (output.data());
    }

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_Colour);

/** A built-in response with the given tap count (64 or 128). */
const CabIRData& builtInResponse (int taps)
{
    return taps == 64 ? MesaIsh_Data : Carcass_Celestion_Data;
}

/** The cabinet block method, both channels; the argument is the tap count. */
void BM_Cabinet (benchmark::State& state)
{
    const CabIRData& data = builtInResponse ((int) state.range (0));
    CabIR cab[2];
    std::vector<float> channel[2];

    for (int ch = 0; ch < 2; ++ch)
    {
        cab[ch].prepare();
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

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_Cabinet)->Arg (64)->Arg (128)->ArgName ("taps");

/** The per-sample cabinet, for comparison with the block method. */
void BM_CabinetPerSample (benchmark::State& state)
{
    const CabIRData& data = builtInResponse ((int) state.range (0));
    CabIR cab[2];
    std::vector<float> channel ((size_t) kFrames, 0.25f);

    for (auto& c : cab)
    {
        c.prepare();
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
/** SarvokDistortion::processInterleaved for one factory program; the argument is its index. */
void BM_DriveChain (benchmark::State& state)
{
    SarvokDistortion d;
    const ParameterSnapshot p = kFactoryPrograms[state.range (0)].values;
    d.setParameters (p);
    d.prepare (2, kRate);
    d.syncCabinet();

    const auto input = makeInput (kFrames);
    std::vector<float> block (input.size());

    for (auto _ : state)
    {
        block = input;
        d.setParameters (p);
        d.syncCabinet();
        d.processInterleaved (block.data(), kFrames);
        benchmark::DoNotOptimize (block.data());
    }

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_DriveChain)->DenseRange (0, 9)->ArgName ("program");

/** The whole chain, drive to reverb, as the processor runs it, without the plug-in
    framework: one factory program per argument, the reverb at 0.3 wet. */
void BM_WholeChain (benchmark::State& state)
{
    auto p = kFactoryPrograms[state.range (0)].values;
    p.wet = 0.3f;

    SarvokChain chain;
    chain.prepare (kRate, 2, kFrames);
    chain.setParameters (p, true);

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

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_WholeChain)->DenseRange (0, 9)->ArgName ("program");
} // namespace
