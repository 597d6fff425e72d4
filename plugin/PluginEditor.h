#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "PlayerWidgets.h"
#include "PluginProcessor.h"
#include "SarvokLookAndFeel.h"

#include <memory>
#include <variant>
#include <vector>

/** "Build: Dec 9 2025 12:44:41" style date and time from the compiler's __DATE__ and __TIME__
    strings; __DATE__ pads a single-digit day with a space, which is dropped here. */
juce::String formatBuildTimestamp (const char* compilerDate, const char* compilerTime);

/** The six paragraphs of the about box, with the date and time this file was compiled. */
juce::String makeAboutText();

/** The plug-in window: a knob grid, selector rows and reverb sliders, all bound to the
    processor's parameters, plus the program selector and the about button; for the
    player, input and output meters on the window's left and right edges, the gate's light
    by its knob, and a tuner that takes the knob grid's place while it is open.

    The controls are public so that the tests and the snapshot renderer can reach them;
    nothing else should touch them. Member order matters: the look-and-feel outlives the
    controls, and the attachments go before the controls they are bound to. */
class SarvokFXAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer
{
public:
    explicit SarvokFXAudioProcessorEditor (SarvokFXAudioProcessor&);
    ~SarvokFXAudioProcessorEditor() override;

    /** The window is never lower than this, in pixels: every control keeps its full size. */
    static constexpr int minimumHeight = 766;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    SarvokFXAudioProcessor& audioProcessor;
    SarvokLookAndFeel customLookAndFeel;

    juce::ComboBox presetBox;
    // True while the editor itself changes presetBox's selection, so that it is not sent back.
    bool ignorePresetChange = false;
    juce::TextButton aboutButton { "?" };
    juce::TooltipWindow tooltipWindow { this, 500 };

    juce::ComboBox curveBox, postClipBox, cabBox;
    juce::ToggleButton oversamplingToggle, cabSimToggle;

    juce::Slider driveSlider, thresholdSlider, outGainSlider, gateSlider, mixSlider,
        eqLowSlider, eqMidSlider, eqHighSlider, colourSlider, cascadeStagesSlider, tanhModeSlider;

    juce::Label curveLabel, cabLabel, postClipLabel, driveLabel, thresholdLabel, outGainLabel,
        gateLabel, mixLabel, oversamplingLabel, eqLowLabel, eqMidLabel, eqHighLabel, colourLabel,
        cascadeStagesLabel, tanhModeLabel, cabSimLabel;

    juce::Slider wetSlider, decaySlider, dampSlider, diffusionSlider, sizeSlider, widthSlider,
        modAmountSlider, modRateSlider;

    juce::Label wetLabel, decayLabel, dampLabel, diffusionLabel, sizeLabel, widthLabel,
        modAmountLabel, modRateLabel;

    // The player's view of the audio: meters on the window's edges, the gate light beside
    // the Gate caption, and the tuner with its button on the top bar.
    PeakMeterView inputMeter { "Input" }, outputMeter { "Output" };
    GateLight gateLight;
    juce::TextButton tunerButton { "Tuner" };
    TunerView tunerView { audioProcessor };

    /** Opens or closes the tuner: it takes the knob grid's place, and the input goes to it. */
    void showTuner (bool open);

    /** Takes what the audio thread published since the last call and moves the meters,
        the gate light and the tuner; the window's timer calls it about 30 times a second. */
    void refreshLive (float secondsSinceLast);

    /** One attachment per parameter the editor shows, made from the parameter table. */
    std::vector<std::variant<std::unique_ptr<SliderAttachment>, std::unique_ptr<ComboBoxAttachment>,
                             std::unique_ptr<ButtonAttachment>>> attachments;

private:
    /** The window's clock for the meters and the tuner, apart from the program selector's. */
    struct LiveTimer : juce::Timer
    {
        std::function<void()> callback;
        void timerCallback() override { callback(); }
    };

    LiveTimer liveTimer;
    double lastLiveMs = 0.0;
    juce::Rectangle<int> knobGridArea;

    /** Every component of the knob grid, the gate light included. */
    std::vector<juce::Component*> gridComponents();
    void showAboutBox();
    void fillPresetBox();
    void updateCurveDependentKnobs();
    void updateCabSelectorForCabSim();
    /** The control a parameter is attached to, or nullptr for one the editor does not show. */
    juce::Component* controlFor (const char* id);
    void attachControls();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SarvokFXAudioProcessorEditor)
};
