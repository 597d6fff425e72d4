// The whole processor, as a host drives it: stereo at 48 kHz in blocks of 256 frames,
// once per factory program. Reports "ns_per_frame" and "x_realtime" (how many times
// faster than real time one core runs it). A second benchmark runs 64-frame blocks and
// reports the slowest block against its real-time budget.

#include "PluginProcessor.h"
#include "TestSignal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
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
/** CPU time of the calling thread in ns: unlike the wall clock, it does not count the
    time the thread was preempted by other work on the machine. */
double threadCpuNs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e9 + (double) t.tv_nsec;
}

/** Ten seconds of 64-frame blocks per iteration, with a program change every two seconds
    (the block after it recomputes the EQ and reloads the cabinet); the argument is the
    program played between the changes. Reports the slowest block as a percentage of the
    block's real-time budget (64 frames at 48 kHz: 1333 us), by wall clock and by the
    thread's CPU time, the slowest of the blocks that apply a program change, and the
    median block. */
void processorWorstBlock64 (benchmark::State& state)
{
    constexpr int blockFrames = 64;
    constexpr int numBlocks = (int) (10.0 * kRate) / blockFrames;
    constexpr int changeEvery = (int) (2.0 * kRate) / blockFrames;
    constexpr double budgetNs = 1.0e9 * blockFrames / kRate;
    const auto program = (int) state.range (0);
    juce::ScopedJuceInitialiser_GUI juce;

    SarvokFXAudioProcessor processor;
    processor.setCurrentProgram (program);
    processor.prepareToPlay (kRate, blockFrames);

    const auto signal = guitarLikeInterleaved (numBlocks * blockFrames, 0.3f);
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;
    std::vector<double> wall ((size_t) numBlocks), cpu ((size_t) numBlocks);
    double worstWall = 0.0, worstCpu = 0.0, worstAfterChange = 0.0, median = 0.0;

    for (auto _ : state)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            if (b % changeEvery == changeEvery - 1)
                processor.setCurrentProgram ((b / changeEvery) % 2 == 0 ? (program + 1) % 10 : program);

            for (int i = 0; i < blockFrames; ++i)
            {
                const auto frame = (size_t) (b * blockFrames + i);
                buffer.setSample (0, i, signal[2 * frame]);
                buffer.setSample (1, i, signal[2 * frame + 1]);
            }

            const auto cpuStart = threadCpuNs();
            const auto wallStart = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            wall[(size_t) b] = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - wallStart).count();
            cpu[(size_t) b] = threadCpuNs() - cpuStart;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        worstWall = std::max (worstWall, *std::max_element (wall.begin(), wall.end()));
        worstCpu = std::max (worstCpu, *std::max_element (cpu.begin(), cpu.end()));

        for (int b = changeEvery - 1; b < numBlocks; b += changeEvery)
            worstAfterChange = std::max (worstAfterChange, cpu[(size_t) b]);

        std::nth_element (cpu.begin(), cpu.begin() + numBlocks / 2, cpu.end());
        median = cpu[(size_t) numBlocks / 2];
    }

    state.SetLabel (processor.getProgramName (program).toStdString());
    state.counters["worst_wall_pct"] = 100.0 * worstWall / budgetNs;
    state.counters["worst_cpu_pct"] = 100.0 * worstCpu / budgetNs;
    state.counters["median_cpu_pct"] = 100.0 * median / budgetNs;
    state.counters["program_change_cpu_pct"] = 100.0 * worstAfterChange / budgetNs;
}
} // namespace

BENCHMARK (processorPerProgram)->DenseRange (0, 9)->Unit (benchmark::kMicrosecond);
BENCHMARK (processorWorstBlock64)->DenseRange (0, 9)->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK_MAIN();
