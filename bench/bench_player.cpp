// What the player's window costs the audio thread: the meters and the gate light every
// block, and the tuner's hand-over while it is open; and, off the audio thread, one pitch
// analysis as the window's timer makes it. Stereo at 48 kHz in blocks of 256 frames.

#include "NoiseGate.h"
#include "PitchDetector.h"
#include "PlayerMeters.h"
#include "SampleRing.h"
#include "SyntheticPluck.h"
#include "TestSignal.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kFrames = 256;

void setNsPerFrame (benchmark::State& state, int framesPerIteration)
{
    state.counters["ns_per_frame"] = benchmark::Counter ((double) framesPerIteration * 1.0e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
}

struct Planar
{
    std::vector<float> left, right;

    explicit Planar (uint32_t seed)
    {
        const auto frames = guitarLikeInterleaved (kFrames, 0.4f, seed);
        for (int i = 0; i < kFrames; ++i)
        {
            left.push_back (frames[(size_t) (2 * i)]);
            right.push_back (frames[(size_t) (2 * i + 1)]);
        }
    }
};

/** Input and output peaks of a block, the gate's state, and the publishing atomics. */
void BM_PlayerMeters (benchmark::State& state)
{
    const Planar input (1), output (2);
    PlayerMeters meters;
    NoiseGate gate;
    gate.prepare ({ .sampleRate = 48000.0f });

    for (auto _ : state)
    {
        const float in = PlayerMeters::blockPeak (input.left.data(), input.right.data(), kFrames);
        const float out = PlayerMeters::blockPeak (output.left.data(), output.right.data(), kFrames);
        meters.publish (in, out, PlayerMeters::gateStateOf (gate));
        benchmark::DoNotOptimize (meters);
    }

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_PlayerMeters);

/** The same with the tuner open: the input's mean into the ring as well. */
void BM_PlayerMetersAndTunerFeed (benchmark::State& state)
{
    const Planar input (1), output (2);
    PlayerMeters meters;
    SampleRing ring;
    NoiseGate gate;
    gate.prepare ({ .sampleRate = 48000.0f });

    for (auto _ : state)
    {
        const float in = PlayerMeters::blockPeak (input.left.data(), input.right.data(), kFrames);
        ring.push (input.left.data(), input.right.data(), kFrames);
        const float out = PlayerMeters::blockPeak (output.left.data(), output.right.data(), kFrames);
        meters.publish (in, out, PlayerMeters::gateStateOf (gate));
        benchmark::DoNotOptimize (meters);
    }

    setNsPerFrame (state, kFrames);
}
BENCHMARK (BM_PlayerMetersAndTunerFeed);

/** One analysis of the latest samples (on the window's timer, about 30 a second), for a
    low B and a high F: microseconds per call. */
void BM_TunerAnalysis (benchmark::State& state)
{
    PluckSpec spec;
    spec.frequencyHz = (double) state.range (0) / 100.0;
    const auto samples = makePluck (spec, 48000.0);
    PitchDetector detector;
    detector.prepare (48000.0);
    const int end = (int) (0.8 * 48000.0);
    const int count = detector.historySize();

    for (auto _ : state)
        benchmark::DoNotOptimize (detector.analyse (samples.data() + end - count, count));
}
BENCHMARK (BM_TunerAnalysis)->Arg (3087)->Arg (139691)->Unit (benchmark::kMicrosecond);
} // namespace
