// What the host-loaded tests share: the built bundles in each format a Linux host loads,
// one fixture that loads them, and the helpers that feed and compare audio.

#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>

namespace hosted
{
/** A built bundle and the framework's hosting for its format. */
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    /** Finds the plug-in in the bundle, as a host's scan does. */
    std::function<std::unique_ptr<juce::PluginDescription> (juce::AudioPluginFormat&)> find;
};

const Format& lv2();
const Format& vst3();

struct ExpectedParameter
{
    const char* name;
    float start, end, defaultValue;
};

/** What a host must list, in the processor's order. */
extern const ExpectedParameter expectedParameters[24];

extern const char* const programNames[10];

/** The plug-in's parameters by display name. Hosts list them in an order of their own and
    add their own: the LV2 "Bypass" for the bundle's enabled port, the VST3 "Bypass" and
    "Program" that the framework's wrapper publishes. None of those is ours. */
std::map<juce::String, juce::AudioProcessorParameter*> byName (juce::AudioPluginInstance& instance);

/** The host's index of a factory program: hosts list them in an order of their own. */
int hostProgramIndex (juce::AudioPluginInstance& instance, const juce::String& name);

/** Silent blocks, then the message loop: parameter changes travel between host and plug-in
    with the audio and, for the plug-in's own changes, through the message thread. */
void runBlocks (juce::AudioPluginInstance& instance, int numBlocks = 4);

/** A deterministic guitar-like stereo signal, loud enough to keep the gate open. */
juce::AudioBuffer<float> testSignal (int numFrames);

/** The processor's own output, as the offline renderer (the plug-in's shared code) gives it. */
juce::AudioBuffer<float> processorOutput (const juce::AudioBuffer<float>& input, int program, int blockSize);

/** The plug-in's own saved parameters ("PARAMS"), out of the state the host saves; null when
    the host's state holds none. */
std::unique_ptr<juce::XmlElement> pluginStateOf (juce::AudioPluginInstance& instance);

/** A parameter's plain value in a saved "PARAMS" tree, or -1 when it has none. */
double savedValue (const juce::XmlElement& state, const char* id);

/** The first frame where the two differ in any bit, or -1. */
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** A plug-in in one format, loaded as a DAW loads it. */
class HostedPlugin : public ::testing::TestWithParam<const Format*>
{
protected:
    void SetUp() override;

    std::unique_ptr<juce::AudioPluginInstance> load();

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::PluginDescription> description;
};

std::string formatName (const ::testing::TestParamInfo<const Format*>& info);
} // namespace hosted
