/*
 * Draws the player's live widgets: a peak meter with a clip light and hold mark, a gate state
 * light, and a chromatic tuner. Each is driven by periodic calls from its owner.
 * PeakMeterView::update feeds a linear peak and a time step into MeterBallistics.
 * GateLight::setState takes the gate state. TunerView::refresh copies the processor's latest tuner
 * samples into a history buffer, runs PitchDetector on them and folds the estimate into
 * TunerReading. The paint methods only read this stored state, and the colour constants at the top
 * keep the widgets in one palette.
 */
#include "PlayerWidgets.h"

#include "PluginProcessor.h"

#include <tuple>

namespace
{
const juce::Colour panelColour (0xff2b2b2b);
const juce::Colour greenColour (0xff5fb35a);
const juce::Colour yellowColour (0xffe3c341);
const juce::Colour redColour (0xffe0483c);
const juce::Colour dimTextColour (0xff9a9a9a);
const juce::Colour textColour (0xffeaeaea);
const juce::Colour accentColour (0xffcf5c36);

// Builds the font through FontOptions on JUCE 8 or later and through the older height constructor
// otherwise, so the file compiles against both.
juce::Font fontOfHeight (float height, bool bold = false)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
#else
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
#endif
}

// A level at or under the meter floor reads as fixed text rather than a number; any other level
// shows one decimal, e.g. -12.34 gives "-12.3".
juce::String decibels (float db)
{
    return db <= MeterBallistics::floorDb ? juce::String ("below -60") : juce::String (db, 1);
}
} // namespace

//==============================================================================
PeakMeterView::PeakMeterView (juce::String what) : name (std::move (what))
{
    setTooltip (name + " peak level, dBFS. Click to put the clip light out.");
}

void PeakMeterView::update (float peak, bool clipped, float secondsSinceLast)
{
    // The state before the update is compared with the state after it, so the tooltip is rebuilt
    // and the meter repainted only when the level, hold or clip light actually changed.
    const auto before = std::make_tuple (meter.levelDb(), meter.holdDb(), clipLit);
    meter.update (peak, secondsSinceLast);
    // Taken from the caller on every update, so the light follows the source flag; mouseDown
    // relies on onClipCleared to clear that flag too.
    clipLit = clipped;

    if (before != std::make_tuple (meter.levelDb(), meter.holdDb(), clipLit))
    {
        setTooltip (name + " peak " + decibels (meter.levelDb()) + " dBFS, held " + decibels (meter.holdDb())
                    + " dBFS" + (clipLit ? ", clipped" : "") + ". Click to put the clip light out.");
        repaint();
    }
}

juce::Rectangle<float> PeakMeterView::clipLightArea() const
{
    // The clip light is a square as wide as the meter, at its top.
    const auto w = (float) getWidth();
    return { 0.0f, 0.0f, w, w };
}

juce::Rectangle<float> PeakMeterView::barArea() const
{
    // The bar starts 3 pixels below the light; jmax keeps its height at zero when the component is
    // shorter than the light plus the gap.
    const auto top = clipLightArea().getBottom() + 3.0f;
    return { 0.0f, top, (float) getWidth(), juce::jmax (0.0f, (float) getHeight() - top) };
}

float PeakMeterView::yFor (float db) const
{
    const auto bar = barArea();
    // The dB value is clamped to floor..topDb and mapped linearly; with a floor of -60, 0 dB sits
    // 60 / 66 ≈ 0.91 of the way up.
    const auto proportion = (juce::jlimit (MeterBallistics::floorDb, topDb, db) - MeterBallistics::floorDb)
                          / (topDb - MeterBallistics::floorDb);
    // Subtracted because screen y grows downwards.
    return bar.getBottom() - proportion * bar.getHeight();
}

void PeakMeterView::paint (juce::Graphics& g)
{
    const auto bar = barArea();
    g.setColour (panelColour);
    g.fillRect (bar);

    // The bar in three zones, each drawn as far as the level reaches into it.
    const struct { float from, to; juce::Colour colour; } zones[] = {
        { MeterBallistics::floorDb, yellowDb, greenColour },
        { yellowDb, redDb, yellowColour },
        { redDb, topDb, redColour },
    };

    const auto level = meter.levelDb();

    // Zones are drawn from the bottom up, each from its lower edge to the lower of the level and
    // its upper edge; at -1 dB, green fills fully, yellow fills from -3 to -1, and red is skipped.
    for (const auto& zone : zones)
    {
        // Zones ascend, so a level that does not pass this zone's start cannot reach any later
        // zone.
        if (level <= zone.from)
            break;

        const auto top = yFor (juce::jmin (level, zone.to));
        g.setColour (zone.colour);
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (bar.getX(), top, bar.getRight(), yFor (zone.from)));
    }

    // Scale marks at 0, -6, -12, -24 and -48 dB.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    for (const float db : { 0.0f, -6.0f, -12.0f, -24.0f, -48.0f })
        g.fillRect (bar.getX(), yFor (db), bar.getWidth(), 1.0f);

    // An idle meter with its hold at the floor shows no mark; otherwise the mark takes the colour
    // of the zone the hold sits in, or the text colour below yellow.
    if (meter.holdDb() > MeterBallistics::floorDb)
    {
        const auto hold = meter.holdDb();
        g.setColour (hold >= redDb ? redColour : hold >= yellowDb ? yellowColour : textColour);
        g.fillRect (bar.getX(), yFor (hold) - 1.0f, bar.getWidth(), 2.0f);
    }

    // Inset by half a pixel so the 1-pixel outline stays inside the square.
    const auto light = clipLightArea().reduced (0.5f);
    g.setColour (clipLit ? redColour : panelColour);
    g.fillRoundedRectangle (light, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawRoundedRectangle (light, 2.0f, 1.0f);
}

void PeakMeterView::mouseDown (const juce::MouseEvent&)
{
    // Clears the light at once for feedback; without onClipCleared also clearing the source flag,
    // the next update would light it again from its clipped argument.
    clipLit = false;

    if (onClipCleared)
        onClipCleared();

    repaint();
}

//==============================================================================
GateLight::GateLight() { setState (PlayerMeters::GateState::open); }

// The tooltip is set on every call but a repaint happens only on change; the constructor's call
// passes the default open state, so it sets the tooltip without repainting.
void GateLight::setState (PlayerMeters::GateState newState)
{
    const bool changed = newState != state;
    state = newState;
    setTooltip (state == PlayerMeters::GateState::open      ? "Gate: open"
                : state == PlayerMeters::GateState::holding ? "Gate: holding (the level has dropped; it closes soon)"
                                                            : "Gate: closed");

    if (changed)
        repaint();
}

void GateLight::paint (juce::Graphics& g)
{
    const auto colour = state == PlayerMeters::GateState::open      ? greenColour
                      : state == PlayerMeters::GateState::holding ? yellowColour
                                                                  : juce::Colour (0xff5a5a5a);
    const auto dot = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (colour);
    g.fillEllipse (dot);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.drawEllipse (dot, 1.0f);
}

//==============================================================================
TunerView::TunerView (SarvokFXAudioProcessor& p) : processor (p)
{
    referenceLabel.setText ("Reference A4", juce::dontSendNotification);
    referenceLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (referenceLabel);

    referenceSlider.setSliderStyle (juce::Slider::IncDecButtons);
    referenceSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 64, 24);
    referenceSlider.setRange (TunerReading::lowestReferenceHz, TunerReading::highestReferenceHz, 1.0);
    referenceSlider.setTextValueSuffix (" Hz");
    // Set without notification so that building the view does not write the reference back to the
    // processor.
    referenceSlider.setValue (processor.getTunerReference(), juce::dontSendNotification);
    referenceSlider.onValueChange = [this]
    {
        // Note and cents are worked out in paint from the stored frequency and this reference, so
        // changing the reference needs a repaint.
        processor.setTunerReference (referenceSlider.getValue());
        repaint();
    };
    referenceSlider.setTooltip ("The pitch of A4 the notes are reckoned from: 440 Hz unless the band tunes elsewhere.");
    addAndMakeVisible (referenceSlider);

    muteToggle.setToggleState (processor.getMuteWhileTuning(), juce::dontSendNotification);
    muteToggle.onClick = [this] { processor.setMuteWhileTuning (muteToggle.getToggleState()); };
    muteToggle.setTooltip ("Silences the output while the tuner is open, as a tuner pedal does.");
    addAndMakeVisible (muteToggle);
}

void TunerView::restart()
{
    // Forgets the previous session's note so that it does not show when the tuner opens.
    tunerReading.reset();
    repaint();
}

void TunerView::refresh (float secondsSinceLast)
{
    const auto rate = processor.tunerSampleRate();

    // Re-prepares the detector when the processor's tuner rate differs from its own, and on the
    // first call while history is still empty; the history length comes from the detector.
    if (rate != detector.getSampleRate() || history.empty())
    {
        detector.prepare (rate);
        history.assign ((size_t) detector.historySize(), 0.0f);
    }

    const auto& ring = processor.tunerSamples();
    // Copies at most what the ring holds and what history can take; if the ring has 500 samples
    // and history holds more, only 500 are analysed.
    const int available = (int) juce::jmin<uint64_t> (ring.count(), (uint64_t) history.size());
    // When nothing is copied or copyLatest fails, the default estimate still goes to TunerReading
    // together with the elapsed time.
    PitchDetector::Estimate estimate;

    if (available > 0 && ring.copyLatest (history.data(), available))
        estimate = detector.analyse (history.data(), available);

    const bool hadNote = tunerReading.hasNote();
    const auto before = tunerReading.frequencyHz();
    tunerReading.update (estimate, secondsSinceLast);

    // Repaints when a note appears or goes, when the frequency moves, and on every call while the
    // reading is not live.
    if (hadNote != tunerReading.hasNote() || before != tunerReading.frequencyHz() || ! tunerReading.isLive())
        repaint();
}

juce::String TunerView::noteText() const
{
    if (! tunerReading.hasNote())
        return {};

    const auto note = tunerReading.note (processor.getTunerReference());
    // Name and octave are joined directly, e.g. "A" and 2 give "A2".
    return juce::String (TunerReading::noteName (note.midiNote)) + juce::String (TunerReading::octave (note.midiNote));
}

juce::String TunerView::centsText() const
{
    if (! tunerReading.hasNote())
        return {};

    const auto cents = tunerReading.note (processor.getTunerReference()).cents;
    // The plus sign starts at 0.05, so a positive value that prints as 0.0 carries no sign.
    return (cents >= 0.05 ? "+" : "") + juce::String (cents, 1) + " cents";
}

juce::String TunerView::frequencyText() const
{
    return tunerReading.hasNote() ? juce::String (tunerReading.frequencyHz(), 2) + " Hz" : juce::String();
}

void TunerView::resized()
{
    // Laid out from the bottom up: a 28-pixel control strip, a 16-pixel gap, a 70-pixel scale, an
    // 8-pixel gap, and the rest for the note.
    auto area = getLocalBounds().reduced (16, 12);
    auto controls = area.removeFromBottom (28);
    area.removeFromBottom (16);
    scaleArea = area.removeFromBottom (70);
    area.removeFromBottom (8);
    noteArea = area;

    referenceLabel.setBounds (controls.removeFromLeft (100));
    controls.removeFromLeft (6);
    referenceSlider.setBounds (controls.removeFromLeft (150));
    // The mute toggle takes up to 170 pixels from the right of what remains, or all of it in a
    // narrow view.
    muteToggle.setBounds (controls.removeFromRight (juce::jmin (170, controls.getWidth())));
}

void TunerView::paint (juce::Graphics& g)
{
    g.setColour (panelColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const bool hasNote = tunerReading.hasNote();
    const bool live = tunerReading.isLive();
    const auto cents = hasNote ? tunerReading.note (processor.getTunerReference()).cents : 0.0;
    // Within ±2 cents the note and needle turn green, the same window as the green band drawn on
    // the scale.
    const bool inTune = hasNote && std::abs (cents) <= 2.0;
    // A reading that is not live is drawn at 45% alpha, so the last note stays visible but faded.
    const auto noteColour = ! hasNote ? dimTextColour : (inTune ? greenColour : textColour).withAlpha (live ? 1.0f : 0.45f);

    // The note, its octave as a smaller figure, and below them cents and frequency.
    auto area = noteArea;
    auto details = area.removeFromBottom (26);

    if (hasNote)
    {
        const auto note = tunerReading.note (processor.getTunerReference());
        const juce::String name (TunerReading::noteName (note.midiNote));
        // The note's height is capped at 110 pixels or 90% of the area; the octave figure is 38%
        // of that.
        const auto big = fontOfHeight (juce::jmin (110.0f, (float) area.getHeight() * 0.9f), true);
        const auto small = fontOfHeight (big.getHeight() * 0.38f, true);
        const auto nameWidth = big.getStringWidthFloat (name);
        const auto octaveText = juce::String (TunerReading::octave (note.midiNote));
        const auto octaveWidth = small.getStringWidthFloat (octaveText);
        // Name and octave are centred as one group: x starts half their combined width left of the
        // centre.
        const auto x = (float) area.getCentreX() - 0.5f * (nameWidth + octaveWidth);

        g.setColour (noteColour);
        g.setFont (big);
        g.drawText (name, juce::Rectangle<float> (x, (float) area.getY(), nameWidth + 2.0f, (float) area.getHeight()),
                    juce::Justification::centredLeft, false);
        g.setFont (small);
        // The octave starts at the area's vertical centre, below the name's top, like a subscript.
        g.drawText (octaveText, juce::Rectangle<float> (x + nameWidth, (float) area.getCentreY(), octaveWidth + 2.0f,
                                                        big.getHeight() * 0.45f),
                    juce::Justification::topLeft, false);

        g.setFont (fontOfHeight (17.0f));
        g.setColour (textColour.withAlpha (live ? 1.0f : 0.45f));
        g.drawText (centsText() + "     " + frequencyText(), details, juce::Justification::centred, false);
    }
    else
    {
        g.setColour (dimTextColour);
        g.setFont (fontOfHeight (20.0f));
        g.drawText ("Play a single string", area, juce::Justification::centred, false);
    }

    // The scale: -50 .. +50 cents, a mark every 10, the centre wider; the needle.
    const auto scale = scaleArea.toFloat();
    const auto line = scale.withSizeKeepingCentre (scale.getWidth(), 4.0f);
    // Maps cents to x: -50 at the left edge, 0 at the centre, +50 at the right; +10 lands 60% of
    // the way across.
    const auto xFor = [&scale] (double c) { return scale.getX() + (float) ((c + 50.0) / 100.0) * scale.getWidth(); };

    g.setColour (juce::Colour (0xff444444));
    g.fillRect (line);
    g.setColour (greenColour.withAlpha (0.35f));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (xFor (-2.0), scale.getY() + 8.0f, xFor (2.0),
                                                            scale.getBottom() - 8.0f));

    g.setFont (fontOfHeight (11.0f));
    for (int c = -50; c <= 50; c += 10)
    {
        const auto x = xFor (c);
        const auto h = c == 0 ? 30.0f : 14.0f;
        g.setColour (c == 0 ? textColour : dimTextColour);
        g.fillRect (juce::Rectangle<float> (x - 0.5f, scale.getCentreY() - 0.5f * h, 1.0f, h));

        // Only -50, 0 and +50 get figures, as c % 50 is zero only there.
        if (c % 50 == 0)
            g.drawText (c > 0 ? "+" + juce::String (c) : juce::String (c),
                        juce::Rectangle<float> (x - 20.0f, scale.getBottom() - 14.0f, 40.0f, 14.0f),
                        juce::Justification::centred, false);
    }

    if (hasNote)
    {
        // Readings beyond ±50 cents pin the needle to the end of the scale.
        const auto x = xFor (juce::jlimit (-50.0, 50.0, cents));
        g.setColour ((inTune ? greenColour : accentColour).withAlpha (live ? 1.0f : 0.45f));
        // The needle runs from 4 pixels below the top and stops short of the bottom, clear of the
        // 14-pixel figure row.
        g.fillRoundedRectangle (juce::Rectangle<float> (x - 3.0f, scale.getY() + 4.0f, 6.0f, scale.getHeight() - 22.0f), 2.0f);
    }
}
