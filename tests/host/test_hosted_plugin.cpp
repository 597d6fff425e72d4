// The built bundles loaded through the framework's LV2 and VST3 hosting, as a DAW loads them:
// what a host lists, what it plays, what it saves and restores, and the editor.

#include "HostedPlugin.h"

#include "../BareXServer.h"

#include "FactoryPrograms.h"
#include "SarvokReverb.h"

namespace hosted
{
namespace
{
const std::pair<const char*, juce::StringArray> choiceParameters[] = {
    { "Curve", { "SoftTanh", "SoftAtan", "HighGain", "HigherGain", "Fold", "Fuzz" } },
    { "Cab IR", { "None", "Mesa-ish 4x12 (mono)", "Mesa 212 V30 Mix (mono)", "Thrash V30 (mono)", "Death Metal V30 SM7B (mono)" } },
    { "Post-clip Mode", { "None", "Soft", "Hard" } },
    { "Oversampling", { "Off", "On" } },
    { "Enable Cab Sim", { "Off", "On" } },
};

bool isChoice (const juce::String& name)
{
    for (const auto& choice : choiceParameters)
        if (name == choice.first)
            return true;
    return false;
}

float normalised (const ExpectedParameter& e, float plain)
{
    return (plain - e.start) / (e.end - e.start);
}

const ExpectedParameter& expectedNamed (const juce::String& name)
{
    for (const auto& e : expectedParameters)
        if (name == e.name)
            return e;
    throw std::invalid_argument (name.toStdString());
}
} // namespace

TEST_P (HostedPlugin, IsFoundWithItsIdentity)
{
    EXPECT_EQ (description->name, "SarvokFX");
    EXPECT_EQ (description->pluginFormatName, GetParam()->name);
    EXPECT_EQ (description->manufacturerName, "Sarvok Audio");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
}

TEST_P (HostedPlugin, ListsTheTwentyFourParametersWithNamesRangesDefaultsAndTexts)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    instance->prepareToPlay (48000.0, 512);
    runBlocks (*instance);
    const bool isLV2 = std::string (GetParam()->name) == "LV2";

    const auto parameters = byName (*instance);
    ASSERT_EQ (parameters.size(), 24u);

    for (const auto& e : expectedParameters)
    {
        SCOPED_TRACE (e.name);
        ASSERT_EQ (parameters.count (e.name), 1u);
        auto* parameter = parameters.at (e.name);

        // Hosts exchange normalised values; the default must sit where the plain default is.
        EXPECT_NEAR (parameter->getDefaultValue(), normalised (e, e.defaultValue), 1e-4f);
        // A new instance is on program 0, which differs from the defaults only in its Decay.
        // The LV2 host shows the bundle's declared default until the plug-in changes a value.
        const bool isDecay = juce::String (e.name) == "Decay";
        if (! (isLV2 && isDecay))
            EXPECT_NEAR (parameter->getValue(), normalised (e, isDecay ? 2.0f : e.defaultValue), 1e-4f);

        // The texts a host shows at both ends of the range are the plain values there.
        if (! isChoice (e.name))
        {
            const auto tolerance = 1e-3f * (e.end - e.start);
            EXPECT_NEAR (parameter->getText (0.0f, 100).getFloatValue(), e.start, tolerance);
            EXPECT_NEAR (parameter->getText (1.0f, 100).getFloatValue(), e.end, tolerance);
            EXPECT_NEAR (parameter->getText (normalised (e, e.defaultValue), 100).getFloatValue(), e.defaultValue, tolerance);
        }
    }
}

TEST_P (HostedPlugin, ChoicesAreShownAndChosenByName)
{
    // A host shows each choice's name and sends its value back: picking "Hard" must select Hard.
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    runBlocks (*instance);

    const auto parameters = byName (*instance);
    for (const auto& [name, labels] : choiceParameters)
    {
        auto* parameter = parameters.at (name);
        for (int index = 0; index < labels.size(); ++index)
        {
            const auto value = (float) index / (float) (labels.size() - 1);
            EXPECT_EQ (parameter->getText (value, 100), labels[index]) << name;
            EXPECT_NEAR (parameter->getValueForText (labels[index]), value, 1e-6f) << name << " " << labels[index];
        }
    }

    // The plug-in itself receives the choice: its saved state holds index 2 for "Hard".
    auto* postClip = parameters.at ("Post-clip Mode");
    postClip->setValueNotifyingHost (postClip->getValueForText ("Hard"));
    runBlocks (*instance);
    const auto state = pluginStateOf (*instance);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (savedValue (*state, "post-clip mode"), 2.0);
}

TEST_P (HostedPlugin, StateMovesBetweenTwoHostedInstances)
{
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const auto source = byName (*first);
    const auto target = byName (*second);

    // Non-default values on a float, a choice, a switch and an integer parameter.
    const std::pair<const char*, float> edits[] = {
        { "Drive", 0.25f }, { "Curve", 0.8f }, { "Enable Cab Sim", 0.0f }, { "Soft Cascade Stages", 1.0f }, { "Stereo Width", 0.5f }
    };
    first->prepareToPlay (48000.0, 512);
    second->prepareToPlay (48000.0, 512);
    runBlocks (*first);
    runBlocks (*second);

    for (const auto& [name, value] : edits)
        source.at (name)->setValueNotifyingHost (value);
    runBlocks (*first);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runBlocks (*second);

    for (const auto& [name, value] : edits)
        EXPECT_NEAR (target.at (name)->getValue(), value, 1e-6f) << name;

    // Every value the plug-in holds, not only what the host shows, arrived.
    const auto sent = pluginStateOf (*first);
    const auto received = pluginStateOf (*second);
    ASSERT_NE (sent, nullptr);
    ASSERT_NE (received, nullptr);
    EXPECT_EQ (sent->getNumChildElements(), 24);
    for (auto* child : sent->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        EXPECT_EQ (savedValue (*received, id.toRawUTF8()), child->getDoubleAttribute ("value")) << id;
    }
}

/** A reloaded session must sound as saved. Hosts write their program parameter back after
    restoring a state (the program it was on, or the preset last chosen), and a fresh
    instance is prepared after the restore; neither may bring a program's values back. */
TEST_P (HostedPlugin, ReloadedSessionKeepsItsValuesWhenTheHostWritesTheProgramBack)
{
    for (const char* programName : { "Very Metal", "Weylandist" })
    {
        SCOPED_TRACE (programName);
        auto session = load();
        ASSERT_NE (session, nullptr);
        session->prepareToPlay (48000.0, 512);
        runBlocks (*session);
        const auto program = hostProgramIndex (*session, programName);
        ASSERT_GE (program, 0);
        session->setCurrentProgram (program);
        runBlocks (*session);

        auto parameters = byName (*session);
        parameters.at ("Output Gain")->setValueNotifyingHost (normalised (expectedNamed ("Output Gain"), 0.2f));
        parameters.at ("Decay")->setValueNotifyingHost (normalised (expectedNamed ("Decay"), 10.05f));
        runBlocks (*session);

        juce::MemoryBlock saved;
        session->getStateInformation (saved);
        const auto savedValues = pluginStateOf (*session);
        ASSERT_NE (savedValues, nullptr);
        ASSERT_FLOAT_EQ ((float) savedValue (*savedValues, "out gain"), 0.2f);
        ASSERT_FLOAT_EQ ((float) savedValue (*savedValues, "decay"), 10.05f);

      // Reload: restore into a fresh instance, prepared before (as Ardour does) or after the
      // restore, and (VST3) write the program back; the LV2 format has no program parameter.
      for (const bool prepareFirst : { false, true })
      {
        SCOPED_TRACE (prepareFirst ? "prepared, then restored" : "restored, then prepared");
        auto reloaded = load();
        ASSERT_NE (reloaded, nullptr);
        if (prepareFirst)
        {
            reloaded->prepareToPlay (48000.0, 512);
            runBlocks (*reloaded);
        }
        reloaded->setStateInformation (saved.getData(), (int) saved.getSize());
        if (! prepareFirst)
            reloaded->prepareToPlay (48000.0, 512);
        runBlocks (*reloaded);
        if (std::string (GetParam()->name) == "VST3")
        {
            EXPECT_EQ (reloaded->getCurrentProgram(), program) << "the host shows the program the session was on";
            reloaded->setCurrentProgram (program);
            runBlocks (*reloaded);
        }

        const auto restored = byName (*reloaded);
        EXPECT_NEAR (restored.at ("Output Gain")->getValue(), normalised (expectedNamed ("Output Gain"), 0.2f), 1e-6f);
        EXPECT_NEAR (restored.at ("Decay")->getValue(), normalised (expectedNamed ("Decay"), 10.05f), 1e-6f);

        // Saved again, the session holds the same values.
        const auto savedAgain = pluginStateOf (*reloaded);
        ASSERT_NE (savedAgain, nullptr);
        for (auto* child : savedValues->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");
            EXPECT_EQ (savedValue (*savedAgain, id.toRawUTF8()), child->getDoubleAttribute ("value")) << id;
        }

        // A program the player picks afterwards still loads.
        reloaded->setCurrentProgram (hostProgramIndex (*reloaded, "Clean Finger"));
        runBlocks (*reloaded);
        const auto afterPick = pluginStateOf (*reloaded);
        ASSERT_NE (afterPick, nullptr);
        EXPECT_NE ((float) savedValue (*afterPick, "decay"), 10.05f);
      }
    }
}

TEST_P (HostedPlugin, AudioEqualsTheProcessorsOwnOutput)
{
    const auto input = testSignal (48000 * 2);

    // Programs with and without oversampling, reverb and each post-clip, at host block sizes
    // from small to large, one not a power of two.
    const std::pair<int, int> cases[] = { { 0, 512 }, { 4, 64 }, { 5, 333 }, { 6, 1024 }, { 8, 128 } };

    for (const auto& [program, blockSize] : cases)
    {
        SCOPED_TRACE ("program " + std::to_string (program) + ", blocks of " + std::to_string (blockSize));
        const auto expected = processorOutput (input, program, blockSize);
        ASSERT_EQ (expected.getNumSamples(), input.getNumSamples());

        auto instance = load();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, blockSize);
        const auto hostIndex = hostProgramIndex (*instance, programNames[program]);
        ASSERT_GE (hostIndex, 0) << programNames[program];
        instance->setCurrentProgram (hostIndex);

        juce::AudioBuffer<float> hosted (input);
        juce::MidiBuffer midi;
        for (int start = 0; start < hosted.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (hosted.getArrayOfWritePointers(), 2, start,
                                            std::min (blockSize, hosted.getNumSamples() - start));
            instance->processBlock (block, midi);
        }

        EXPECT_EQ (firstDifference (hosted, expected), -1);
        EXPECT_GT (hosted.getMagnitude (0, hosted.getNumSamples()), 0.01f);
    }
}

/** A mono track. The VST3 takes mono in with mono or stereo out and runs the signal through
    both sides of the chain: stereo out is what the renderer gives for a mono file (played
    into both channels), mono out their average. The LV2 bundle declares two inputs and two
    outputs, so JUCE's LV2 host offers no mono layout; a mono track reaches it in both
    inputs, as Ardour feeds it, with the same result. */
TEST_P (HostedPlugin, MonoTracksAreProcessedThroughBothSides)
{
    const auto stereoSignal = testSignal (48000);
    juce::AudioBuffer<float> mono (1, stereoSignal.getNumSamples());
    mono.copyFrom (0, 0, stereoSignal, 0, 0, stereoSignal.getNumSamples());
    juce::AudioBuffer<float> both (2, mono.getNumSamples());
    both.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    both.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    const auto expected = processorOutput (both, 6, 512); // Blackhandist: drive, cabinet and reverb
    ASSERT_EQ (expected.getNumSamples(), mono.getNumSamples());

    const auto play = [this] (const juce::AudioBuffer<float>& input, const juce::AudioChannelSet& in,
                              const juce::AudioChannelSet& out, juce::AudioBuffer<float>& output)
    {
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        const bool isLV2 = std::string (GetParam()->name) == "LV2";
        ASSERT_EQ (instance->setBusesLayout (layout), ! isLV2 || in == juce::AudioChannelSet::stereo());
        instance->prepareToPlay (48000.0, 512);
        instance->setCurrentProgram (hostProgramIndex (*instance, "Blackhandist"));

        output.setSize (std::max (in.size(), out.size()), input.getNumSamples());
        output.clear();
        for (int ch = 0; ch < in.size(); ++ch)
            output.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                            std::min (512, output.getNumSamples() - start));
            instance->processBlock (block, midi);
        }
    };

    juce::AudioBuffer<float> output;
    if (std::string (GetParam()->name) == "LV2")
    {
        play (both, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), output);
        EXPECT_EQ (firstDifference (output, expected), -1);
        return;
    }

    play (mono, juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), output);
    EXPECT_EQ (firstDifference (output, expected), -1) << "mono in, stereo out";

    play (mono, juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), output);
    ASSERT_EQ (output.getNumChannels(), 1);
    int firstWrong = -1;
    for (int i = 0; i < output.getNumSamples() && firstWrong < 0; ++i)
        if (output.getSample (0, i) != 0.5f * (expected.getSample (0, i) + expected.getSample (1, i)))
            firstWrong = i;
    EXPECT_EQ (firstWrong, -1) << "mono in, mono out: the average of both sides";
    EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.01f);
}

/** The VST3 tells the host how long the reverb rings on for the settings in force; a dry
    program has none. (LV2 has no tail property: JUCE's LV2 host reports none for any plug-in.) */
TEST_P (HostedPlugin, Vst3ReportsTheReverbTailOfTheCurrentProgram)
{
    if (std::string (GetParam()->name) != "VST3")
        GTEST_SKIP() << "the LV2 format has no tail";

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    for (const int program : { 6, 0, 5 })
    {
        instance->setCurrentProgram (hostProgramIndex (*instance, programNames[program]));
        runBlocks (*instance);
        const auto expected = SarvokReverb::tailSeconds (kFactoryPrograms[(size_t) program].values, 48000.0);
        EXPECT_NEAR (instance->getTailLengthSeconds(), expected, 1.0 / 48000.0) << programNames[program];
    }
}

TEST_P (HostedPlugin, ProgramsAreListedAndSelectedByName)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getNumPrograms(), 10);
    juce::StringArray listed;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        listed.add (instance->getProgramName (i));
    listed.sort (false);
    juce::StringArray expectedNames (programNames, 10);
    expectedNames.sort (false);
    EXPECT_EQ (listed, expectedNames);

    instance->prepareToPlay (48000.0, 512);
    runBlocks (*instance);
    instance->setCurrentProgram (hostProgramIndex (*instance, "Shaitanist"));
    runBlocks (*instance);

    // The LV2 host's controls follow the program with the next block. A program the VST3 host
    // chose is not announced back (it would reach the host later, from the plug-in's own
    // message thread); the plug-in sends the new values with the audio, which hosts such as
    // Ardour read, while JUCE's VST3 host forwards them to the controller without showing them.
    if (std::string (GetParam()->name) == "LV2")
    {
        const auto parameters = byName (*instance);
        const auto textOf = [&parameters] (const char* name) { return parameters.at (name)->getText (parameters.at (name)->getValue(), 100); };
        EXPECT_EQ (textOf ("Oversampling"), "Off");
        EXPECT_EQ (textOf ("Post-clip Mode"), "Hard");
        EXPECT_EQ (textOf ("Curve"), "Fold");
        EXPECT_NEAR (textOf ("Size").getFloatValue(), 2.0f, 1e-3f);
    }
    EXPECT_EQ (instance->getProgramName (instance->getCurrentProgram()), "Shaitanist");

    // And so does the plug-in itself.
    const auto state = pluginStateOf (*instance);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (savedValue (*state, "oversampling enabled"), 0.0);
    EXPECT_EQ (savedValue (*state, "post-clip mode"), 2.0);
    EXPECT_EQ (savedValue (*state, "curve"), 4.0);
    EXPECT_EQ (savedValue (*state, "size"), 2.0);
    EXPECT_EQ (state->getIntAttribute ("program", -1), 5) << "the state names the program its values came from";
}

TEST_P (HostedPlugin, EditorOpensAndClosesThroughTheHost)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    tolerateXErrorsWithoutWindowManager();

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        EXPECT_GE (editor->getWidth(), 500);
        EXPECT_GE (editor->getHeight(), 500);
        editor->removeFromDesktop();
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (&lv2(), &vst3()), formatName);
} // namespace hosted
