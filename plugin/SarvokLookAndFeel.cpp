/*
 * Draws the editor's controls in one dark scheme. The constructor fills the colour table once from
 * the accent and a few greys. Each draw method reads its colours back through the component's
 * findColour, which falls back to this table, so a colour set on one slider or label overrides the
 * scheme for that control only. Knobs draw a fixed arc with their value over it. Linear sliders
 * draw a filled bar with no thumb, filling from zero when the range spans it. Text editors get no
 * outline, popup menus a rounded fill, and labels a single fitted line.
 */
#include "SarvokLookAndFeel.h"

#include <cmath>

namespace
{
// The knobs always sweep from 7:30 to 4:30, clockwise from 12 o'clock, in radians.
constexpr float arcStart = 3.9269910f; // 1.25 pi
constexpr float arcSweep = 4.7123895f; // 1.5 pi
// Must stay equal to arcStart + arcSweep, or the track arc and a knob at its maximum would end at
// different angles.
constexpr float arcEnd = 8.6393805f;   // 2.75 pi
} // namespace

SarvokLookAndFeel::SarvokLookAndFeel()
{
    const auto transparent = juce::Colours::transparentBlack;

    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff3a3a3a));
    setColour (juce::Label::textColourId, juce::Colour (0xffeaeaea));
    setColour (juce::Label::outlineColourId, transparent);
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffeaeaea));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff2b2b2b));
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    // accent has a default member initialiser, so it is set before this body reads it; assigning
    // accent after construction recolours nothing.
    setColour (juce::Slider::textBoxHighlightColourId, accent);
    setColour (juce::Slider::trackColourId, juce::Colour (0xff707070));
    setColour (juce::Slider::thumbColourId, accent);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2b2b2b));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffeaeaea));
    setColour (juce::ComboBox::outlineColourId, transparent);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff2b2b2b));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffeaeaea));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent);
    // Dark text on the accent, since a highlighted item's background is the accent colour.
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff101010));
    setColour (juce::ToggleButton::textColourId, juce::Colour (0xffeaeaea));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2b2b2b));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff101010));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffeaeaea));
}

SarvokLookAndFeel::~SarvokLookAndFeel() = default;

void SarvokLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&)
{
    // A value box being typed into keeps the flat look: no outline, focused or not.
}

void SarvokLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Our own table's colour, not the menu component's.
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    // Fills the whole menu area with 4 px rounded corners.
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 4.0f);
}

void SarvokLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (label.getFont());
    // One line only, squeezed by the framework's default factor when it is too wide.
    g.drawFittedText (label.getText(), label.getLocalBounds().reduced (2),
                      label.getJustificationType(), 1, 0.0f);
}

void SarvokLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float, float, float,
                                          juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The 1 px inset keeps the outline drawn at the end inside the component.
    const auto bounds = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (1.0f);
    const float bx = bounds.getX();
    const float by = bounds.getY();
    const float bw = bounds.getWidth();
    const float bh = bounds.getHeight();

    const auto track = slider.findColour (juce::Slider::trackColourId);
    const auto thumb = slider.findColour (juce::Slider::thumbColourId);
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);

    // A faint backdrop for the whole track, drawn under the fill.
    g.setColour (track.withAlpha ((juce::uint8) 0x40));
    g.fillRect (bounds);

    // The bar shows the value linearly between the range's ends; a skew is ignored.
    const double lo = slider.getMinimum();
    // jmax keeps an inverted range from giving a negative span; when maximum equals minimum the
    // span is zero and no fill is drawn, only the backdrop and the outline.
    const double hi = juce::jmax (slider.getMaximum(), lo);
    const double v = slider.getValue();

    if (hi - lo != 0.0)
    {
        // For example, a range of -12 .. 12 with the value 6 gives p = 18 / 24 = 0.75; values
        // outside the range are clamped to 0 or 1.
        const double p = juce::jlimit (0.0, 1.0, (v - lo) / (hi - lo));
        const bool vertical = style == juce::Slider::LinearVertical
                              || style == juce::Slider::LinearBarVertical;

        juce::Rectangle<float> filled;
        auto fillColour = thumb;

        // Only when zero lies strictly inside the range; a range starting or ending at zero fills
        // from its end like any other.
        if (lo < 0.0 && 0.0 < hi)
        {
            // A range across zero fills from the zero line towards the value.
            const double z = juce::jlimit (0.0, 1.0, (0.0 - lo) / (hi - lo));

            if (vertical)
            {
                // Screen y grows downwards, so a proportion is measured up from the bottom edge.
                const float yZero = by + bh - bh * (float) z;
                const float yValue = by + bh - bh * (float) p;
                // The minimum and maximum order the edges, so the rectangle is valid whether the
                // value is above or below zero.
                filled = juce::Rectangle<float>::leftTopRightBottom (bx, juce::jmin (yZero, yValue),
                                                                     bx + bw, juce::jmax (yZero, yValue));
            }
            else
            {
                const float xZero = bx + bw * (float) z;
                const float xValue = bx + bw * (float) p;
                filled = juce::Rectangle<float>::leftTopRightBottom (juce::jmin (xZero, xValue), by,
                                                                     juce::jmax (xZero, xValue), by + bh);
            }

            g.setColour (outline.withAlpha ((juce::uint8) 0x59));

            // The zero line is drawn only for these styles and the two vertical ones; other styles
            // still fill but get no line.
            if (style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar)
            {
                const float xZero = bx + bw * (float) z;
                g.drawLine (xZero, by, xZero, by + bh, 1.0f);
            }
            else if (vertical)
            {
                const float yZero = by + bh - bh * (float) z;
                g.drawLine (bx, yZero, bx + bw, yZero, 1.0f);
            }

            // A negative value fills in the thumb colour at a quarter of its saturation, so it
            // reads apart from a positive one.
            if (v < 0.0)
                fillColour = thumb.withMultipliedSaturation (0.25f);
        }
        else if (vertical)
        {
            // Filled from the bottom up; jmax keeps the height from going negative.
            filled = { bx, by + bh - bh * (float) p, bw, juce::jmax (0.0f, bh * (float) p) };
        }
        else
        {
            filled = { bx, by, juce::jmax (0.0f, bw * (float) p), bh };
        }

        g.setColour (fillColour.withAlpha ((juce::uint8) 0xE6));
        g.fillRect (filled);
    }

    // No thumb: the filled bar is the only position indicator.
    g.setColour (outline.withAlpha ((juce::uint8) 0x59));
    g.drawRect (bounds, 1.0f);
}

void SarvokLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPosProportional, float, float,
                                          juce::Slider& slider)
{
    const auto bounds = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (2.0f);
    // The knob is a circle fitted to the shorter side, centred in the bounds.
    const float size = juce::jmin (bounds.getWidth(), bounds.getHeight());
    const float r = size / 2.0f;
    const float cx = bounds.getCentreX();
    const float cy = bounds.getCentreY();

    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
    const auto thumb = slider.findColour (juce::Slider::thumbColourId);

    // Body: lit from above, darker towards the bottom.
    g.setGradientFill (juce::ColourGradient (fill.withAlpha ((juce::uint8) 0x1A), cx, cy - r,
                                             fill.withAlpha ((juce::uint8) 0x59), cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, size, size);

    g.setColour (outline.withAlpha ((juce::uint8) 0x59));
    g.drawEllipse (cx - r, cy - r, size, size, 1.0f);

    // The slider's own rotary angles are ignored: every knob uses the same sweep.
    const float angle = arcStart + sliderPosProportional * arcSweep;
    // The stroke is 22% of the radius, but never under 2 px: r = 40 gives 8.8 px and an arc radius
    // of 40 - 0.88 = 39.12.
    const float lineW = juce::jmax (0.22f * r, 2.0f);
    const float arcRadius = r - 0.1f * lineW;
    const juce::PathStrokeType stroke (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path trackArc;
    // The full sweep is drawn faintly as the track, and the value arc is stroked over it in the
    // thumb colour.
    trackArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, arcStart, arcEnd, true);
    g.setColour (outline.withAlpha ((juce::uint8) 0x33));
    g.strokePath (trackArc, stroke);

    juce::Path valueArc;
    // At a proportion of 0 the angle equals arcStart, so this arc has no length.
    valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, arcStart, angle, true);
    g.setColour (thumb.withAlpha ((juce::uint8) 0xF2));
    g.strokePath (valueArc, stroke);

    // At the minimum there is no value arc to see, so a dot marks where it would start.
    if (sliderPosProportional == 0.0f)
    {
        const float dotR = juce::jmax (0.06f * r, 2.0f);
        const float distance = 0.72f * r;
        // Subtracting halfPi turns the arc's angle, measured clockwise from 12 o'clock, into one
        // measured from 3 o'clock for cos and sin; with y growing downwards the direction stays
        // clockwise, and 0.72 r puts the dot inside the arc.
        const float dotX = cx + distance * std::cos (angle - juce::MathConstants<float>::halfPi);
        const float dotY = cy + distance * std::sin (angle - juce::MathConstants<float>::halfPi);
        g.setColour (thumb.withAlpha ((juce::uint8) 0xF2));
        g.fillEllipse (dotX - dotR, dotY - dotR, 2.0f * dotR, 2.0f * dotR);
    }
}
