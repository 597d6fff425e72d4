#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "MuteFade.h"
#include "ParameterTable.h"
#include "PlayerMeters.h"
#include "SampleRing.h"
#include "SarvokChain.h"
#include "Tuner.h"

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

    //==============================================================================
    // What the player's window shows of the audio, and its tuner. None of it changes the
    // sound, but for the mute while tuning.

    /** Input and output peaks, clip flags and the gate's state, published every block. */
    PlayerMeters& playerMeters() noexcept { return meters; }

    /** While the window's tuner is open the input (both channels' mean) goes into this
        ring, and the output is muted if the player asked for that. Opening starts the
        ring afresh, so nothing played before reaches the tuner. */
    void setTunerOpen (bool open) noexcept;
    bool isTunerOpen() const noexcept { return tunerOpen.load (std::memory_order_relaxed); }
    const SampleRing& tunerSamples() const noexcept { return tunerRing; }
    /** The rate of the samples in the ring, in Hz. */
    double tunerSampleRate() const noexcept { return tunerRate.load (std::memory_order_relaxed); }

    /** Silence the output (with a short fade) while the tuner is open. Saved with the state. */
    void setMuteWhileTuning (bool mute) noexcept { muteWhileTuning.store (mute, std::memory_order_relaxed); }
    bool getMuteWhileTuning() const noexcept { return muteWhileTuning.load (std::memory_order_relaxed); }

    /** The tuner's A4 in Hz, held to 430 .. 450. Saved with the state. */
    void setTunerReference (double hz) noexcept;
    double getTunerReference() const noexcept { return tunerReference.load (std::memory_order_relaxed); }

    juce::AudioProcessorValueTreeState apvts;

private:
    void takeParameterSnapshot();
    /** The signal chain on the buffer, as before the window had meters and a tuner. */
    void processChain (juce::AudioBuffer<float>& buffer);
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

    PlayerMeters meters;
    SampleRing tunerRing;
    MuteFade tunerMute;
    std::atomic<bool> tunerOpen { false };
    std::atomic<bool> muteWhileTuning { false };
    std::atomic<double> tunerReference { TunerReading::defaultReferenceHz };
    std::atomic<double> tunerRate { 48000.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SarvokFXAudioProcessor)
};
