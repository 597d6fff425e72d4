// The tuner: synthetic plucks of known pitch, fed as the plug-in feeds them (host blocks
// into the lock-free ring, an analysis about 30 times a second on the latest samples),
// and what the window would show.

#include "PitchDetector.h"
#include "SampleRing.h"
#include "SyntheticPluck.h"
#include "Tuner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
struct TunerRun
{
    double firstReadingMs = -1.0; // after the pluck
    double firstErrorCents = 0.0;
    double worstCents = 0.0;      // of every reading shown while the note sounds
    double lowestCents = 1e9, highestCents = -1e9; // of the readings after 300 ms
    double settledCents = 0.0;    // the reading at 1 s
    int wrongNotes = 0;           // readings naming another note
    int readings = 0;
};

double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

/** Plays the signal through the ring in host blocks; every tickSeconds (first at
    tickPhase) the window's side copies the latest samples, estimates and updates the
    reading. Readings are judged until soundSeconds after the pluck. */
TunerRun runTuner (const std::vector<float>& signal, double rate, double trueHz, double referenceHz,
                   double silenceSeconds, double soundSeconds, double tickPhase, int blockSize = 256)
{
    constexpr double tickSeconds = 1.0 / 30.0;
    SampleRing ring;
    PitchDetector detector;
    detector.prepare (rate);
    TunerReading reading;
    std::vector<float> history ((size_t) detector.historySize());

    const auto expected = TunerReading::nearestNote (trueHz, referenceHz);
    TunerRun run;
    double nextTick = tickPhase;

    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, signal.size() - start);
        ring.push (signal.data() + start, nullptr, n);
        const double now = (double) (start + (size_t) n) / rate;

        if (now < nextTick)
            continue;

        nextTick += tickSeconds;
        const int available = (int) std::min<uint64_t> (ring.count(), history.size());
        PitchDetector::Estimate estimate;

        if (available > 0 && ring.copyLatest (history.data(), available))
            estimate = detector.analyse (history.data(), available);

        reading.update (estimate, tickSeconds);
        const double sinceOnset = now - silenceSeconds;

        if (! reading.isLive() || sinceOnset > soundSeconds)
            continue;

        if (sinceOnset < 0.0)
        {
            ++run.wrongNotes; // a reading out of the noise floor before the pluck
            continue;
        }

        const double error = centsBetween (reading.frequencyHz(), trueHz);
        ++run.readings;

        if (run.firstReadingMs < 0.0)
        {
            run.firstReadingMs = 1000.0 * sinceOnset;
            run.firstErrorCents = error;
        }

        if (reading.note (referenceHz).midiNote != expected.midiNote)
            ++run.wrongNotes;

        run.worstCents = std::max (run.worstCents, std::abs (error));

        if (sinceOnset >= 0.3)
        {
            run.lowestCents = std::min (run.lowestCents, error);
            run.highestCents = std::max (run.highestCents, error);
        }

        if (sinceOnset <= 1.0)
            run.settledCents = error;
    }

    return run;
}

struct PluckCase
{
    const char* name;
    int midiNote;          // 23 is B0, the low B of a five-string bass; 40 the guitar's low E
    double detuneCents;    // of the string against the note
    double referenceHz;    // A4
    double rate;
    PluckSpec shape;       // frequencyHz is filled in from the note
};

PluckSpec bass (double fundamentalGain, double attackCents, double settleMs)
{
    PluckSpec s;
    s.decaySeconds = 2.5;
    s.pluckPosition = 0.12;
    s.fundamentalGain = fundamentalGain;
    s.attackCents = attackCents;
    s.attackSettleMs = settleMs;
    return s;
}

PluckSpec guitar (double attackCents, double settleMs, double noiseDb = -60.0)
{
    PluckSpec s;
    s.decaySeconds = 1.5;
    s.pluckPosition = 0.2;
    s.attackCents = attackCents;
    s.attackSettleMs = settleMs;
    s.noiseDb = noiseDb;
    return s;
}

PluckSpec cleanTone()
{
    PluckSpec s;
    s.pluckPosition = 0.5;     // odd harmonics only ...
    s.fundamentalGain = 1.0;
    s.decaySeconds = 1.0e9;    // ... held, no noise, no pick, no drift
    s.noiseDb = -300.0;
    s.pickNoiseDb = -300.0;
    return s;
}

PluckSpec cleanSine (double hz)
{
    PluckSpec s = cleanTone();
    s.harmonics = 1;
    s.frequencyHz = hz;
    return s;
}

double noteHz (int midiNote, double referenceHz) { return referenceHz * std::exp2 ((midiNote - 69) / 12.0); }

// The table: bass and guitar strings across their ranges, tuned off by known amounts,
// against three references and three host rates, plus clean tones at both ends of the range.
std::vector<PluckCase> pluckCases()
{
    std::vector<PluckCase> cases = {
        { "bass B0 (low B), weak fundamental", 23, -13.0, 440.0, 48000.0, bass (0.3, 8.0, 40.0) },
        { "bass E1", 28, 21.5, 440.0, 48000.0, bass (0.5, 8.0, 40.0) },
        { "bass A1", 33, -4.2, 440.0, 44100.0, bass (0.6, 6.0, 30.0) },
        { "bass D2", 38, 0.8, 440.0, 48000.0, bass (0.8, 6.0, 30.0) },
        { "bass G2, A4 = 432", 43, -36.0, 432.0, 48000.0, bass (0.8, 6.0, 30.0) },
        { "guitar E2", 40, -7.3, 440.0, 48000.0, guitar (10.0, 30.0) },
        { "guitar A2", 45, 2.9, 440.0, 96000.0, guitar (10.0, 30.0) },
        { "guitar D3, A4 = 430", 50, -18.4, 430.0, 48000.0, guitar (8.0, 25.0) },
        { "guitar G3", 55, 0.4, 440.0, 44100.0, guitar (8.0, 25.0) },
        { "guitar B3", 59, 11.1, 440.0, 48000.0, guitar (8.0, 25.0) },
        { "guitar E4, A4 = 450", 64, -1.6, 450.0, 48000.0, guitar (6.0, 20.0) },
        { "guitar E4, noise at -45 dBFS", 64, 4.5, 440.0, 48000.0, guitar (6.0, 20.0, -45.0) },
        { "guitar E5 (12th fret)", 76, 27.0, 440.0, 48000.0, guitar (6.0, 20.0) },
        { "guitar E6 (24th fret)", 88, -2.2, 440.0, 48000.0, guitar (5.0, 15.0) },
        { "guitar F6, 1.4 kHz", 89, 0.0, 440.0, 44100.0, guitar (5.0, 15.0) },
        { "F6 +45 cents, A4 = 450 (1.47 kHz)", 89, 45.0, 450.0, 48000.0, guitar (5.0, 15.0) },
        { "clean sine 30 Hz", 0, 0.0, 440.0, 48000.0, cleanSine (30.0) },
        { "clean odd harmonics, B0 -5 cents", 23, -5.0, 440.0, 48000.0, cleanTone() },
        { "clean sine 1.4 kHz", 0, 0.0, 440.0, 48000.0, cleanSine (1400.0) },
        { "clean odd harmonics, F6 +3 cents", 89, 3.0, 440.0, 48000.0, cleanTone() },
    };

    for (auto& c : cases)
    {
        // The clean sines give their frequency directly.
        if (c.midiNote > 0)
            c.shape.frequencyHz = noteHz (c.midiNote, c.referenceHz) * std::exp2 (c.detuneCents / 1200.0);

        c.shape.seconds = 1.6;
        c.shape.seed = (uint32_t) c.midiNote;
    }

    return cases;
}
} // namespace

/** Every pluck is read to within a cent of its true pitch from the first reading on, the
    first reading comes within 200 ms of the pluck, and on the held note the readings stay
    within half a cent of each other. The worst over three timings of the analysis against
    the pluck is kept. The table is printed for the record. */
TEST (Tuner, ReadsEveryPluckToACentWithin200Milliseconds)
{
    std::printf ("%-38s %9s %8s %11s %7s %7s %7s %6s\n", "case", "true Hz", "detune", "at 1 s", "error", "first", "worst",
                 "first");
    std::printf ("%-38s %9s %8s %11s %7s %7s %7s %6s\n", "", "", "cents", "", "cents", "cents", "cents", "ms");

    for (const auto& c : pluckCases())
    {
        SCOPED_TRACE (c.name);
        const PluckSpec& spec = c.shape;
        const auto signal = makePluck (spec, c.rate);

        TunerRun worst;
        worst.firstReadingMs = 0.0;
        double shownCents = 0.0;
        double firstError = 0.0;

        for (const double phase : { 0.0, 0.011, 0.022 })
        {
            const auto run = runTuner (signal, c.rate, spec.frequencyHz, c.referenceHz, spec.silenceSeconds, 1.5, phase);
            SCOPED_TRACE ("analysis phase " + std::to_string (phase));

            ASSERT_GE (run.firstReadingMs, 0.0) << "no reading at all";
            EXPECT_LE (run.firstReadingMs, 200.0);
            EXPECT_LE (std::abs (run.firstErrorCents), 1.0);
            EXPECT_LE (run.worstCents, 1.0);
            EXPECT_LE (run.highestCents - run.lowestCents, 0.5) << "not steady on the held note";
            EXPECT_EQ (run.wrongNotes, 0);

            worst.firstReadingMs = std::max (worst.firstReadingMs, run.firstReadingMs);
            worst.worstCents = std::max (worst.worstCents, run.worstCents);
            if (std::abs (run.firstErrorCents) >= std::abs (firstError))
                firstError = run.firstErrorCents;
            if (phase == 0.0)
                shownCents = run.settledCents;
        }

        const auto shown = TunerReading::nearestNote (spec.frequencyHz * std::exp2 (shownCents / 1200.0), c.referenceHz);
        char reading[32];
        std::snprintf (reading, sizeof reading, "%s%d %+.2f", TunerReading::noteName (shown.midiNote),
                       TunerReading::octave (shown.midiNote), shown.cents);
        std::printf ("%-38s %9.3f %+8.2f %11s %+7.3f %+7.3f %7.3f %6.0f\n", c.name, spec.frequencyHz,
                     TunerReading::nearestNote (spec.frequencyHz, c.referenceHz).cents, reading, shownCents, firstError,
                     worst.worstCents, worst.firstReadingMs);
    }
}

TEST (Tuner, NamesNotesInScientificPitchAgainstTheReference)
{
    const struct { double hz, reference; const char* name; int octave; double cents; } cases[] = {
        { 440.0, 440.0, "A", 4, 0.0 },
        { 30.8677, 440.0, "B", 0, 0.0 },       // the five-string bass's low B
        { 82.4069, 440.0, "E", 2, 0.0 },       // the guitar's low E
        { 261.6256, 440.0, "C", 4, 0.0 },      // middle C starts octave 4
        { 246.9417, 440.0, "B", 3, 0.0 },      // the B just below it is still octave 3
        { 432.0, 432.0, "A", 4, 0.0 },
        { 440.0, 432.0, "A", 4, 31.77 },       // A = 440 read against A = 432
        { 466.1638 * std::exp2 (48.0 / 1200.0), 440.0, "A#", 4, 48.0 },
        { 440.0 * std::exp2 (50.5 / 1200.0), 440.0, "A#", 4, -49.5 }, // past the half-way point: the next note, flat
    };

    for (const auto& c : cases)
    {
        const auto note = TunerReading::nearestNote (c.hz, c.reference);
        EXPECT_STREQ (TunerReading::noteName (note.midiNote), c.name) << c.hz;
        EXPECT_EQ (TunerReading::octave (note.midiNote), c.octave) << c.hz;
        EXPECT_NEAR (note.cents, c.cents, 0.05) << c.hz;
    }
}

TEST (Tuner, ShowsANoteOnlyOnceTwoEstimatesAgreeAndHoldsItAfterTheSoundGoes)
{
    const auto estimate = [] (double hz) { return PitchDetector::Estimate { true, hz, 0.99, 0.1 }; };
    const PitchDetector::Estimate nothing;
    const double tick = 1.0 / 30.0;
    TunerReading reading;

    // The attack: sharp and settling; no note until two estimates a cent apart.
    reading.update (estimate (110.0 * std::exp2 (8.0 / 1200.0)), tick);
    EXPECT_FALSE (reading.hasNote());
    reading.update (estimate (110.0 * std::exp2 (3.0 / 1200.0)), tick);
    EXPECT_FALSE (reading.hasNote());
    reading.update (estimate (110.0 * std::exp2 (2.2 / 1200.0)), tick);
    ASSERT_TRUE (reading.isLive());
    EXPECT_NEAR (reading.note (440.0).cents, 2.2, 1e-9) << "the first reading is the latest estimate";

    // Then it follows, averaging the last three while they agree.
    reading.update (estimate (110.0 * std::exp2 (1.6 / 1200.0)), tick);
    reading.update (estimate (110.0 * std::exp2 (1.0 / 1200.0)), tick);
    EXPECT_NEAR (reading.note (440.0).cents, (2.2 + 1.6 + 1.0) / 3.0, 1e-9);

    // A turn of the peg moves it at once, without waiting for agreement.
    reading.update (estimate (110.0 * std::exp2 (-20.0 / 1200.0)), tick);
    EXPECT_NEAR (reading.note (440.0).cents, -20.0, 1e-9);

    // The reference moves the cents, not the note.
    EXPECT_NEAR (reading.note (430.0).cents, -20.0 + 1200.0 * std::log2 (440.0 / 430.0), 1e-9);

    // Gone quiet: held but not live, until 1.5 s have passed.
    for (int i = 0; i < 44; ++i)
        reading.update (nothing, tick);
    EXPECT_TRUE (reading.hasNote());
    EXPECT_FALSE (reading.isLive());
    reading.update (nothing, tick);
    EXPECT_FALSE (reading.hasNote());

    // A single stray estimate shows nothing.
    reading.update (estimate (200.0), tick);
    reading.update (nothing, tick);
    reading.update (estimate (300.0), tick);
    EXPECT_FALSE (reading.hasNote());
}

TEST (Tuner, SilenceNoiseAndTonesOutOfRangeGiveNoReading)
{
    PitchDetector detector;
    detector.prepare (48000.0);
    std::vector<float> samples ((size_t) detector.historySize());

    // Silence, then a noise floor at -50 dBFS.
    EXPECT_FALSE (detector.analyse (samples.data(), (int) samples.size()).found);
    uint32_t state = 7;
    for (auto& s : samples)
    {
        state = state * 1664525u + 1013904223u;
        s = 0.006f * ((float) (state >> 8) / 16777216.0f - 0.5f);
    }
    EXPECT_FALSE (detector.analyse (samples.data(), (int) samples.size()).found);

    // Fewer samples than the window: nothing to say.
    EXPECT_FALSE (detector.analyse (samples.data(), detector.windowSize() - 1).found);

    // Below the range (20 Hz) and above it (2.5 kHz, which repeats every two periods too).
    for (const double hz : { 20.0, 2500.0 })
    {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (float) (0.5 * std::sin (6.283185307179586 * hz * (double) i / 48000.0));
        EXPECT_FALSE (detector.analyse (samples.data(), (int) samples.size()).found) << hz;
    }
}

//==============================================================================
TEST (SampleRing, HandsOverTheLatestSamplesAndNoticesWhenLapped)
{
    SampleRing ring (64);
    std::vector<float> left (50), right (50), out (40);

    for (int i = 0; i < 50; ++i)
    {
        left[(size_t) i] = (float) i;
        right[(size_t) i] = (float) (3 * i);
    }

    EXPECT_FALSE (ring.copyLatest (out.data(), 40)) << "nothing written yet";
    ring.push (left.data(), right.data(), 50);
    EXPECT_EQ (ring.count(), 50u);
    ASSERT_TRUE (ring.copyLatest (out.data(), 40));
    EXPECT_EQ (out.front(), 20.0f); // (10 + 30) / 2: the mean of both channels
    EXPECT_EQ (out.back(), 98.0f);

    // Round the end of the ring: still in order.
    ring.push (left.data(), nullptr, 50);
    ASSERT_TRUE (ring.copyLatest (out.data(), 40));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (out[(size_t) i], (float) (10 + i));

    EXPECT_FALSE (ring.copyLatest (out.data(), 65)) << "more than it holds";

    // After a clear, only what comes next counts.
    ring.clear();
    EXPECT_EQ (ring.count(), 0u);
    EXPECT_FALSE (ring.copyLatest (out.data(), 1));
    ring.push (left.data(), nullptr, 5);
    ASSERT_TRUE (ring.copyLatest (out.data(), 5));
    EXPECT_EQ (out[4], 4.0f);
}
