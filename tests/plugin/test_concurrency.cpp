// A message thread that keeps changing parameters, selecting programs, saving and
// restoring state, opening and closing the editor and its tuner and reading the meters,
// while an audio thread processes.
// Run under ThreadSanitizer in CI; here it also checks that the output stays finite.

#include "TestHelpers.h"
#include "ParameterIDs.h"
#include "PluginEditor.h"

#include <atomic>
#include <chrono>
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

        // The window's side of the meters and the tuner: peaks and clip flags taken, the
        // tuner opened and closed, its samples copied and analysed, the mute switched.
        processor.setTunerOpen (round % 2 == 0);
        processor.setMuteWhileTuning (round % 3 == 0);
        processor.setTunerReference (430.0 + round % 21);
        processor.playerMeters().takeInputPeak();
        processor.playerMeters().takeOutputPeak();
        processor.playerMeters().clearOutputClip();

        if (round % 4 == 0)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            editor->setSize (600, 800);

            if (auto* window = dynamic_cast<SarvokFXAudioProcessorEditor*> (editor.get()))
            {
                window->showTuner (true);
                for (int tick = 0; tick < 3; ++tick)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    window->refreshLive (0.02f);
                }
            }
        }
    }

    running = false;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (allFinite.load());
}
} // namespace
