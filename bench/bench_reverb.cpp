// Cost of the reverb, stereo at 48 kHz in blocks of 256 frames. Reports "ns_per_frame":
// the time for one stereo frame (real time at 48 kHz allows 20833 ns per frame).
// With "wet" 0 the reverb returns at once; above it, every second frame is computed.

#include "SarvokReverb.h"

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

/** state.range (0) is "wet" in thousandths. */
void BM_ReverbProcessInterleaved (benchmark::State& state)
{
    const float wet = (float) state.range (0) * 0.001f;
    ParameterSnapshot settings;
    settings.wet = wet;

    SarvokReverb reverb;
    reverb.prepare (kReverbRate);
    reverb.setParameters (settings, true);

    const auto input = makeReverbInput();
    auto block = input;

    for (auto _ : state)
    {
        // the parameters are applied every block, as the processor does
        reverb.setParameters (settings, false);
        block = input;
        reverb.processInterleaved (block.data(), kReverbFrames);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    state.counters["ns_per_frame"] = benchmark::Counter ((double) kReverbFrames * 1.0e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_ReverbProcessInterleaved)->ArgName ("wet_x1000")->Arg (0)->Arg (300)->Arg (1000);
