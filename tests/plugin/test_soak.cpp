// Ten minutes of audio with random automation every block: every sample finite and
// bounded, and the time per block does not drift (no denormal build-up).

#include "TestHelpers.h"
#include "ParameterIDs.h"

#include <chrono>
#include <cmath>

namespace
{
/** Seconds for a fixed workload (program 0, a loud tone, 200 blocks), the best of three,
    so that the start and the end of the run are timed on the same work. */
double timeFixedWorkload (SarvokFXAudioProcessor& p, int blockSize)
{
    p.setCurrentProgram (0);
    setPlain (p, "enable cab sim", 1.0f); // the one switch no program sets
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double best = 1.0e9;

    for (int repeat = 0; repeat < 3; ++repeat)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int block = 0; block < 200; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = 0.4f * std::sin (0.0458f * (float) (block * blockSize + i));
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            p.processBlock (buffer, midi);
        }
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    return best;
}

TEST (Soak, TenMinutesOfRandomAutomation)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int totalBlocks = (int) (rate * 600.0) / blockSize;

    SarvokFXAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    juce::Random random (2026);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float largest = 0.0f;
    float phase = 0.0f;
    const auto timeAtStart = timeFixedWorkload (p, blockSize);

    for (int block = 0; block < totalBlocks; ++block)
    {
        // A few parameters move every block; now and then a program or silence.
        for (int k = 0; k < 3; ++k)
            p.apvts.getParameter (ParameterIDs::all[(size_t) random.nextInt (ParameterIDs::count)])
                ->setValueNotifyingHost (random.nextFloat());
        if (block % 2000 == 0)
            p.setCurrentProgram (random.nextInt (10));

        const bool silent = (block / 300) % 4 == 3;
        for (int i = 0; i < blockSize; ++i)
        {
            phase += 0.0458f;
            const auto x = silent ? 0.0f : 0.5f * std::sin (phase) + 0.05f * (random.nextFloat() - 0.5f);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, -x);
        }
        phase = std::fmod (phase, 6.2831855f);

        p.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto y = buffer.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (y)) << "block " << block;
                largest = std::max (largest, std::abs (y));
            }
    }

    const auto timeAtEnd = timeFixedWorkload (p, blockSize);
    std::cout << "[ figure ] largest output " << largest << ", time of the same work at the end / at the start "
              << timeAtEnd / timeAtStart << "\n";
    EXPECT_LT (largest, 1.0e4f);
    EXPECT_LT (timeAtEnd / timeAtStart, 1.5);
}
} // namespace
