#include "DemoSignal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace
{
/** A small linear congruential generator; a fixed seed keeps the phrase reproducible. */
struct NoiseSource
{
    std::uint32_t state = 0x5a17f00du;

    /** Uniform in [-1, 1). */
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) * (2.0 / 16777216.0) - 1.0);
    }
};

/** 60 dB decay time in seconds -> gain per pass round a loop of loopSamples. */
double gainPerPass (double t60, double rate, int loopSamples)
{
    return std::pow (10.0, -3.0 * loopSamples / (t60 * rate));
}

/** One string. The loop is a delay line of about one period; a two-tap average (a gentle
    low-pass that makes high partials die first) and a first-order all-pass for the
    fractional part of the period feed it back with a loss per sample. */
struct PluckedString
{
    std::vector<float> line;
    int pos = 0;
    float lastOut = 0.0f;
    float allpassCoeff = 0.0f;
    float allpassX1 = 0.0f;
    float allpassY1 = 0.0f;
    float loss = 1.0f;
    float muteLoss = 1.0f;
    bool muted = false;

    /** Each sample passes the loss once per trip round the loop, so losses are per pass. */
    void pluck (double rate, double freq, float amplitude, float brightness, double t60, NoiseSource& noise)
    {
        // Total loop delay: line + 0.5 (average) + all-pass delay = one period.
        const auto period = rate / freq - 0.5;
        const auto length = std::max (2, (int) std::floor (period - 0.1));
        const auto frac = period - length;
        allpassCoeff = (float) ((1.0 - frac) / (1.0 + frac));

        // Excitation: a noise burst, darkened by a one-pole for a softer pick, and combed at
        // an eighth of the string for the pick position; its mean removed so no DC rings.
        line.assign ((size_t) length, 0.0f);
        float smooth = 0.0f;

        for (auto& x : line)
        {
            smooth += brightness * (noise.next() - smooth);
            x = smooth;
        }

        const auto pickOffset = std::max (1, length / 8);
        for (int i = length - 1; i >= pickOffset; --i)
            line[(size_t) i] -= line[(size_t) (i - pickOffset)];

        float mean = 0.0f;
        for (auto x : line)
            mean += x;
        mean /= (float) length;

        float peak = 1.0e-9f;
        for (auto& x : line)
        {
            x -= mean;
            peak = std::max (peak, std::abs (x));
        }

        for (auto& x : line)
            x *= amplitude / peak;

        pos = 0;
        lastOut = allpassX1 = allpassY1 = 0.0f;
        loss = (float) gainPerPass (t60, rate, length);
        muted = false;
    }

    /** The fretting hand lifts: the string dies within about 40 ms. */
    void mute (double rate)
    {
        muteLoss = (float) gainPerPass (0.04, rate, (int) line.size());
        muted = true;
    }

    float next()
    {
        if (line.empty())
            return 0.0f;

        const auto out = line[(size_t) pos];
        const auto averaged = 0.5f * (out + lastOut);
        lastOut = out;
        const auto tuned = allpassCoeff * averaged + allpassX1 - allpassCoeff * allpassY1;
        allpassX1 = averaged;
        allpassY1 = tuned;
        line[(size_t) pos] = tuned * loss * (muted ? muteLoss : 1.0f);
        pos = (pos + 1) % (int) line.size();
        return out;
    }
};

enum class Action
{
    pluck,
    mute
};

struct NoteEvent
{
    double time;      // seconds
    int string;       // 0 = low E ... 5 = high E
    int fret;
    Action action;
    float amplitude;
    float brightness; // 0 ... 1, one-pole coefficient of the excitation
    double t60;       // seconds
};

constexpr std::array<double, 6> openStrings { 82.4069, 110.0, 146.8324, 195.9977, 246.9417, 329.6276 };

std::vector<NoteEvent> phraseScore()
{
    std::vector<NoteEvent> score;
    const auto pluck = [&score] (double t, int string, int fret, float amp, float bright, double t60)
    { score.push_back ({ t, string, fret, Action::pluck, amp, bright, t60 }); };
    const auto mute = [&score] (double t, int string)
    { score.push_back ({ t, string, 0, Action::mute, 0.0f, 0.0f, 0.0 }); };

    // Palm-muted gallops on the open low E at 150 bpm: an eighth and two sixteenths a beat.
    for (int beat = 0; beat < 6; ++beat)
        for (const auto offset : { 0.0, 0.2, 0.3 })
            pluck (beat * 0.4 + offset, 0, 0, offset == 0.0 ? 0.9f : 0.7f, 0.3f, 0.16);

    mute (2.4, 0);

    // Open E major (0 2 2 1 0 0), strummed down with 12 ms between strings.
    constexpr int chordFrets[] = { 0, 2, 2, 1, 0, 0 };
    for (int s = 0; s < 6; ++s)
        pluck (2.6 + 0.012 * s, s, chordFrets[s], 0.55f, 0.55f, 4.0);
    for (int s = 0; s < 6; ++s)
        mute (4.8, s);

    // A sustained E4 on the G string, 9th fret, let ring.
    pluck (5.0, 3, 9, 1.0f, 0.7f, 9.0);
    mute (7.6, 3);

    std::sort (score.begin(), score.end(), [] (const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });
    return score;
}
} // namespace

std::vector<float> makeDemoPhrase (double sampleRate)
{
    const auto numSamples = (size_t) std::llround (demoPhraseSeconds * sampleRate);
    std::vector<float> phrase (numSamples, 0.0f);

    NoiseSource noise;
    std::array<PluckedString, 6> strings;
    const auto score = phraseScore();
    size_t nextEvent = 0;

    // A pickup's natural roll-off above a few kHz.
    const auto toneCoeff = (float) (1.0 - std::exp (-6.2831853 * 5000.0 / sampleRate));
    float tone = 0.0f;

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto now = (double) i / sampleRate;

        while (nextEvent < score.size() && score[nextEvent].time <= now)
        {
            const auto& e = score[nextEvent++];
            auto& string = strings[(size_t) e.string];

            if (e.action == Action::pluck)
                string.pluck (sampleRate, openStrings[(size_t) e.string] * std::pow (2.0, e.fret / 12.0),
                              e.amplitude, e.brightness, e.t60, noise);
            else
                string.mute (sampleRate);
        }

        float sum = 0.0f;
        for (auto& s : strings)
            sum += s.next();

        tone += toneCoeff * (sum - tone);
        phrase[i] = tone;
    }

    float peak = 1.0e-9f;
    for (auto x : phrase)
        peak = std::max (peak, std::abs (x));

    // Peak at -6 dBFS, over a hiss floor at -84 dBFS peak, below any usual gate threshold.
    const auto scale = 0.5f / peak;
    for (auto& x : phrase)
        x = x * scale + 6.0e-5f * noise.next();

    return phrase;
}
