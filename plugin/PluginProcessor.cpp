#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateBlock.h"

#include "FactoryPrograms.h"
#include "ParameterTable.h"


namespace
{
juce::ParameterID pid (const char* id)
{
    return { id, 0 };
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterInfo& info)
{
    const auto defaultValue = info.defaultValue();

    switch (info.kind)
    {
        case ParameterKind::integer:
            return std::make_unique<juce::AudioParameterInt> (pid (info.id), info.name, (int) info.start,
                                                              (int) info.end, (int) defaultValue);

        case ParameterKind::choice:
        {
            juce::StringArray choices;

            for (int i = 0; i < info.numChoices; ++i)
                choices.add (info.choiceName (i));

            return std::make_unique<juce::AudioParameterChoice> (pid (info.id), info.name, choices, (int) defaultValue);
        }

        case ParameterKind::toggle:
            return std::make_unique<juce::AudioParameterBool> (pid (info.id), info.name, defaultValue != 0.0f);

        case ParameterKind::real:
            break;
    }

    return std::make_unique<juce::AudioParameterFloat> (
        pid (info.id), info.name, juce::NormalisableRange<float> (info.start, info.end, info.step, info.skew),
        defaultValue);
}
} // namespace

//==============================================================================
SarvokFXAudioProcessor::SarvokFXAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("PARAMS"), createParameterLayout())
{
    for (size_t i = 0; i < kParameters.size(); ++i)
    {
        parameterObjects[i] = apvts.getParameter (kParameters[i].id);
        rawParameters[i] = apvts.getRawParameterValue (kParameters[i].id);
        jassert (parameterObjects[i] != nullptr && rawParameters[i] != nullptr);
    }

    // A new instance starts on program 0 here, before a host listens: a value applied later
    // (when the host first prepares) would reach hosts as the plug-in's own change after they
    // had restored a session, and they would write it back over the restored values.
    setCurrentProgram (0);
}

SarvokFXAudioProcessor::~SarvokFXAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout SarvokFXAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& info : kParameters)
        layout.add (makeParameter (info));

    return layout;
}

//==============================================================================
const juce::String SarvokFXAudioProcessor::getName() const { return "SarvokFX"; }

double SarvokFXAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool SarvokFXAudioProcessor::acceptsMidi() const { return false; }
bool SarvokFXAudioProcessor::producesMidi() const { return false; }
bool SarvokFXAudioProcessor::isMidiEffect() const { return false; }
bool SarvokFXAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* SarvokFXAudioProcessor::createEditor()
{
    return new SarvokFXAudioProcessorEditor (*this);
}

bool SarvokFXAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
int SarvokFXAudioProcessor::getNumPrograms() { return kNumFactoryPrograms; }

int SarvokFXAudioProcessor::getCurrentProgram() { return currentProgram.load(); }

void SarvokFXAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= kNumFactoryPrograms)
        return;

    currentProgram = index;
    const auto& values = kFactoryPrograms[index].values;

    for (size_t i = 0; i < kParameters.size(); ++i)
    {
        if (! kParameters[i].setByPrograms)
            continue;

        auto* parameter = parameterObjects[i];
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (kParameters[i].valueIn (values)));
    }

    // Hosts that keep a program display of their own (VST3) follow, and re-read the values.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

const juce::String SarvokFXAudioProcessor::getProgramName (int index)
{
    if (index < 0 || index >= kNumFactoryPrograms)
        return {};

    return kFactoryPrograms[index].name;
}

void SarvokFXAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
namespace
{
/** The program the values were last chosen from rides along on the root, so a reloaded
    session names the same program as the saved one. Readers that do not know it keep it
    as an unknown property and ignore it; blocks without it still load. */
const juce::Identifier programProperty ("program");
} // namespace

void SarvokFXAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (programProperty, currentProgram.load(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void SarvokFXAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = xmlFromStateBlock (data, sizeInBytes);

    // The root's name is compared ignoring case, so a hand-edited "params" still loads.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! tree.isValid())
        return;

    // A parameter the saved state does not know (a state from an older build) keeps its
    // current value, and its new child carries that value so the next save holds it too.
    for (size_t i = 0; i < kParameters.size(); ++i)
    {
        const juce::String id (kParameters[i].id);

        if (! tree.getChildWithProperty ("id", id).isValid())
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            child.setProperty ("value", rawParameters[i]->load(), nullptr);
            tree.appendChild (child, nullptr);
        }
    }

    // Hosts write their program parameter back after a restore, with the index they saved.
    // Reporting the program the saved values came from makes that a no-op: otherwise that
    // program would be loaded over the restored values and the player's sound lost. An older
    // block names none; the program reported so far stays.
    const auto savedProgram = tree.getProperty (programProperty).toString();
    const bool hasSavedProgram = savedProgram.isNotEmpty() && savedProgram.length() <= 3
                              && savedProgram.containsOnly ("0123456789")
                              && savedProgram.getIntValue() < kNumFactoryPrograms;

    if (hasSavedProgram)
        currentProgram = savedProgram.getIntValue();

    stateRestored = true;
    apvts.replaceState (tree);
}

//==============================================================================
void SarvokFXAudioProcessor::takeParameterSnapshot()
{
    for (size_t i = 0; i < kParameters.size(); ++i)
        kParameters[i].store (snapshot, rawParameters[i]->load (std::memory_order_relaxed));
}

void SarvokFXAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    chain.prepare ({ static_cast<float> (sampleRate), samplesPerBlock, getMainBusNumInputChannels() });

    takeParameterSnapshot();
    chain.setInitialParameters (snapshot);
}

void SarvokFXAudioProcessor::releaseResources() {}

void SarvokFXAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    takeParameterSnapshot();
    chain.setParameters (snapshot);

    const auto numFrames = buffer.getNumSamples();
    const auto numIn = getTotalNumInputChannels();
    const auto numOut = getTotalNumOutputChannels();

    for (auto ch = numIn; ch < numOut && ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numFrames);

    // Mono, or a layout the chain was not prepared for (no prepareToPlay yet, or fewer
    // prepared channels than the block has): the audio passes through unprocessed.
    if (numIn < 2 || numOut < 2 || buffer.getNumChannels() < 2 || ! chain.isPreparedForStereo())
    {
        for (int ch = 0; ch < juce::jmin (numIn, buffer.getNumChannels()); ++ch)
            SarvokChain::passThrough (buffer.getWritePointer (ch), numFrames);

        return;
    }

    chain.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numFrames);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SarvokFXAudioProcessor();
}
