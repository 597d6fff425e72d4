// Cost of the reverb, stereo at 48 kHz in blocks of 256 frames. Reports "ns_per_frame":
// the time for one stereo frame (real time at 48 kHz allows 20833 ns per frame).
// With "wet" 0 the reverb returns at once; above it, every second frame is computed.

#include "SarvokReverb.h"
#include "SimdTarget.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr int kReverbFrames = 256;
constexpr float kReverbRate = 48000.0f;

std::vector<float> makeReverbInput()
{
    std::vector<float> v ((size_t) (2 * kReverbFrames));
    uint32_t seed = 4711;

    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = 0.5f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }

    return v;
}

/** state.range (0) is "wet" in thousandths, state.range (1) the instruction-set copy
    (0 baseline, 1 AVX2, 2 AVX-512). */
void BM_ReverbProcessInterleaved (benchmark::State& state)
{
    const auto target = (simd::Target) state.range (1);

    if (! simd::setActiveTarget (target))
    {
        state.SkipWithError ("this CPU does not run that target");
        return;
    }

    state.SetLabel (simd::targetName (target));
    const float wet = (float) state.range (0) * 0.001f;
    ParameterSnapshot settings;
    settings.wet = wet;

    SarvokReverb reverb;
    reverb.prepare ({ .sampleRate = kReverbRate });
    reverb.setInitialParameters (settings);

    const auto input = makeReverbInput();
    auto block = input;

    for (auto _ : state)
    {
        // the parameters are applied every block, as the processor does
        reverb.setParameters (settings);
        block = input;
        reverb.process (block.data(), kReverbFrames);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    simd::resetActiveTarget();

    state.counters["ns_per_frame"] = benchmark::Counter ((double) kReverbFrames * 1.0e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_ReverbProcessInterleaved)->ArgsProduct ({ { 0, 300, 1000 }, { 0, 1, 2 } })->ArgNames ({ "wet_x1000", "target" });
