// The whole processor, as a host drives it: stereo at 48 kHz in blocks of 256 frames,
// once per factory program. Reports "ns_per_frame" and "x_realtime" (how many times
// faster than real time one core runs it).

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int kFrames = 256;
constexpr double kRate = 48000.0;

/** A guitar-like signal loud enough to keep the gate open: a decaying pluck with noise. */
void fillInput (juce::AudioBuffer<float>& buffer, int blockIndex)
{
    juce::Random random (blockIndex);

    for (int i = 0; i < kFrames; ++i)
    {
        const auto t = (float) (blockIndex * kFrames + i);
        const auto pluck = 0.3f * std::sin (0.0458f * t) * std::exp (-0.00002f * std::fmod (t, 48000.0f));
        const auto noise = 0.02f * (random.nextFloat() - 0.5f);
        buffer.setSample (0, i, pluck + noise);
        buffer.setSample (1, i, 0.9f * pluck - noise);
    }
}

void processorPerProgram (benchmark::State& state)
{
    const auto program = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juce;

    SarvokFXAudioProcessor processor;
    processor.setCurrentProgram (program);
    processor.prepareToPlay (kRate, kFrames);

    // A few seconds of prepared input blocks, cycled so the signal stays realistic.
    constexpr int numInputs = 64;
    std::vector<juce::AudioBuffer<float>> inputs;
    for (int b = 0; b < numInputs; ++b)
    {
        inputs.emplace_back (2, kFrames);
        fillInput (inputs.back(), b);
    }

    juce::AudioBuffer<float> buffer (2, kFrames);
    juce::MidiBuffer midi;
    int block = 0;

    for (auto _ : state)
    {
        buffer.makeCopyOf (inputs[(size_t) (block++ % numInputs)], true);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel (processor.getProgramName (program).toStdString());
    state.counters["ns_per_frame"] = benchmark::Counter ((double) kFrames * 1.0e-9,
                                                         benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter ((double) kFrames / kRate,
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (processorPerProgram)->DenseRange (0, 9)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
