#pragma once

#include "PitchDetector.h"

#include <algorithm>
#include <array>
#include <cmath>

/** The chromatic tuner's reading: what the window shows from the pitch estimates it asks
    for (about 30 a second). A note shows once two estimates in a row agree to a cent, so
    neither the pick's noise nor a pitch still settling after the attack gets shown as the
    note; from then on it follows the string, averaging the last three estimates while they
    agree. Pure arithmetic: no clock of its own, no allocation. */
class TunerReading
{
public:
    static constexpr double defaultReferenceHz = 440.0;
    static constexpr double lowestReferenceHz = 430.0;
    static constexpr double highestReferenceHz = 450.0;
    static constexpr double settleCents = 1.0;    // two estimates this close show a note
    static constexpr double followCents = 50.0;   // an estimate this close to the shown pitch moves it at once
    static constexpr double averageCents = 2.0;   // estimates this close to each other are averaged
    static constexpr double holdSeconds = 1.5;    // a note stays (dimmed) this long after the sound has gone

    /** The nearest equal-tempered note to a frequency, for an A4 of referenceHz. */
    struct Note
    {
        int midiNote = 69;    // 69 is A4, 60 middle C
        double cents = 0.0;   // -50 .. 50, above the note when positive
    };

    static Note nearestNote (double frequencyHz, double referenceHz)
    {
        const double semitones = 69.0 + 12.0 * std::log2 (frequencyHz / referenceHz);
        const double nearest = std::round (semitones);
        return { (int) nearest, 100.0 * (semitones - nearest) };
    }

    /** "C", "C#", ... "B" (sharps, as tuners show them). */
    static const char* noteName (int midiNote)
    {
        static constexpr const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        return names[((midiNote % 12) + 12) % 12];
    }

    /** Scientific pitch octave: A4 = 440 Hz, the five-string bass's low B is B0. */
    static int octave (int midiNote) { return (int) std::floor (midiNote / 12.0) - 1; }

    /** One estimate, secondsSinceLast after the one before. */
    void update (const PitchDetector::Estimate& estimate, double secondsSinceLast)
    {
        if (! estimate.found || estimate.frequencyHz <= 0.0)
        {
            previousFound = false;
            live = false;
            silentSeconds += secondsSinceLast;

            if (silentSeconds >= holdSeconds)
                showing = false;

            return;
        }

        silentSeconds = 0.0;
        const double pitch = 1200.0 * std::log2 (estimate.frequencyHz); // cents above 1 Hz
        const bool settled = previousFound && std::abs (pitch - previousPitch) <= settleCents;
        const bool following = showing && std::abs (pitch - shownPitch) <= followCents;

        if (following || settled)
        {
            if (! following)
                filled = 0; // a new note: the average starts afresh

            recent[(size_t) next] = pitch;
            next = (next + 1) % 3;
            filled = std::min (filled + 1, 3);
            shownPitch = averageOfAgreeing (pitch);
            showing = true;
            live = true;
        }
        else
        {
            live = false;
        }

        previousFound = true;
        previousPitch = pitch;
    }

    /** Forgets everything: the next note needs two agreeing estimates again. */
    void reset() { *this = TunerReading(); }

    bool hasNote() const { return showing; }

    /** False while the note shown is only held (the string has gone quiet or is moving). */
    bool isLive() const { return showing && live; }

    double frequencyHz() const { return std::exp2 (shownPitch / 1200.0); }

    Note note (double referenceHz) const { return nearestNote (frequencyHz(), referenceHz); }

private:
    /** The mean of the last three estimates when they all lie within averageCents of the
        latest, otherwise the latest alone. */
    double averageOfAgreeing (double latest) const
    {
        double sum = 0.0;

        for (int i = 0; i < filled; ++i)
        {
            const double pitch = recent[(size_t) ((next + 2 - i) % 3)];

            if (std::abs (pitch - latest) > averageCents)
                return latest;

            sum += pitch;
        }

        return filled > 0 ? sum / filled : latest;
    }

    std::array<double, 3> recent {}; // the latest estimates (cents above 1 Hz), a ring
    int next = 0;
    int filled = 0;
    double previousPitch = 0.0;
    double shownPitch = 0.0;
    double silentSeconds = 0.0;
    bool previousFound = false;
    bool showing = false;
    bool live = false;
};
