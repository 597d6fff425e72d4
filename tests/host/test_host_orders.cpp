// Hosts call the plug-in in orders of their own: parameter writes of any number, program
// changes, automation and the editor, then a saved state, and they read every value back at
// once; they may delete an instance while it still has news for them. Several seeded orders
// in both formats.

#include "HostedPlugin.h"

#include "../BareXServer.h"

#include <atomic>

namespace hosted
{
namespace
{
/** The IDs of expectedParameters, in the same order. */
const char* const parameterIds[24] = { "curve", "cab_ir", "drive", "threshold", "enable cab sim", "colour amount",
                                       "eqlow", "eqmid", "eqhigh", "cascade stages", "tanh mode", "mix", "out gain",
                                       "gate", "post-clip mode", "oversampling enabled", "wet", "decay", "damp",
                                       "diffusion", "size", "width", "modAmount", "modRate" };

bool isLV2 (const Format* format) { return std::string (format->name) == "LV2"; }

class HostOrders : public HostedPlugin
{
};

/** Counts the calls a host-side parameter gets from the host, whichever thread makes them. */
struct CallCounter : public juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++calls; }
    void parameterGestureChanged (int, bool) override {}
    std::atomic<int> calls { 0 };
};

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Something a host does to a running instance, chosen by the seed. */
void randomHostStep (juce::AudioPluginInstance& instance, juce::Random& random, bool withEditor)
{
    const auto parameters = byName (instance);
    auto* parameter = std::next (parameters.begin(), random.nextInt ((int) parameters.size()))->second;

    switch (random.nextInt (withEditor ? 6 : 5))
    {
        case 0: // any number a host may send, discrete parameters included
            parameter->setValueNotifyingHost (random.nextFloat());
            break;

        case 1: // an automation lane: a gesture with a few values
            parameter->beginChangeGesture();
            for (int i = 0; i < 3; ++i)
                parameter->setValueNotifyingHost (random.nextFloat());
            parameter->endChangeGesture();
            break;

        case 2: // the host's program menu
            instance.setCurrentProgram (random.nextInt (instance.getNumPrograms()));
            break;

        case 3:
            runBlocks (instance, 1 + random.nextInt (3));
            break;

        case 4:
            pump (random.nextInt (30));
            break;

        case 5:
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
            if (editor != nullptr)
            {
                editor->addToDesktop (0);
                editor->setVisible (true);
                pump (random.nextInt (50));
                editor->removeFromDesktop();
            }
            break;
        }
    }
}
} // namespace

TEST_P (HostOrders, StateSetAfterAnyOrderOfHostCallsReadsBackAsSaved)
{
    // Not the LV2 window: JUCE's LV2 hosting crashes (a message to a freed object) in about
    // half the runs where its window of an LV2 plug-in opens and closes between blocks, with
    // the framework's generic editor as with ours, so the crash is not the plug-in's.
    const bool withEditor = hasDisplay() && ! isLV2 (GetParam());
    if (withEditor)
        tolerateXErrorsWithoutWindowManager();

    for (const int seed : { 1, 2, 3, 19, 4711 })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        juce::Random random (seed);

        // The session to restore: a program, then values of any kind.
        auto source = load();
        ASSERT_NE (source, nullptr);
        source->prepareToPlay (48000.0, 512);
        source->setCurrentProgram (random.nextInt (source->getNumPrograms()));
        runBlocks (*source);
        for (int i = 0; i < 12; ++i)
        {
            const auto parameters = byName (*source);
            std::next (parameters.begin(), random.nextInt ((int) parameters.size()))->second->setValueNotifyingHost (random.nextFloat());
        }
        runBlocks (*source);
        juce::MemoryBlock saved;
        source->getStateInformation (saved);
        const auto savedValues = pluginStateOf (*source);
        ASSERT_NE (savedValues, nullptr);
        source.reset();

        auto target = load();
        ASSERT_NE (target, nullptr);
        target->prepareToPlay (48000.0, 512);
        for (int step = 0; step < 40; ++step)
            randomHostStep (*target, random, withEditor);

        // JUCE's LV2 host sends the writes it still holds with the next block, which would be
        // after the restore and undo it: a block delivers them first, as a playing host does.
        if (isLV2 (GetParam()))
            runBlocks (*target, 1);

        target->setStateInformation (saved.getData(), (int) saved.getSize());

        // The framework's LV2 host learns a plug-in's values only from what it sends while
        // running a block (see README, Hosts): one block, no message loop.
        if (isLV2 (GetParam()))
            runBlocks (*target, 1);

        const auto parameters = byName (*target);
        for (int i = 0; i < 24; ++i)
        {
            const auto& e = expectedParameters[i];
            const auto plain = (float) savedValue (*savedValues, parameterIds[i]);
            EXPECT_NEAR (parameters.at (e.name)->getValue(), (plain - e.start) / (e.end - e.start), 1e-6f)
                << e.name << " (saved " << plain << ")";
        }

        const auto restored = pluginStateOf (*target);
        ASSERT_NE (restored, nullptr);
        for (const auto* id : parameterIds)
            EXPECT_EQ (savedValue (*restored, id), savedValue (*savedValues, id)) << id;
    }
}

TEST_P (HostOrders, ProgramTheHostChoseIsNotAnnouncedBack)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    runBlocks (*instance);

    // No program writes "Enable Cab Sim": a call on it after a program change can only be the
    // host re-reading every value because the plug-in said its values had changed.
    CallCounter counter;
    auto* untouched = byName (*instance).at ("Enable Cab Sim");
    untouched->addListener (&counter);

    for (const char* name : { "Shaitanist", "Deep Bone", "Very Metal" })
    {
        instance->setCurrentProgram (hostProgramIndex (*instance, name));
        runBlocks (*instance);
        pump (200);
    }
    EXPECT_EQ (counter.calls.load(), 0);
    untouched->removeListener (&counter);

    // The plug-in holds the last program's values all the same.
    const auto state = pluginStateOf (*instance);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (savedValue (*state, "curve"), 2.0);
    EXPECT_EQ (savedValue (*state, "cab_ir"), 4.0);
    EXPECT_EQ (state->getIntAttribute ("program", -1), 0);
}

TEST_P (HostOrders, InstancesDeletedWithChangesInFlight)
{
    // Program changes, writes and a block, then the instance goes at once: nothing the
    // plug-in had still to say may reach the host afterwards (a crash, if it did).
    for (const int seed : { 1, 3, 5 })
    {
        juce::Random random (seed);
        for (int round = 0; round < 12; ++round)
        {
            auto instance = load();
            ASSERT_NE (instance, nullptr);
            instance->prepareToPlay (48000.0, 512);
            const auto parameters = byName (*instance);
            for (int i = 0; i < 8; ++i)
            {
                instance->setCurrentProgram (random.nextInt (instance->getNumPrograms()));
                std::next (parameters.begin(), random.nextInt ((int) parameters.size()))->second->setValueNotifyingHost (random.nextFloat());
                if (random.nextBool())
                    pump (random.nextInt (15));
            }
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            buffer.clear();
            instance->processBlock (buffer, midi);
        }
        pump (200);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostOrders, ::testing::Values (&lv2(), &vst3()), formatName);
} // namespace hosted
