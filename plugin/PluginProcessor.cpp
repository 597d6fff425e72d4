#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "ParameterIDs.h"
#include "StateBlock.h"

#include "CabIRTables.h"
#include "FactoryPrograms.h"


namespace
{
constexpr int numFactoryPrograms = kNumFactoryPrograms;

/** A program as a "STATE" tree of one property per parameter, in the published order:
    doubles for the float parameters (each the float value widened), ints for choices and
    integers, a bool for the oversampling switch. */
juce::ValueTree buildProgram (int index)
{
    namespace ID = ParameterIDs;
    const auto& values = kFactoryPrograms[index];
    juce::ValueTree tree ("STATE");

    const auto real = [&tree] (const char* id, float value) { tree.setProperty (id, static_cast<double> (value), nullptr); };
    const auto integer = [&tree] (const char* id, int value) { tree.setProperty (id, value, nullptr); };

    real (ID::drive, values.drive);
    real (ID::threshold, values.threshold);
    real (ID::outGain, values.outGain);
    real (ID::gate, values.gate);
    real (ID::mix, values.mix);
    real (ID::eqLow, values.eqLow);
    real (ID::eqMid, values.eqMid);
    real (ID::eqHigh, values.eqHigh);
    real (ID::colourAmount, values.colourAmount);
    integer (ID::cascadeStages, values.cascadeStages);
    integer (ID::tanhMode, values.tanhMode);
    integer (ID::curve, values.curve);
    integer (ID::cabIR, values.cabIR);
    integer (ID::postClipMode, values.postClipMode);
    tree.setProperty (ID::oversampling, values.oversamplingEnabled, nullptr);
    real (ID::wet, values.wet);
    real (ID::decay, values.decay);
    real (ID::damp, values.damp);
    real (ID::diffusion, values.diffusion);
    real (ID::size, values.size);
    real (ID::width, values.width);
    real (ID::modAmount, values.modAmount);
    real (ID::modRate, values.modRate);
    return tree;
}

juce::ValueTree getInitPreset()
{
    return buildProgram (numFactoryPrograms - 1);
}

/** Program 9 and every index above it are "INIT". */
juce::ValueTree getFactoryPreset (int index)
{
    if (index >= 0 && index < numFactoryPrograms - 1)
        return buildProgram (index);

    return getInitPreset();
}

float finiteOrZero (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}

void replaceNonFinite (float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        samples[i] = finiteOrZero (samples[i]);
}

bool allFinite (const float* samples, int count)
{
    for (int i = 0; i < count; ++i)
        if (! std::isfinite (samples[i]))
            return false;

    return true;
}

juce::ParameterID pid (const char* id)
{
    return { id, 0 };
}

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                            float start, float end, float step, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (pid (id), name,
                                                         juce::NormalisableRange<float> (start, end, step),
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
    for (int i = 0; i < ParameterIDs::count; ++i)
    {
        rawParameters[(size_t) i] = apvts.getRawParameterValue (ParameterIDs::all[i]);
        jassert (rawParameters[(size_t) i] != nullptr);
    }

    // A new instance starts on program 0 here, before a host listens: a value applied later
    // (when the host first prepares) would reach hosts as the plug-in's own change after they
    // had restored a session, and they would write it back over the restored values.
    setCurrentProgram (0);
}

SarvokFXAudioProcessor::~SarvokFXAudioProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout SarvokFXAudioProcessor::createParameterLayout()
{
    namespace ID = ParameterIDs;

    juce::StringArray cabNames;
    for (const auto& preset : kCabIRPresets)
        cabNames.add (preset.name);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        pid (ID::curve), "Curve",
        juce::StringArray { "SoftTanh", "SoftAtan", "HighGain", "HigherGain", "Fold", "Fuzz" }, 2));
    layout.add (std::make_unique<juce::AudioParameterChoice> (pid (ID::cabIR), "Cab IR", cabNames, 4));
    layout.add (floatParameter (ID::drive, "Drive", 0.0f, 1.0f, 0.001f, 1.0f));
    layout.add (floatParameter (ID::threshold, "Fold Threshold", -60.0f, 0.0f, 0.001f, -35.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (pid (ID::enableCabSim), "Enable Cab Sim", true));
    layout.add (floatParameter (ID::colourAmount, "Colour Amount", -1.0f, 1.0f, 0.001f, -0.624f));
    layout.add (floatParameter (ID::eqLow, "EQ Low", -1.0f, 1.0f, 0.001f, -0.128f));
    layout.add (floatParameter (ID::eqMid, "EQ Mid", -1.0f, 1.0f, 0.001f, -0.522f));
    layout.add (floatParameter (ID::eqHigh, "EQ High", -1.0f, 1.0f, 0.001f, -0.117f));
    layout.add (std::make_unique<juce::AudioParameterInt> (pid (ID::cascadeStages), "Soft Cascade Stages", 1, 4, 3));
    layout.add (std::make_unique<juce::AudioParameterInt> (pid (ID::tanhMode), "Tanh Mode", 0, 3, 0));
    layout.add (floatParameter (ID::mix, "Mix", 0.0f, 1.0f, 0.001f, 1.0f));
    layout.add (floatParameter (ID::outGain, "Output Gain", 0.0f, 2.0f, 0.001f, 0.691f));
    layout.add (floatParameter (ID::gate, "Gate Threshold dB", -120.0f, -20.0f, 0.001f, -70.4f));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        pid (ID::postClipMode), "Post-clip Mode", juce::StringArray { "None", "Soft", "Hard" }, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (pid (ID::oversampling), "Oversampling", true));
    layout.add (floatParameter (ID::wet, "Wet", 0.0f, 1.0f, 0.001f, 0.0f));
    layout.add (floatParameter (ID::decay, "Decay", 0.1f, 20.0f, 0.01f, 3.0f));
    layout.add (floatParameter (ID::damp, "Damping", 0.0f, 1.0f, 0.001f, 0.5f));
    layout.add (floatParameter (ID::diffusion, "Diffusion", 0.0f, 1.0f, 0.001f, 0.7f));
    layout.add (floatParameter (ID::size, "Size", 0.5f, 2.0f, 0.001f, 1.5f));
    layout.add (floatParameter (ID::width, "Stereo Width", 0.0f, 1.0f, 0.001f, 1.0f));
    layout.add (floatParameter (ID::modAmount, "Mod Amount", 0.0f, 0.01f, 0.00001f, 0.002f));
    layout.add (floatParameter (ID::modRate, "Mod Rate", 0.01f, 2.0f, 0.001f, 0.3f));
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
int SarvokFXAudioProcessor::getNumPrograms() { return numFactoryPrograms; }

int SarvokFXAudioProcessor::getCurrentProgram() { return currentProgram.load(); }

void SarvokFXAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= numFactoryPrograms)
        return;

    currentProgram = index;
    const auto tree = getFactoryPreset (index);

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto id = tree.getPropertyName (i);

        if (auto* parameter = apvts.getParameter (id.toString()))
        {
            const auto value = static_cast<float> (static_cast<double> (tree.getProperty (id)));
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }
}

const juce::String SarvokFXAudioProcessor::getProgramName (int index)
{
    if (index < 0 || index >= numFactoryPrograms)
        return {};

    return kFactoryProgramNames[index];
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
    const auto program = currentProgram.load();

    if (program >= 0)
        state.setProperty (programProperty, program, nullptr);
    else
        state.removeProperty (programProperty, nullptr);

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
    for (int i = 0; i < ParameterIDs::count; ++i)
    {
        const juce::String id (ParameterIDs::all[i]);

        if (! tree.getChildWithProperty ("id", id).isValid())
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            child.setProperty ("value", rawParameters[(size_t) i]->load(), nullptr);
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
                              && savedProgram.getIntValue() < numFactoryPrograms;

    if (hasSavedProgram)
        currentProgram = savedProgram.getIntValue();

    stateRestored = true;
    apvts.replaceState (tree);
}

//==============================================================================
void SarvokFXAudioProcessor::takeParameterSnapshot()
{
    const auto raw = [this] (int index) { return rawParameters[(size_t) index]->load (std::memory_order_relaxed); };
    const auto asInt = [&raw] (int index) { return static_cast<int> (raw (index)); };
    const auto asBool = [&raw] (int index) { return raw (index) != 0.0f; };

    // Indexes follow ParameterIDs::all.
    snapshot.curve = asInt (0);
    snapshot.cabIR = asInt (1);
    snapshot.drive = raw (2);
    snapshot.threshold = raw (3);
    snapshot.enableCabSim = asBool (4);
    snapshot.colourAmount = raw (5);
    snapshot.eqLow = raw (6);
    snapshot.eqMid = raw (7);
    snapshot.eqHigh = raw (8);
    snapshot.cascadeStages = asInt (9);
    snapshot.tanhMode = asInt (10);
    snapshot.mix = raw (11);
    snapshot.outGain = raw (12);
    snapshot.gate = raw (13);
    snapshot.postClipMode = asInt (14);
    snapshot.oversamplingEnabled = asBool (15);
    snapshot.wet = raw (16);
    snapshot.decay = raw (17);
    snapshot.damp = raw (18);
    snapshot.diffusion = raw (19);
    snapshot.size = raw (20);
    snapshot.width = raw (21);
    snapshot.modAmount = raw (22);
    snapshot.modRate = raw (23);
}

void SarvokFXAudioProcessor::applySnapshot (bool forceReverbUpdate)
{
    distortion.updateSettings (snapshot);
    // The audio thread itself follows "cab_ir": a changed response is loaded here, between
    // blocks, so no other thread ever touches the convolvers.
    distortion.syncCabinet();
    reverb.setParameters (snapshot.wet, snapshot.decay, snapshot.damp, snapshot.diffusion, snapshot.size,
                          snapshot.width, snapshot.modAmount, snapshot.modRate,
                          forceReverbUpdate, lastSize, lastDiffusion);
}

void SarvokFXAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto rate = static_cast<float> (sampleRate);
    distortion.prepare (getMainBusNumInputChannels(), rate);
    reverb.prepare (rate);

    maxBlockSize = juce::jmax (0, samplesPerBlock);
    interleavedBuffer.resize ((size_t) maxBlockSize * 2);

    takeParameterSnapshot();
    applySnapshot (true);
}

void SarvokFXAudioProcessor::releaseResources() {}

void SarvokFXAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    takeParameterSnapshot();
    applySnapshot (false);

    const auto numFrames = buffer.getNumSamples();
    const auto numIn = getTotalNumInputChannels();
    const auto numOut = getTotalNumOutputChannels();

    for (auto ch = numIn; ch < numOut && ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numFrames);

    // Mono, or a layout the chain was not prepared for (no prepareToPlay yet, or fewer
    // prepared channels than the block has): the audio passes through unprocessed, but
    // for samples that are not numbers at all.
    if (numIn < 2 || numOut < 2 || buffer.getNumChannels() < 2 || ! distortion.isPreparedForStereo())
    {
        for (int ch = 0; ch < juce::jmin (numIn, buffer.getNumChannels()); ++ch)
            replaceNonFinite (buffer.getWritePointer (ch), numFrames);

        return;
    }

    if (numFrames > maxBlockSize)
    {
        // The one allocation the audio thread may make: a block longer than announced.
        maxBlockSize = numFrames;
        interleavedBuffer.resize ((size_t) numFrames * 2);
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    auto* frames = interleavedBuffer.data();

    // One NaN or infinity from the host would live on in every recursive filter: it
    // enters the chain as silence instead.
    for (int i = 0; i < numFrames; ++i)
    {
        frames[2 * i] = finiteOrZero (left[i]);
        frames[2 * i + 1] = finiteOrZero (right[i]);
    }

    distortion.processBlock (frames, numFrames);
    reverb.processInterleaved (frames, numFrames);

    // Should the chain itself overflow, this block is dropped and the state starts afresh,
    // so the next block is clean again.
    if (! allFinite (frames, 2 * numFrames))
    {
        std::fill (frames, frames + 2 * numFrames, 0.0f);
        distortion.clearState();
        reverb.clearState();
    }

    for (int i = 0; i < numFrames; ++i)
    {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SarvokFXAudioProcessor();
}
