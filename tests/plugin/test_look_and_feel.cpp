#include "SarvokLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
const juce::Colour canvas { 0xff000000 };

/** Draws into a fresh opaque black image. */
juce::Image drawOn (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (canvas);
    draw (g);
    return image;
}

/** True where the orange accent dominates the pixel: the value arc, the dot, a filled bar. */
bool isAccent (juce::Colour c)
{
    return c.getRed() > 150 && c.getRed() > c.getBlue() + 80;
}

struct KnobFixture
{
    SarvokLookAndFeel lookAndFeel;
    juce::Slider knob;

    KnobFixture()
    {
        knob.setLookAndFeel (&lookAndFeel);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    }

    ~KnobFixture() { knob.setLookAndFeel (nullptr); }

    /** A knob in a width x height area at (0, 0), at a given position 0 ... 1. */
    juce::Image draw (float position, int width = 104, int height = 104)
    {
        return drawOn (width, height, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawRotarySlider (g, 0, 0, width, height, position, 0.0f, 1.0f, knob);
        });
    }
};

/** A point at a given radius and angle (clockwise from 12 o'clock) around a centre. */
juce::Point<int> pointAt (float cx, float cy, float radius, float angle)
{
    return { juce::roundToInt (cx + radius * std::sin (angle)), juce::roundToInt (cy - radius * std::cos (angle)) };
}
} // namespace

TEST (LookAndFeel, ColourTable)
{
    SarvokLookAndFeel lookAndFeel;
    const juce::uint32 accent = 0xffcf5c36;

    const struct { int id; juce::uint32 argb; } colours[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff3a3a3a },
        { juce::Label::textColourId, 0xffeaeaea },
        { juce::Label::outlineColourId, 0x00000000 },
        { juce::Slider::textBoxTextColourId, 0xffeaeaea },
        { juce::Slider::textBoxBackgroundColourId, 0xff2b2b2b },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxHighlightColourId, accent },
        { juce::Slider::trackColourId, 0xff707070 },
        { juce::Slider::thumbColourId, accent },
        { juce::ComboBox::backgroundColourId, 0xff2b2b2b },
        { juce::ComboBox::textColourId, 0xffeaeaea },
        { juce::ComboBox::outlineColourId, 0x00000000 },
        { juce::PopupMenu::backgroundColourId, 0xff2b2b2b },
        { juce::PopupMenu::textColourId, 0xffeaeaea },
        { juce::PopupMenu::highlightedBackgroundColourId, accent },
        { juce::PopupMenu::highlightedTextColourId, 0xff101010 },
        { juce::ToggleButton::textColourId, 0xffeaeaea },
        { juce::TextButton::buttonColourId, 0xff2b2b2b },
        { juce::TextButton::textColourOnId, 0xff101010 },
        { juce::TextButton::textColourOffId, 0xffeaeaea },
    };

    for (const auto& c : colours)
        EXPECT_EQ (lookAndFeel.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;

    // The colours the routines read but leave to the dark scheme.
    juce::LookAndFeel_V4 dark;
    for (int id : { (int) juce::Slider::rotarySliderFillColourId, (int) juce::Slider::rotarySliderOutlineColourId,
                    (int) juce::Label::backgroundColourId })
        EXPECT_EQ (lookAndFeel.findColour (id), dark.findColour (id)) << std::hex << id;
}

TEST (LookAndFeel, KnobShowsTheStartDotOnlyAtZero)
{
    KnobFixture f;
    // 104 x 104 area: bounds 100 x 100, r = 50, centre (52, 52); the dot sits 36 pixels from
    // the centre towards 7:30.
    const auto dot = pointAt (52.0f, 52.0f, 36.0f, 1.25f * juce::MathConstants<float>::pi);

    const auto atZero = f.draw (0.0f);
    EXPECT_TRUE (isAccent (atZero.getPixelAt (dot.x, dot.y))) << atZero.getPixelAt (dot.x, dot.y).toString();

    for (float position : { 1.0e-6f, 0.001f, 0.5f, 1.0f })
    {
        const auto image = f.draw (position);
        EXPECT_FALSE (isAccent (image.getPixelAt (dot.x, dot.y))) << position;
    }
}

TEST (LookAndFeel, KnobValueArcRunsClockwiseFromHalfPastSeven)
{
    KnobFixture f;
    const float pi = juce::MathConstants<float>::pi;
    // The arcs run at r - 0.1 * lineW = 50 - 1.1 = 48.9 from the centre.
    const auto onArc = [&] (float angle) { return pointAt (52.0f, 52.0f, 48.9f, angle); };

    const struct { float position; float angle; bool lit; } cases[] = {
        { 0.5f, 1.5f * pi, true },    // 9 o'clock, passed on the way up
        { 0.5f, 2.0f * pi - 0.2f, true },
        { 0.5f, 2.0f * pi + 0.2f, false },
        { 0.5f, 2.5f * pi, false },   // 3 o'clock, not yet reached
        { 1.0f, 2.7f * pi, true },    // next to the end at 4:30
        { 0.0f, 1.5f * pi, false },   // only the track
        { 0.25f, 1.625f * pi - 0.2f, true },
        { 0.25f, 1.625f * pi + 0.2f, false },
    };

    for (const auto& c : cases)
    {
        const auto image = f.draw (c.position);
        const auto p = onArc (c.angle);
        EXPECT_EQ (isAccent (image.getPixelAt (p.x, p.y)), c.lit)
            << "position " << c.position << " angle " << c.angle << " " << image.getPixelAt (p.x, p.y).toString();
    }
}

TEST (LookAndFeel, KnobIsACircleOfTheSmallerSideMinusFourCentredInItsArea)
{
    KnobFixture f;
    // 140 x 64: bounds (2, 2, 136, 60), size 60, r = 30, centre (70, 32).
    const auto image = f.draw (0.0f, 140, 64);

    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != canvas)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    // The rim bounds the body at the bottom (no arc at 6 o'clock); the arc's stroke
    // (6.6 wide, centred 0.66 inside the rim) reaches 2.64 beyond it at the sides and the top.
    EXPECT_NEAR (bottom, 62, 1);
    EXPECT_NEAR (top, 0, 1);
    EXPECT_NEAR (left, 37, 1);
    EXPECT_NEAR (right, 102, 1);
    EXPECT_NEAR ((left + right) / 2.0, 70.0, 1.0);
}

TEST (LookAndFeel, LinearSliderFillsFromTheStartOrFromZero)
{
    SarvokLookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.setLookAndFeel (&lookAndFeel);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);

    // A 202 x 12 area: the bar's inner rectangle is x 1 ... 201, so x = 1 + 200 * proportion.
    enum Fill { none, saturated, desaturated };
    const struct { double lo, hi, value; int x; Fill expected; } cases[] = {
        { 0.0, 1.0, 0.0, 5, none },        // at the minimum only the track
        { 0.0, 1.0, 0.0, 100, none },
        { 0.0, 1.0, 1.0, 2, saturated },   // at the maximum the whole bar
        { 0.0, 1.0, 1.0, 199, saturated },
        { 0.0, 1.0, 0.25, 40, saturated },
        { 0.0, 1.0, 0.25, 60, none },
        { -1.0, 1.0, 0.5, 90, none },      // across zero: from the middle to the value
        { -1.0, 1.0, 0.5, 110, saturated },
        { -1.0, 1.0, 0.5, 145, saturated },
        { -1.0, 1.0, 0.5, 160, none },
        { -1.0, 1.0, -0.5, 40, none },
        { -1.0, 1.0, -0.5, 60, desaturated },
        { -1.0, 1.0, -0.5, 95, desaturated },
        { -1.0, 1.0, -0.5, 110, none },
        { -60.0, 0.0, -30.0, 80, saturated }, // ends at zero: a plain range from its start
        { -60.0, 0.0, -30.0, 120, none },
    };

    for (const auto& c : cases)
    {
        slider.setRange (c.lo, c.hi);
        slider.setValue (c.value, juce::dontSendNotification);
        const auto image = drawOn (202, 12, [&] (juce::Graphics& g)
        {
            lookAndFeel.drawLinearSlider (g, 0, 0, 202, 12, 0.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
        });
        const auto pixel = image.getPixelAt (c.x, 6);

        const bool filled = pixel.getRed() > 120;
        const bool orange = pixel.getRed() > pixel.getBlue() + 80;
        const Fill seen = ! filled ? none : (orange ? saturated : desaturated);
        EXPECT_EQ (seen, c.expected) << "range " << c.lo << " .. " << c.hi << ", value " << c.value
                                     << ", x " << c.x << ": " << pixel.toString();
    }

    // The zero line of a bipolar bar, drawn where the value does not cover it.
    slider.setRange (-1.0, 1.0);
    slider.setValue (0.0, juce::dontSendNotification);
    const auto image = drawOn (202, 12, [&] (juce::Graphics& g)
    {
        lookAndFeel.drawLinearSlider (g, 0, 0, 202, 12, 0.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
    });
    EXPECT_NE (image.getPixelAt (101, 6), image.getPixelAt (60, 6));
    EXPECT_EQ (image.getPixelAt (60, 6), image.getPixelAt (140, 6));

    slider.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, VerticalBarFillsUpwards)
{
    SarvokLookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.setLookAndFeel (&lookAndFeel);
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.25, juce::dontSendNotification);

    // Inner rectangle y 1 ... 201: filled from 151 down to 201.
    const auto image = drawOn (12, 202, [&] (juce::Graphics& g)
    {
        lookAndFeel.drawLinearSlider (g, 0, 0, 12, 202, 0.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, slider);
    });
    EXPECT_TRUE (isAccent (image.getPixelAt (6, 180)));
    EXPECT_FALSE (isAccent (image.getPixelAt (6, 120)));
    slider.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, LabelFillsItsBackgroundAndDrawsOneLine)
{
    SarvokLookAndFeel lookAndFeel;
    juce::Label label ({}, "Cascade Stages Cascade Stages Cascade Stages");
    label.setLookAndFeel (&lookAndFeel);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff0000ff));
    label.setSize (80, 120);

    const auto image = drawOn (80, 120, [&] (juce::Graphics& g) { lookAndFeel.drawLabel (g, label); });
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xff0000ffu);

    // The text ink (anything not the blue background) stays within one line's height.
    int top = image.getHeight(), bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getRed() > 60)
            {
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    ASSERT_GE (bottom, top) << "no text drawn";
    EXPECT_LT (bottom - top, (int) label.getFont().getHeight() + 2);
    EXPECT_NEAR ((top + bottom) / 2.0, 60.0, 4.0);
    label.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, MenuBackgroundIsRoundedAndTextEditorHasNoOutline)
{
    SarvokLookAndFeel lookAndFeel;

    const auto menu = drawOn (100, 60, [&] (juce::Graphics& g) { lookAndFeel.drawPopupMenuBackground (g, 100, 60); });
    EXPECT_EQ (menu.getPixelAt (50, 30).getARGB(), 0xff2b2b2bu);
    EXPECT_EQ (menu.getPixelAt (99, 59).getARGB(), canvas.getARGB()) << "rounded corner";
    EXPECT_EQ (menu.getPixelAt (50, 0).getARGB(), 0xff2b2b2bu);

    juce::TextEditor editor;
    editor.setLookAndFeel (&lookAndFeel);
    editor.setSize (100, 30);
    editor.setWantsKeyboardFocus (true);
    const auto outline = drawOn (100, 30, [&] (juce::Graphics& g) { lookAndFeel.drawTextEditorOutline (g, 100, 30, editor); });

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (outline.getPixelAt (x, y), canvas) << x << ", " << y;

    editor.setLookAndFeel (nullptr);
}
