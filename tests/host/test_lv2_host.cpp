// Loads the built LV2 bundle through JUCE's LV2 hosting, as a DAW would, and checks what
// a host sees: the parameters, their defaults and a state round trip between instances.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "../BareXServer.h"

#include <map>

namespace
{
struct HostedParameter
{
    const char* name;
    float start, end, defaultValue;
};

// What a host must list, in the processor's order.
const HostedParameter expected[] = {
    { "Curve", 0, 5, 2 },
    { "Cab IR", 0, 4, 4 },
    { "Drive", 0, 1, 1 },
    { "Fold Threshold", -60, 0, -35 },
    { "Enable Cab Sim", 0, 1, 1 },
    { "Colour Amount", -1, 1, -0.624f },
    { "EQ Low", -1, 1, -0.128f },
    { "EQ Mid", -1, 1, -0.522f },
    { "EQ High", -1, 1, -0.117f },
    { "Soft Cascade Stages", 1, 4, 3 },
    { "Tanh Mode", 0, 3, 0 },
    { "Mix", 0, 1, 1 },
    { "Output Gain", 0, 2, 0.691f },
    { "Gate Threshold dB", -120, -20, -70.4f },
    { "Post-clip Mode", 0, 2, 1 },
    { "Oversampling", 0, 1, 1 },
    { "Wet", 0, 1, 0 },
    { "Decay", 0.1f, 20, 3 },
    { "Damping", 0, 1, 0.5f },
    { "Diffusion", 0, 1, 0.7f },
    { "Size", 0.5f, 2, 1.5f },
    { "Stereo Width", 0, 1, 1 },
    { "Mod Amount", 0, 0.01f, 0.002f },
    { "Mod Rate", 0.01f, 2, 0.3f },
};

/** The plug-in's parameters by display name. The host lists them in an order of its own
    and adds its own "Bypass" for the bundle's enabled port, which is not ours. */
std::map<juce::String, juce::AudioProcessorParameter*> byName (juce::AudioPluginInstance& instance)
{
    std::map<juce::String, juce::AudioProcessorParameter*> result;
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter())
            result[parameter->getName (100)] = parameter;
    return result;
}

void runBlocks (juce::AudioPluginInstance& instance, int numBlocks = 4)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < numBlocks; ++i)
    {
        buffer.clear();
        instance.processBlock (buffer, midi);
    }
}

/** The plug-in's own saved parameters, out of the host's state: the host keeps them as a
    string property in the framework's text encoding of the plug-in's state block. */
std::unique_ptr<juce::XmlElement> pluginStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto turtle = hostState.toString();
    const auto encoded = turtle.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);

    juce::MemoryBlock block;
    if (encoded.isEmpty() || ! block.fromBase64Encoding (encoded) || block.getSize() < 9)
    {
        ADD_FAILURE() << "no plug-in state in: " << turtle;
        return {};
    }

    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9));
}

class HostedPlugin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        format = std::make_unique<juce::LV2PluginFormat>();
        const juce::File bundleParent (SARVOKFX_LV2_PARENT_DIR);
        // lilv searches folders that contain bundles; LV2_PATH is not read by this host.
        format->searchPathsForPlugins (juce::FileSearchPath (bundleParent.getFullPathName()), false, false);

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, SARVOKFX_LV2_URI);
        if (! found.isEmpty())
            description = std::make_unique<juce::PluginDescription> (*found[0]);
    }

    static void TearDownTestSuite()
    {
        description.reset();
        format.reset();
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*description, 48000.0, 512, error);
        EXPECT_TRUE (instance != nullptr) << error;
        return instance;
    }

    static std::unique_ptr<juce::LV2PluginFormat> format;
    static std::unique_ptr<juce::PluginDescription> description;
};

std::unique_ptr<juce::LV2PluginFormat> HostedPlugin::format;
std::unique_ptr<juce::PluginDescription> HostedPlugin::description;

TEST_F (HostedPlugin, IsFoundWithItsIdentity)
{
    ASSERT_NE (description, nullptr) << "bundle not found in " << SARVOKFX_LV2_PARENT_DIR;
    EXPECT_EQ (description->name, "SarvokFX");
    EXPECT_EQ (description->fileOrIdentifier, SARVOKFX_LV2_URI);
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);
}

TEST_F (HostedPlugin, ListsTheTwentyFourParametersWithNamesRangesAndDefaults)
{
    ASSERT_NE (description, nullptr);
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto parameters = byName (*instance);
    ASSERT_EQ (parameters.size(), 24u);

    for (const auto& e : expected)
    {
        ASSERT_EQ (parameters.count (e.name), 1u) << e.name;
        auto* parameter = parameters.at (e.name);

        // Hosts exchange normalised values; the default must sit where the plain default is.
        const auto normalisedDefault = (e.defaultValue - e.start) / (e.end - e.start);
        EXPECT_NEAR (parameter->getDefaultValue(), normalisedDefault, 1e-4f) << e.name;
        EXPECT_NEAR (parameter->getValue(), normalisedDefault, 1e-4f) << e.name;
    }
}

TEST_F (HostedPlugin, ChoiceNamesSelectTheirOwnChoice)
{
    // A host shows the bundle's scale-point labels and sends their values: picking "Hard"
    // must select Hard, for every choice and switch.
    ASSERT_NE (description, nullptr);
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    runBlocks (*instance);

    const std::pair<const char*, juce::StringArray> choices[] = {
        { "Curve", { "SoftTanh", "SoftAtan", "HighGain", "HigherGain", "Fold", "Fuzz" } },
        { "Cab IR", { "None", "Mesa-ish 4x12 (mono)", "Mesa 212 V30 Mix (mono)", "Thrash V30 (mono)", "Death Metal V30 SM7B (mono)" } },
        { "Post-clip Mode", { "None", "Soft", "Hard" } },
        { "Oversampling", { "Off", "On" } },
        { "Enable Cab Sim", { "Off", "On" } },
    };

    const auto parameters = byName (*instance);
    for (const auto& [name, labels] : choices)
    {
        auto* parameter = parameters.at (name);
        for (int index = 0; index < labels.size(); ++index)
        {
            const auto normalised = (float) index / (float) (labels.size() - 1);
            EXPECT_EQ (parameter->getText (normalised, 100), labels[index]) << name;
            EXPECT_NEAR (parameter->getValueForText (labels[index]), normalised, 1e-6f) << name << " " << labels[index];
        }
    }

    // The plug-in itself receives the choice: its saved state holds index 2 for "Hard".
    parameters.at ("Post-clip Mode")->setValueNotifyingHost (parameters.at ("Post-clip Mode")->getValueForText ("Hard"));
    runBlocks (*instance);
    const auto xml = pluginStateOf (*instance);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "post-clip mode")->getDoubleAttribute ("value"), 2.0);
}

TEST_F (HostedPlugin, StateMovesBetweenTwoHostedInstances)
{
    ASSERT_NE (description, nullptr);
    auto first = load();
    auto second = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const auto source = byName (*first);
    const auto target = byName (*second);
    ASSERT_EQ (source.size(), 24u);
    ASSERT_EQ (target.size(), 24u);

    // Non-default values on a float, a choice, a switch and an integer parameter.
    const std::pair<const char*, float> edits[] = {
        { "Drive", 0.25f }, { "Curve", 0.8f }, { "Enable Cab Sim", 0.0f }, { "Soft Cascade Stages", 1.0f }, { "Stereo Width", 0.5f }
    };
    first->prepareToPlay (48000.0, 512);
    second->prepareToPlay (48000.0, 512);
    // Parameter changes and restored values travel between host and plug-in with the audio.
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

    for (const auto& e : expected)
        EXPECT_NEAR (target.at (e.name)->getValue(), source.at (e.name)->getValue(), 1e-6f) << e.name;

    for (const auto& [name, value] : edits)
        EXPECT_NEAR (target.at (name)->getValue(), value, 1e-6f) << name;
}
} // namespace

namespace
{
const char* const programNames[] = { "Very Metal", "Deep Bone", "Digitalis", "Ungovernable", "Weylandist",
                                     "Shaitanist", "Blackhandist", "Ninety Five", "Clean Finger", "INIT" };

int hostProgramIndex (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        if (instance.getProgramName (i) == name)
            return i;
    return -1;
}

/** A deterministic guitar-like stereo signal, loud enough to keep the gate open. */
juce::AudioBuffer<float> testSignal (int numFrames)
{
    juce::AudioBuffer<float> buffer (2, numFrames);
    juce::Random random (17);
    for (int i = 0; i < numFrames; ++i)
    {
        const auto t = (float) i;
        const auto tone = 0.3f * std::sin (0.0458f * t) + 0.15f * std::sin (0.131f * t);
        buffer.setSample (0, i, tone + 0.02f * (random.nextFloat() - 0.5f));
        buffer.setSample (1, i, 0.8f * tone + 0.02f * (random.nextFloat() - 0.5f));
    }
    return buffer;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0,
                                                                          (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    juce::AudioBuffer<float> buffer;
    if (reader == nullptr)
        return buffer;
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    return buffer;
}

/** The processor's own output, as the offline renderer (the plug-in's shared code) gives it. */
juce::AudioBuffer<float> processorOutput (const juce::AudioBuffer<float>& input, int program, int blockSize)
{
    const auto folder = juce::File::createTempFile ("sarvokfx-host");
    folder.createDirectory();
    const auto inputFile = folder.getChildFile ("input.wav");
    writeFloatWav (inputFile, input);

    juce::ChildProcess renderer;
    const juce::StringArray command { SARVOKFX_RENDERER, "--program", juce::String (program), "--block", juce::String (blockSize),
                                      "-f", "float", "-q", "-o", folder.getFullPathName(), inputFile.getFullPathName() };
    EXPECT_TRUE (renderer.start (command));
    const auto output = renderer.readAllProcessOutput();
    EXPECT_EQ (renderer.getExitCode(), 0u) << output;

    auto result = readWav (folder.getChildFile ("input.sarvokfx.wav"));
    folder.deleteRecursively();
    return result;
}
} // namespace

TEST_F (HostedPlugin, AudioEqualsTheProcessorsOwnOutput)
{
    ASSERT_NE (description, nullptr);
    constexpr int blockSize = 512;
    const auto input = testSignal (48000 * 2);

    for (int program : { 0, 4, 5, 6 })
    {
        const auto expected = processorOutput (input, program, blockSize);
        ASSERT_EQ (expected.getNumSamples(), input.getNumSamples()) << program;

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

        int firstDifference = -1;
        for (int i = 0; i < hosted.getNumSamples() && firstDifference < 0; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (hosted.getSample (ch, i) != expected.getSample (ch, i))
                    firstDifference = i;

        EXPECT_EQ (firstDifference, -1) << "program " << program;
        EXPECT_GT (hosted.getMagnitude (0, hosted.getNumSamples()), 0.01f);
    }
}

TEST_F (HostedPlugin, ProgramsAreSelectedThroughTheHost)
{
    ASSERT_NE (description, nullptr);
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    // The host lists the bundle's presets in an order of its own, so they are found by name.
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

    const auto parameters = byName (*instance);
    EXPECT_EQ (parameters.at ("Oversampling")->getValue(), 0.0f);
    EXPECT_EQ (parameters.at ("Post-clip Mode")->getText (parameters.at ("Post-clip Mode")->getValue(), 100), "Hard");
    EXPECT_EQ (parameters.at ("Curve")->getText (parameters.at ("Curve")->getValue(), 100), "Fold");

    const auto xml = pluginStateOf (*instance);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "size")->getDoubleAttribute ("value"), 2.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "curve")->getDoubleAttribute ("value"), 4.0);
}

TEST_F (HostedPlugin, EditorOpensAndClosesThroughTheHost)
{
    ASSERT_NE (description, nullptr);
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
