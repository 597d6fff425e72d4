#include "PluginEditor.h"

#include "CabIRTables.h"
#include "ParameterIDs.h"

#include <iterator>
#include <utility>

namespace
{
// Every knob sweeps 270 degrees clockwise, from 7:30 to 4:30, in radians from 12 o'clock.
constexpr float knobStartAngle = 3.9269910f; // 1.25 pi
constexpr float knobEndAngle = 8.6393805f;   // 2.75 pi

constexpr const char* curveTooltip =
    "Distortion curve models.\nThey're tagged with their relative CPU expense compared with one another, "
    "but they're all still relatively low-cost and there's not a huge amount of difference between them.\n\n";
constexpr const char* cabTooltip =
    "Speaker cab simulation impulse responses with some very loose nomenclature\n\n"
    "Note: it's not possible to load custom IRs because these built-in IRs are heavily tweaked to sound "
    "usable at low tap-counts (using less CPU)";
constexpr const char* cabSimTooltip =
    "Switches the speaker cab simulation on or off.\n\nOff, the signal skips the cab IR (the Cab IR choice is kept "
    "for when it comes back on); for running into a real cab or a separate IR loader.";
constexpr const char* thresholdTooltip =
    "The threshold beyond which clipping samples are folded/wrapped. \n\nOnly applies to the Fold curve.";
constexpr const char* oversamplingTooltip =
    "2x oversampling normally gives better distortion sounds, although in some cases you might get "
    "better-sounding results without. \n\nDisabling this saves some CPU.";
constexpr const char* colourTooltip = "A lowpass filter to boost or cut the input signal around 250Hz";
constexpr const char* eqLowTooltip = "Low shelf EQ, applied AFTER distortion and IR convolution";
constexpr const char* eqMidTooltip = "Peaking EQ, applied AFTER distortion and IR convolution";
constexpr const char* eqHighTooltip = "High shelf EQ, applied AFTER distortion and IR convolution";
constexpr const char* cascadeTooltip =
    "Sets how many times SoftTanh and SoftAtan distortion modes run the signal through their respective "
    "soft-clip saturators.\n\n Higher values cost slightly more CPU.";
constexpr const char* tanhModeTooltip =
    "Choose from different algorithms for calculating a fast approximation of tanh.\n\n"
    "The algorithms are in ascending order of accuracy and therefore CPU cost.";
constexpr const char* tunerTooltip =
    "A chromatic tuner on the input, in place of the knobs while it is open; click again to close it.";
constexpr const char* wetTooltip =
    "Wet amount of Sarvok Reverb, a low-cost but characterful reverb partly inspired by the "
    "half-samplerate vibe of the original Sony PlayStation's built-in hardware reverb.";

/** The curve menu carries CPU hints, so its texts differ from the parameter's choice names. */
constexpr const char* curveItems[] = {
    "Soft Tanh (medium CPU)", "Soft Atan (medium CPU)", "HighGain (medium CPU)",
    "HigherGain (high CPU)",  "Fold (low CPU)",         "Fuzz (medium/high CPU)"
};

// A tick box alone: the framework draws it 15 pixels wide, 4 pixels in from the left.
constexpr int cabSimToggleWidth = 23;

// The item ids of curveBox whose curves use the two optional knobs.
constexpr int foldCurveId = 5;
constexpr int firstCurveIdWithoutCascade = 3;

juce::Font titleFont()
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (15.0f, juce::Font::bold));
#else
    return juce::Font (15.0f, juce::Font::bold);
#endif
}
} // namespace

juce::String formatBuildTimestamp (const char* compilerDate, const char* compilerTime)
{
    // __DATE__ is "Mmm dd yyyy" with the day padded by a space ("Dec  9 2025").
    return juce::String (compilerDate).replace ("  ", " ") + " " + juce::String (compilerTime);
}

juce::String makeAboutText()
{
    const juce::StringArray paragraphs {
        "SarvokFX",
        "version " JucePlugin_VersionString,
        "Build: " + formatBuildTimestamp (__DATE__, __TIME__),
        "DISCLAIMER",
        "This software is provided \"AS IS\", without any warranty, express or implied. Use it at your own risk.",
        "In no event shall the author be held liable for any damages, losses, or other liability arising from "
        "the use of (or inability to use) this software."
    };
    return paragraphs.joinIntoString ("\n\n");
}

//==============================================================================
SarvokFXAudioProcessorEditor::SarvokFXAudioProcessorEditor (SarvokFXAudioProcessor& p)
    : AudioProcessorEditor (p), audioProcessor (p)
{
    setLookAndFeel (&customLookAndFeel);

    addAndMakeVisible (aboutButton);
    aboutButton.onClick = [this] { showAboutBox(); };

    addAndMakeVisible (presetBox);
    fillPresetBox();
    presetBox.onChange = [this]
    {
        if (ignorePresetChange)
            return;

        // With no item selected this is -1, which the processor ignores.
        audioProcessor.selectProgramFromEditor (presetBox.getSelectedId() - 1);
    };
    startTimer (100);

    addAndMakeVisible (curveBox);
    for (int i = 0; i < (int) std::size (curveItems); ++i)
        curveBox.addItem (curveItems[i], i + 1);
    curveBox.onChange = [this] { updateCurveDependentKnobs(); };
    // Asynchronous on purpose: the knobs follow the curve once the attachment below has
    // set it, even when the parameter is at the first item and the attachment stays quiet.
    curveBox.setSelectedId (1);
    curveBox.setTooltip (curveTooltip);

    // The audio thread follows "cab_ir" by itself, so this selector needs no handler: the
    // attachment alone carries the choice to the parameter.
    addAndMakeVisible (cabBox);
    {
        juce::StringArray names;
        for (const auto& preset : kCabIRPresets)
            names.add (preset.name);
        cabBox.addItemList (names, 1);
    }
    {
        const auto* rawCab = audioProcessor.apvts.getRawParameterValue (ParameterIDs::cabIR);
        const int index = rawCab != nullptr ? (int) rawCab->load() : 0;
        cabBox.setSelectedId (cabBox.getItemId (index), juce::dontSendNotification);
    }
    cabBox.setTooltip (cabTooltip);

    // The cab switch; while it is off the Cab IR selector is dimmed, so the window never
    // shows a cabinet as playing when it is not. Whoever turns it (the user, the host,
    // automation or a restored state), the attachment reports it through onClick.
    addAndMakeVisible (cabSimToggle);
    cabSimToggle.setTooltip (cabSimTooltip);
    cabSimLabel.setTooltip (cabSimTooltip);
    cabSimToggle.onClick = [this] { updateCabSelectorForCabSim(); };

    const auto setUpKnob = [this] (juce::Slider& knob, const char* tooltip)
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 18);
        knob.setRotaryParameters (knobStartAngle, knobEndAngle, true);
        knob.setLookAndFeel (&customLookAndFeel);
        addAndMakeVisible (knob);

        if (tooltip != nullptr)
            knob.setTooltip (tooltip);
    };

    setUpKnob (driveSlider, nullptr);
    setUpKnob (thresholdSlider, thresholdTooltip);
    addAndMakeVisible (oversamplingToggle);
    oversamplingToggle.setTooltip (oversamplingTooltip);
    oversamplingLabel.setTooltip (oversamplingToggle.getTooltip());
    setUpKnob (colourSlider, colourTooltip);
    setUpKnob (eqLowSlider, eqLowTooltip);
    setUpKnob (eqMidSlider, eqMidTooltip);
    setUpKnob (eqHighSlider, eqHighTooltip);
    setUpKnob (cascadeStagesSlider, cascadeTooltip);
    setUpKnob (tanhModeSlider, tanhModeTooltip);
    tanhModeLabel.setTooltip (tanhModeSlider.getTooltip());
    setUpKnob (mixSlider, nullptr);
    setUpKnob (outGainSlider, nullptr);
    setUpKnob (gateSlider, nullptr);

    addAndMakeVisible (postClipBox);
    postClipBox.addItem ("None", 1);
    postClipBox.addItem ("Soft", 2);
    postClipBox.addItem ("Hard", 3);
    postClipBox.setSelectedId (1);

    for (auto* slider : { &wetSlider, &decaySlider, &dampSlider, &diffusionSlider,
                          &sizeSlider, &widthSlider, &modAmountSlider, &modRateSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
        slider->setLookAndFeel (&customLookAndFeel);
        addAndMakeVisible (*slider);
    }
    wetSlider.setTooltip (wetTooltip);
    wetLabel.setTooltip (wetTooltip);

    // Each attachment sets its control from the parameter at once; a selector that changes
    // here runs its handler synchronously.
    attachControls();
    updateCabSelectorForCabSim();

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
    inputMeter.onClipCleared = [this] { audioProcessor.playerMeters().clearInputClip(); };
    outputMeter.onClipCleared = [this] { audioProcessor.playerMeters().clearOutputClip(); };
    addAndMakeVisible (gateLight);

    addAndMakeVisible (tunerButton);
    tunerButton.setClickingTogglesState (true);
    tunerButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffcf5c36));
    tunerButton.setTooltip (tunerTooltip);
    tunerButton.onClick = [this] { showTuner (tunerButton.getToggleState()); };
    addChildComponent (tunerView);

    liveTimer.callback = [this]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto seconds = lastLiveMs > 0.0 ? juce::jlimit (0.0, 0.5, (now - lastLiveMs) * 0.001) : 0.0;
        lastLiveMs = now;
        refreshLive ((float) seconds);
    };
    liveTimer.startTimerHz (30);

    setResizable (true, true);
    // The smallest height still holds every row at full size: the grid and selector rows
    // end at 472, the eight reverb rows take 8 x 28 + 7 x 6 below a 16-pixel gap, and the
    // margin is 12 (766). Any smaller and the reverb rows would be squeezed out of reach.
    setResizeLimits (500, minimumHeight, 2000, 1400);
    setSize (512, 780);

    const std::pair<juce::Label*, const char*> captions[] = {
        { &curveLabel, "Curve" },
        { &cabLabel, "Cab IR" },
        { &driveLabel, "Drive" },
        { &thresholdLabel, "Fold Thresh" },
        { &cascadeStagesLabel, "Cascade Stages" },
        { &tanhModeLabel, "Tanh Mode" },
        { &colourLabel, "Colour" },
        { &oversamplingLabel, "Oversampling" },
        { &cabSimLabel, "Enable Cab Sim" },
        { &eqLowLabel, "Eq Low" },
        { &eqMidLabel, "Eq Mid" },
        { &eqHighLabel, "Eq High" },
        { &gateLabel, "Gate" },
        { &outGainLabel, "Out Gain" },
        { &mixLabel, "Mix" },
        { &postClipLabel, "Post-clip Mode" },
        { &wetLabel, "Wet" },
        { &decayLabel, "Decay" },
        { &dampLabel, "Damp" },
        { &diffusionLabel, "Diff" },
        { &sizeLabel, "Size" },
        { &widthLabel, "Width" },
        { &modAmountLabel, "Mod Amt" },
        { &modRateLabel, "Mod Rate" },
    };

    for (const auto& [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    // Once more with the captions' texts, which place the gate light.
    resized();
}

SarvokFXAudioProcessorEditor::~SarvokFXAudioProcessorEditor()
{
    // A tuner left open goes with its window: the input no longer feeds it, and a mute while
    // tuning ends.
    if (tunerView.isVisible())
        audioProcessor.setTunerOpen (false);

    // The members then go in reverse order: attachments, controls, and the look-and-feel last.
    setLookAndFeel (nullptr);
}

//==============================================================================
void SarvokFXAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));

    // The plug-in's name in the free space left of the program selector: the host's window
    // title is not always visible, and the strip would otherwise stay empty.
    const auto titleArea = juce::Rectangle<int>::leftTopRightBottom (12, 12, presetBox.getX() - 8, 40);

    if (titleArea.getWidth() <= 0)
        return;

    g.setColour (juce::Colours::whitesmoke);
    g.setFont (titleFont());
    g.drawFittedText ("SarvokFX", titleArea, juce::Justification::centredLeft, 1);
}

void SarvokFXAudioProcessorEditor::resized()
{
    auto area = getLocalBounds().reduced (12);

    auto top = area.removeFromTop (28);
    aboutButton.setBounds (top.removeFromRight (28));
    top.removeFromRight (8);
    // The selector keeps its size even where the strip is too narrow for it.
    presetBox.setBounds (top.getX() + (top.getWidth() - 240) / 2,
                         top.getY() + (top.getHeight() - 28) / 2, 240, 28);

    area.removeFromTop (8);

    // On the top bar, between the program selector and the about button.
    tunerButton.setBounds (aboutButton.getX() - 8 - 60, aboutButton.getY(), 60, 28);

    // The grid depends on the width only; the top-right cell holds the cab switch.
    const auto knobs = area.removeFromTop (360);
    knobGridArea = knobs;
    tunerView.setBounds (knobs);
    const int columnWidth = (knobs.getWidth() - 24) / 4;
    const std::pair<juce::Label*, juce::Slider*> grid[3][4] = {
        { { &tanhModeLabel, &tanhModeSlider }, { &thresholdLabel, &thresholdSlider },
          { &cascadeStagesLabel, &cascadeStagesSlider }, { &cabSimLabel, nullptr } },
        { { &colourLabel, &colourSlider }, { &eqLowLabel, &eqLowSlider },
          { &eqMidLabel, &eqMidSlider }, { &eqHighLabel, &eqHighSlider } },
        { { &gateLabel, &gateSlider }, { &driveLabel, &driveSlider },
          { &mixLabel, &mixSlider }, { &outGainLabel, &outGainSlider } },
    };

    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            const auto [label, knob] = grid[row][column];

            if (label == nullptr)
                continue;

            const int x = knobs.getX() + column * (columnWidth + 8);
            const int y = knobs.getY() + row * 120;
            label->setBounds (x, y, columnWidth, 18);
            const juce::Rectangle<int> knobArea (x + 6, y + 24, juce::jmax (0, columnWidth - 12), 80);

            if (knob != nullptr)
                knob->setBounds (knobArea);
            else
                cabSimToggle.setBounds (knobArea.withSizeKeepingCentre (cabSimToggleWidth, 28));
        }
    }

    // Each strip takes at most what is left, so a narrow window shortens the second control.
    const auto layOutSelectorRow = [] (juce::Rectangle<int> row, juce::Component& firstCaption,
                                       juce::Component& firstControl, juce::Component& secondCaption,
                                       juce::Component& secondControl)
    {
        firstCaption.setBounds (row.removeFromLeft (80));
        firstControl.setBounds (row.removeFromLeft (220));
        row.removeFromLeft (10);
        secondCaption.setBounds (row.removeFromLeft (100));
        secondControl.setBounds (row.removeFromLeft (160));
    };

    // The gate light just right of the word "Gate", inside its caption's strip.
    {
        const auto caption = gateLabel.getBounds();
        const auto textWidth = juce::roundToInt (gateLabel.getFont().getStringWidthFloat (gateLabel.getText()));
        gateLight.setBounds (juce::Rectangle<int> (10, 10).withCentre ({ caption.getCentreX() + textWidth / 2 + 12,
                                                                         caption.getCentreY() }));
    }

    // The meters in the margins left and right, from the grid's top to above the corner resizer.
    const int meterTop = knobs.getY();
    const int meterHeight = juce::jmax (0, getHeight() - 20 - meterTop);
    inputMeter.setBounds (2, meterTop, 8, meterHeight);
    outputMeter.setBounds (getWidth() - 10, meterTop, 8, meterHeight);

    layOutSelectorRow (area.removeFromTop (28), curveLabel, curveBox, postClipLabel, postClipBox);
    area.removeFromTop (8);
    layOutSelectorRow (area.removeFromTop (28), cabLabel, cabBox, oversamplingLabel, oversamplingToggle);
    area.removeFromTop (16);

    const std::pair<juce::Label*, juce::Slider*> reverbRows[] = {
        { &wetLabel, &wetSlider },           { &decayLabel, &decaySlider },
        { &dampLabel, &dampSlider },         { &diffusionLabel, &diffusionSlider },
        { &sizeLabel, &sizeSlider },         { &widthLabel, &widthSlider },
        { &modAmountLabel, &modAmountSlider }, { &modRateLabel, &modRateSlider },
    };

    for (size_t i = 0; i < std::size (reverbRows); ++i)
    {
        if (i > 0)
            area.removeFromTop (6);

        auto row = area.removeFromTop (28);
        reverbRows[i].first->setBounds (row.removeFromLeft (80));
        reverbRows[i].second->setBounds (row);
    }
}

//==============================================================================
void SarvokFXAudioProcessorEditor::timerCallback()
{
    // Shows a program chosen elsewhere (the host) without sending it back.
    const int id = audioProcessor.getCurrentProgram() + 1;

    if (presetBox.getSelectedId() == id)
        return;

    ignorePresetChange = true;
    presetBox.setSelectedId (id, juce::dontSendNotification);
    ignorePresetChange = false;
}

std::vector<juce::Component*> SarvokFXAudioProcessorEditor::gridComponents()
{
    return { &tanhModeLabel, &tanhModeSlider, &thresholdLabel, &thresholdSlider, &cascadeStagesLabel,
             &cascadeStagesSlider, &cabSimLabel, &cabSimToggle, &colourLabel, &colourSlider, &eqLowLabel,
             &eqLowSlider, &eqMidLabel, &eqMidSlider, &eqHighLabel, &eqHighSlider, &gateLabel, &gateSlider,
             &driveLabel, &driveSlider, &mixLabel, &mixSlider, &outGainLabel, &outGainSlider, &gateLight };
}

void SarvokFXAudioProcessorEditor::showTuner (bool open)
{
    // The grid's controls are hidden, not covered, so none can be reached by accident behind it.
    for (auto* component : gridComponents())
        component->setVisible (! open);

    tunerView.restart();
    tunerView.setVisible (open);
    tunerButton.setToggleState (open, juce::dontSendNotification);
    audioProcessor.setTunerOpen (open);
}

void SarvokFXAudioProcessorEditor::refreshLive (float secondsSinceLast)
{
    auto& meters = audioProcessor.playerMeters();
    inputMeter.update (meters.takeInputPeak(), meters.inputClipped(), secondsSinceLast);
    outputMeter.update (meters.takeOutputPeak(), meters.outputClipped(), secondsSinceLast);
    gateLight.setState (meters.gate());

    if (tunerView.isVisible())
        tunerView.refresh (secondsSinceLast);
}

void SarvokFXAudioProcessorEditor::fillPresetBox()
{
    presetBox.clear();

    for (int i = 0; i < audioProcessor.getNumPrograms(); ++i)
        presetBox.addItem (audioProcessor.getProgramName (i), i + 1);

    // Id 0 (no program applied yet) leaves the selector empty.
    ignorePresetChange = true;
    presetBox.setSelectedId (audioProcessor.getCurrentProgram() + 1, juce::dontSendNotification);
    ignorePresetChange = false;
}

void SarvokFXAudioProcessorEditor::updateCurveDependentKnobs()
{
    // The fold threshold only acts on the Fold curve, the cascade count only on the two soft
    // curves; the knobs that do nothing are disabled and dimmed, their captions stay.
    const bool thresholdLive = curveBox.getSelectedId() == foldCurveId;
    thresholdSlider.setEnabled (thresholdLive);
    thresholdSlider.setAlpha (thresholdLive ? 1.0f : 0.2f);

    const bool cascadeLive = curveBox.getSelectedId() < firstCurveIdWithoutCascade;
    cascadeStagesSlider.setEnabled (cascadeLive);
    cascadeStagesSlider.setAlpha (cascadeLive ? 1.0f : 0.2f);
}

void SarvokFXAudioProcessorEditor::updateCabSelectorForCabSim()
{
    // Dimmed, not disabled: a cabinet can still be chosen for when the switch comes back on.
    const bool cabinetPlays = cabSimToggle.getToggleState();
    cabBox.setAlpha (cabinetPlays ? 1.0f : 0.35f);
    cabLabel.setAlpha (cabinetPlays ? 1.0f : 0.35f);
}

juce::Component* SarvokFXAudioProcessorEditor::controlFor (const char* id)
{
    namespace ID = ParameterIDs;

    const std::pair<const char*, juce::Component*> controls[] = {
        { ID::curve, &curveBox }, { ID::cabIR, &cabBox }, { ID::postClipMode, &postClipBox },
        { ID::oversampling, &oversamplingToggle }, { ID::enableCabSim, &cabSimToggle },
        { ID::drive, &driveSlider }, { ID::threshold, &thresholdSlider }, { ID::outGain, &outGainSlider },
        { ID::gate, &gateSlider }, { ID::mix, &mixSlider }, { ID::eqLow, &eqLowSlider },
        { ID::eqMid, &eqMidSlider }, { ID::eqHigh, &eqHighSlider }, { ID::colourAmount, &colourSlider },
        { ID::cascadeStages, &cascadeStagesSlider }, { ID::tanhMode, &tanhModeSlider },
        { ID::wet, &wetSlider }, { ID::decay, &decaySlider }, { ID::damp, &dampSlider },
        { ID::diffusion, &diffusionSlider }, { ID::size, &sizeSlider }, { ID::width, &widthSlider },
        { ID::modAmount, &modAmountSlider }, { ID::modRate, &modRateSlider },
    };

    for (const auto& [controlId, control] : controls)
        if (juce::StringRef (controlId) == juce::StringRef (id))
            return control;

    return nullptr;
}

void SarvokFXAudioProcessorEditor::attachControls()
{
    auto& state = audioProcessor.apvts;

    // Each attachment sets its control from the parameter at once; a selector that changes
    // here runs its handler synchronously.
    for (const auto& info : kParameters)
    {
        auto* control = controlFor (info.id);

        if (control == nullptr)
            continue;

        switch (info.kind)
        {
            case ParameterKind::choice:
                attachments.push_back (std::make_unique<ComboBoxAttachment> (state, info.id, dynamic_cast<juce::ComboBox&> (*control)));
                break;

            case ParameterKind::toggle:
                attachments.push_back (std::make_unique<ButtonAttachment> (state, info.id, dynamic_cast<juce::Button&> (*control)));
                break;

            case ParameterKind::real:
            case ParameterKind::integer:
                attachments.push_back (std::make_unique<SliderAttachment> (state, info.id, dynamic_cast<juce::Slider&> (*control)));
                break;
        }
    }
}

void SarvokFXAudioProcessorEditor::showAboutBox()
{
    auto content = std::make_unique<juce::Label>();
    content->setText (makeAboutText(), juce::dontSendNotification);
    content->setJustificationType (juce::Justification::centred);
    content->setColour (juce::Label::textColourId, juce::Colours::white);
    content->setSize (320, 320);

    // No parent: the box is a desktop window with the framework's default look, which wraps
    // the text over as many lines as fit. It lives on until the user dismisses it.
    juce::CallOutBox::launchAsynchronously (std::move (content), aboutButton.getScreenBounds(), nullptr);
}
