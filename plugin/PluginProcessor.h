#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterTable.h"
#include "SarvokChain.h"

#include <array>
#include <atomic>
#include <vector>

class SarvokFXAudioProcessor : public juce::AudioProcessor
{
public:
    SarvokFXAudioProcessor();
    ~SarvokFXAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** A program the player picked in the plug-in's own window: applied like a host's
        choice, and the host is told so that its program display follows. */
    void selectProgramFromEditor (int index);

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** True once a saved state has been accepted; never cleared. */
    bool hasRestoredState() const noexcept { return stateRestored.load(); }

    juce::AudioProcessorValueTreeState apvts;

private:
    void takeParameterSnapshot();
    /** Writes a factory program's values into the parameters; an index out of range is ignored. */
    void applyProgram (int index);

    /** The atomics that hold every parameter's plain value, looked up once so that the
        audio thread never searches by string. */
    std::array<std::atomic<float>*, kNumParameters> rawParameters {};
    /** The same parameters as objects, for program changes on the message thread. */
    std::array<juce::RangedAudioParameter*, kNumParameters> parameterObjects {};

    ParameterSnapshot snapshot;
    SarvokChain chain;
    /** The second side of the chain when the host gives one channel only. */
    std::vector<float> monoScratch;
    // Written by program changes on the host's or the editor's thread, read by the editor's timer;
    // the constructor starts it on program 0.
    std::atomic<int> currentProgram { -1 };
    std::atomic<bool> stateRestored { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SarvokFXAudioProcessor)
};
