#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's appearance: LookAndFeel_V4's dark scheme with one orange accent, flat
    knobs and bars, and single-line captions. */
class SarvokLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SarvokLookAndFeel();
    ~SarvokLookAndFeel() override;

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    /** Only the constructor reads it: every accented colour is set from it once. */
    juce::Colour accent { 0xffcf5c36 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SarvokLookAndFeel)
};
