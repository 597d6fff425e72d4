#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "PitchDetector.h"
#include "PlayerMeters.h"
#include "Tuner.h"

#include <functional>
#include <vector>

class SarvokFXAudioProcessor;

/** A thin vertical peak meter for a window edge: the clip light on top, the bar below it
    on a -60 .. +6 dBFS scale, yellow from -3 dB and red from 0 dB, with the hold mark.
    A click anywhere on it puts the clip light out. */
class PeakMeterView : public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    static constexpr float topDb = 6.0f;
    static constexpr float yellowDb = -3.0f;
    static constexpr float redDb = 0.0f;

    explicit PeakMeterView (juce::String what);

    /** The peak since the last call (linear), the clip flag, and the time passed. */
    void update (float peak, bool clipped, float secondsSinceLast);

    const MeterBallistics& ballistics() const { return meter; }
    bool isClipLit() const { return clipLit; }

    /** Called when the player clicks to put the clip light out. */
    std::function<void()> onClipCleared;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** The bar's area, below the clip light. */
    juce::Rectangle<float> barArea() const;
    juce::Rectangle<float> clipLightArea() const;

private:
    float yFor (float db) const;

    juce::String name;
    MeterBallistics meter;
    bool clipLit = false;
};

/** The gate's state as a small light: green open, amber holding, grey closed. */
class GateLight : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    GateLight();

    void setState (PlayerMeters::GateState);
    PlayerMeters::GateState getState() const { return state; }

    void paint (juce::Graphics&) override;

private:
    PlayerMeters::GateState state = PlayerMeters::GateState::open;
};

/** The chromatic tuner, shown in place of the knob grid while it is open: the note, how
    many cents it is off on a -50 .. +50 scale, its frequency, the reference A4 and the
    mute switch. It analyses the processor's tuner samples each time refresh is called. */
class TunerView : public juce::Component
{
public:
    explicit TunerView (SarvokFXAudioProcessor&);

    /** One analysis of the latest input; secondsSinceLast since the previous call. */
    void refresh (float secondsSinceLast);

    /** Starts over: no note, nothing remembered (the tuner has just opened). */
    void restart();

    const TunerReading& reading() const { return tunerReading; }

    /** What the view shows as text: "A2", "+3.1 cents", "110.19 Hz" (empty without a note). */
    juce::String noteText() const;
    juce::String centsText() const;
    juce::String frequencyText() const;

    juce::Slider referenceSlider;
    juce::Label referenceLabel;
    juce::ToggleButton muteToggle { "Mute while tuning" };

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    SarvokFXAudioProcessor& processor;
    PitchDetector detector;
    TunerReading tunerReading;
    std::vector<float> history;
    juce::Rectangle<int> noteArea, scaleArea;
};
