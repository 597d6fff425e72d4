#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

/** A plucked string as a DI records it, with a known pitch: harmonics shaped by where the
    string is plucked, each dying away faster than the one below it, a pick noise at the
    attack, a noise floor, and the pitch starting sharp and settling (a string pulled
    harder than it rests). Mono, deterministic. */
struct PluckSpec
{
    double frequencyHz = 110.0;   // the pitch it settles to
    double seconds = 2.0;         // after the silence
    double silenceSeconds = 0.3;  // noise floor only, before the pluck
    double peak = 0.5;            // of the first moments
    double decaySeconds = 1.5;    // of the fundamental, to 1/e
    double pluckPosition = 0.18;  // along the string, 0 .. 0.5
    double fundamentalGain = 1.0; // below 1: a pickup that hears the fundamental weakly (low bass strings)
    int harmonics = 40;           // at most; 1 is a sine
    double attackCents = 0.0;     // sharp at the start ...
    double attackSettleMs = 30.0; // ... settling with this time constant
    double noiseDb = -60.0;       // noise floor, relative to full scale
    double pickNoiseDb = -20.0;   // the pick's click in the first 5 ms
    uint32_t seed = 1;
};

inline std::vector<float> makePluck (const PluckSpec& s, double sampleRate)
{
    constexpr double twoPi = 6.283185307179586;
    const auto silent = (size_t) std::lround (s.silenceSeconds * sampleRate);
    const auto sounding = (size_t) std::lround (s.seconds * sampleRate);
    std::vector<float> out (silent + sounding, 0.0f);

    uint32_t state = s.seed * 2654435761u + 1u;
    const auto noise = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 16777216.0 - 0.5;
    };

    const double floorGain = 2.0 * std::pow (10.0, s.noiseDb / 20.0);
    const double pickGain = 2.0 * std::pow (10.0, s.pickNoiseDb / 20.0) * s.peak;

    // Harmonic k: sin (k pi p) / k, the fundamental scaled by fundamentalGain; none at or
    // above 0.45 of the rate.
    std::vector<double> amplitude;
    for (int k = 1; k * s.frequencyHz * 1.01 < 0.45 * sampleRate && k <= s.harmonics; ++k)
    {
        double a = std::abs (std::sin (k * 3.141592653589793 * s.pluckPosition)) / k;
        if (k == 1)
            a *= s.fundamentalGain;
        amplitude.push_back (a);
    }

    double sum = 0.0;
    for (auto a : amplitude)
        sum += a;

    const double scale = sum > 0.0 ? s.peak / sum : 0.0;
    double phase = 0.0; // of the fundamental, in cycles

    for (size_t i = 0; i < out.size(); ++i)
    {
        double x = floorGain * noise();

        if (i >= silent)
        {
            const double t = (double) (i - silent) / sampleRate;
            const double cents = s.attackCents * std::exp (-t * 1000.0 / s.attackSettleMs);
            const double f = s.frequencyHz * std::pow (2.0, cents / 1200.0);
            const double attack = std::min (1.0, t / 0.002);

            for (size_t k = 0; k < amplitude.size(); ++k)
            {
                const double decay = std::exp (-t * (1.0 + 0.35 * (double) k) / s.decaySeconds);
                x += scale * attack * amplitude[k] * decay * std::sin (twoPi * (double) (k + 1) * phase + 0.7 * (double) k);
            }

            if (t < 0.005)
                x += pickGain * noise() * (1.0 - t / 0.005);

            phase += f / sampleRate;
            phase -= std::floor (phase);
        }

        out[i] = (float) x;
    }

    return out;
}
