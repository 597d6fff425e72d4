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

/** A switch that reports only 0 or 1. The framework's switch keeps whatever normalised
    number a host writes (0.65 means "on") and hands it back to hosts as its value; a
    restore that finds the switch already on would leave that number in place. Choices and
    integers snap what they are given already. */
class Switch : public juce::AudioParameterBool
{
public:
    using AudioParameterBool::AudioParameterBool;

    float getValue() const override { return get() ? 1.0f : 0.0f; }
};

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
            return std::make_unique<Switch> (pid (info.id), info.name, defaultValue != 0.0f);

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
    applyProgram (0);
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

double SarvokFXAudioProcessor::getTailLengthSeconds() const
{
    // Asked for on any thread: a snapshot of its own from the current values.
    ParameterSnapshot current;

    for (size_t i = 0; i < kParameters.size(); ++i)
        kParameters[i].store (current, rawParameters[i]->load (std::memory_order_relaxed));

    // Before the host has given a rate, the most common one.
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 48000.0;
    return SarvokReverb::tailSeconds (current, rate);
}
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
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // A guitar DI is mono and the reverb is stereo: mono in, stereo out is offered too.
    return (in == stereo && out == stereo) || (in == mono && out == mono) || (in == mono && out == stereo);
}

//==============================================================================
int SarvokFXAudioProcessor::getNumPrograms() { return kNumFactoryPrograms; }

int SarvokFXAudioProcessor::getCurrentProgram() { return currentProgram.load(); }

void SarvokFXAudioProcessor::setCurrentProgram (int index)
{
    // The host chose it, so it needs no word back: a notification from here would reach a
    // VST3 host from the plug-in's own message thread, later, possibly after the host has
    // deleted the instance. The host learns the values with the next block.
    applyProgram (index);
}

void SarvokFXAudioProcessor::selectProgramFromEditor (int index)
{
    if (index < 0 || index >= kNumFactoryPrograms)
        return;

    setCurrentProgram (index);

    // Hosts that keep a program display of their own (VST3) follow, and re-read the values.
    // Only from the message thread, where the wrapper tells the host at once: nothing is
    // left queued that could outlive the instance.
    if (juce::MessageManager::existsAndIsCurrentThread())
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void SarvokFXAudioProcessor::applyProgram (int index)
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

/** The tuner's settings ride along the same way, written only when they differ from the
    defaults, so a state that never used them is the same block as before the tuner. */
const juce::Identifier tunerReferenceProperty ("tunerReference");
const juce::Identifier muteWhileTuningProperty ("muteWhileTuning");
} // namespace

void SarvokFXAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    state.setProperty (programProperty, currentProgram.load(), nullptr);

    if (const auto reference = getTunerReference(); reference != TunerReading::defaultReferenceHz)
        state.setProperty (tunerReferenceProperty, reference, nullptr);
    else
        state.removeProperty (tunerReferenceProperty, nullptr);

    if (getMuteWhileTuning())
        state.setProperty (muteWhileTuningProperty, 1, nullptr);
    else
        state.removeProperty (muteWhileTuningProperty, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void SarvokFXAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A refused block changes nothing; the renderer reports why, a host gets no word.
    auto tree = readStateBlock (data, sizeInBytes).tree;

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

    // The tuner's settings as saved; a block without them (older, or never changed) means
    // the defaults. Values out of range are held to it; text that is no number is ignored.
    const auto savedReference = tree.getProperty (tunerReferenceProperty).toString().trim();

    if (savedReference.isEmpty())
        setTunerReference (TunerReading::defaultReferenceHz);
    else if (savedReference.containsOnly ("0123456789.") && savedReference.containsAnyOf ("0123456789"))
        setTunerReference (savedReference.getDoubleValue());

    setMuteWhileTuning (tree.getProperty (muteWhileTuningProperty).toString().trim() == "1");

    stateRestored = true;
    apvts.replaceState (tree);

    // Every value is announced again, also those the restore left as they were: a host that
    // keeps its own copy (LV2) would otherwise go on showing a number it wrote itself, such
    // as 0.65 in a switch that was on and stays on. The VST3 wrapper ignores these while it
    // restores, and then reads every value from the parameters.
    for (auto* parameter : parameterObjects)
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

//==============================================================================
void SarvokFXAudioProcessor::takeParameterSnapshot()
{
    for (size_t i = 0; i < kParameters.size(); ++i)
        kParameters[i].store (snapshot, rawParameters[i]->load (std::memory_order_relaxed));
}

void SarvokFXAudioProcessor::setTunerOpen (bool open) noexcept
{
    if (open)
        tunerRing.clear();

    tunerOpen.store (open, std::memory_order_relaxed);
}

void SarvokFXAudioProcessor::setTunerReference (double hz) noexcept
{
    if (std::isfinite (hz))
        tunerReference.store (juce::jlimit (TunerReading::lowestReferenceHz, TunerReading::highestReferenceHz, hz),
                              std::memory_order_relaxed);
}

void SarvokFXAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    tunerMute.prepare ((float) sampleRate);
    tunerMute.jumpTo (isTunerOpen() && getMuteWhileTuning());
    tunerRing.clear();
    tunerRate.store (sampleRate, std::memory_order_relaxed);

    // The chain always runs two channels: a mono input is played into both.
    chain.prepare ({ static_cast<float> (sampleRate), samplesPerBlock, juce::jmax (2, getMainBusNumInputChannels()) });
    monoScratch.assign ((size_t) juce::jmax (0, samplesPerBlock), 0.0f);

    takeParameterSnapshot();
    chain.setInitialParameters (snapshot);
}

void SarvokFXAudioProcessor::releaseResources() {}

void SarvokFXAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numFrames = buffer.getNumSamples();
    const auto numIn = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const auto* inLeft = numIn > 0 ? buffer.getReadPointer (0) : nullptr;
    const auto* inRight = numIn > 1 ? buffer.getReadPointer (1) : nullptr;

    // The window's meters and tuner only read: the chain gets the buffer as the host gave it.
    const float inputPeak = inLeft != nullptr ? PlayerMeters::blockPeak (inLeft, inRight, numFrames) : 0.0f;
    const bool tuning = isTunerOpen();

    if (tuning && inLeft != nullptr)
        tunerRing.push (inLeft, inRight, numFrames);

    processChain (buffer);

    const auto numOut = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels(), 2);
    tunerMute.process (buffer.getArrayOfWritePointers(), numOut, numFrames, tuning && getMuteWhileTuning());

    const float outputPeak = numOut > 0 ? PlayerMeters::blockPeak (buffer.getReadPointer (0),
                                                                   numOut > 1 ? buffer.getReadPointer (1) : nullptr,
                                                                   numFrames)
                                        : 0.0f;
    meters.publish (inputPeak, outputPeak, PlayerMeters::gateStateOf (chain.distortionStage().noiseGate()));
}

void SarvokFXAudioProcessor::processChain (juce::AudioBuffer<float>& buffer)
{
    takeParameterSnapshot();
    chain.setParameters (snapshot);

    const auto numFrames = buffer.getNumSamples();
    const auto numIn = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const auto numOut = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto ch = numIn; ch < numOut; ++ch)
        buffer.clear (ch, 0, numFrames);

    // No input, or not prepared yet: the audio passes through unprocessed.
    if (numIn < 1 || numOut < 1 || ! chain.isPreparedForStereo())
    {
        for (int ch = 0; ch < numIn; ++ch)
            SarvokChain::passThrough (buffer.getWritePointer (ch), numFrames);

        return;
    }

    if (numIn >= 2 && numOut >= 2)
    {
        chain.process (buffer.getWritePointer (0), buffer.getWritePointer (1), numFrames);
        return;
    }

    // Mono in: the signal goes into both sides of the chain. Stereo out keeps both sides;
    // mono out gets their average, so the reverb's two sides are both heard.
    auto* left = buffer.getWritePointer (0);

    if (numOut >= 2)
    {
        auto* right = buffer.getWritePointer (1);
        std::copy (left, left + numFrames, right);
        chain.process (left, right, numFrames);
        return;
    }

    if ((size_t) numFrames > monoScratch.size())
        monoScratch.resize ((size_t) numFrames); // a block longer than announced, as the chain does

    std::copy (left, left + numFrames, monoScratch.begin());
    chain.process (left, monoScratch.data(), numFrames);

    for (int i = 0; i < numFrames; ++i)
        left[i] = 0.5f * (left[i] + monoScratch[(size_t) i]);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SarvokFXAudioProcessor();
}
