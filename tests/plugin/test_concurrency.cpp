// A message thread that keeps changing parameters, selecting programs, saving and
// restoring state and opening and closing the editor, while an audio thread processes.
// Run under ThreadSanitizer in CI; here it also checks that the output stays finite.

#include "TestHelpers.h"
#include "ParameterIDs.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
TEST (Concurrency, MessageThreadChangesWhileAudioThreadRenders)
{
    SarvokFXAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> allFinite { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (11);

        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));

            processor.processBlock (buffer, midi);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        allFinite = false;

            ++blocks;
        }
    });

    juce::Random random (5);
    const auto saved = saveState (processor);

    for (int round = 0; round < 60; ++round)
    {
        for (auto* id : ParameterIDs::all)
            processor.apvts.getParameter (id)->setValueNotifyingHost (random.nextFloat());

        processor.setCurrentProgram (round % 10);
        juce::ignoreUnused (processor.getCurrentProgram());

        const auto block = saveState (processor);
        restoreState (processor, round % 3 == 0 ? saved : block);

        if (round % 4 == 0)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            editor->setSize (600, 800);
        }
    }

    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (allFinite.load());
}
} // namespace
