// Loads the built LV2 bundle through JUCE's LV2 hosting, as a DAW would, and checks what
// a host sees: the parameters, their defaults and a state round trip between instances.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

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
