// The whole processor, as a host drives it: stereo at 48 kHz in blocks of 256 frames,
// once per factory program. Reports "ns_per_frame" and "x_realtime" (how many times
// faster than real time one core runs it).

#include "PluginProcessor.h"
#include "TestSignal.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kFrames = 256;
constexpr double kRate = 48000.0;

/** Block blockIndex of the shared guitar-like test signal, loud enough to keep the gate open. */
void fillInput (juce::AudioBuffer<float>& buffer, const std::vector<float>& signal, int blockIndex)
{
    for (int i = 0; i < kFrames; ++i)
    {
        const auto frame = (size_t) (blockIndex * kFrames + i);
        buffer.setSample (0, i, signal[2 * frame]);
        buffer.setSample (1, i, signal[2 * frame + 1]);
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
    const auto signal = guitarLikeInterleaved (numInputs * kFrames, 0.3f);
    std::vector<juce::AudioBuffer<float>> inputs;
    for (int b = 0; b < numInputs; ++b)
    {
        inputs.emplace_back (2, kFrames);
        fillInput (inputs.back(), signal, b);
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
