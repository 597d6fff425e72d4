#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ParameterTable.h"
#include "SarvokChain.h"

#include <array>
#include <atomic>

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

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** True once a saved state has been accepted; never cleared. */
    bool hasRestoredState() const noexcept { return stateRestored.load(); }

    juce::AudioProcessorValueTreeState apvts;

private:
    void takeParameterSnapshot();

    /** The atomics that hold every parameter's plain value, looked up once so that the
        audio thread never searches by string. */
    std::array<std::atomic<float>*, kNumParameters> rawParameters {};
    /** The same parameters as objects, for program changes on the message thread. */
    std::array<juce::RangedAudioParameter*, kNumParameters> parameterObjects {};

    ParameterSnapshot snapshot;
    SarvokChain chain;
    // Written by program changes on the host's or the editor's thread, read by the editor's timer;
    // the constructor starts it on program 0.
    std::atomic<int> currentProgram { -1 };
    std::atomic<bool> stateRestored { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SarvokFXAudioProcessor)
};
