#pragma once

#include <cmath>

/** The shared record of the one-pole filters: state = b * x + a * state.
    A new element passes the signal through (b 1, a 0) and assumes 48 kHz. */
struct OnePole
{
    float b = 1.0f;
    float a = 0.0f;
    float state = 0.0f;
    float sampleRate = 48000.0f;

    /** Cutoff in Hz for the given rate in Hz; a = exp(-2 pi fc / fs), b = 1 - a.
        A rate of 0 or below keeps the stored one, and the state is never touched. */
    void setCutoff (float cutoffHz, float rate)
    {
        if (rate > 0.0f && rate != sampleRate)
            sampleRate = rate;

        a = std::exp (-6.2831855f * cutoffHz / sampleRate);
        b = 1.0f - a;
    }

    /** Clears the state; the coefficients stay. */
    void reset() { state = 0.0f; }

    /** Advances the low-pass state and returns it. */
    float advance (float x)
    {
        state = b * x + a * state;
        return state;
    }

    // The filter steps the drive curves are written with; N, the number of consecutive
    // samples a vector of lanes carries, is 1 for one float.
    template <int N = 1>
    float lowpass (float x) { return advance (x); }

    template <int N = 1>
    float highpass (float x) { return x - advance (x); }
};

/** One-pole low-pass: outputs the new state. */
struct OnePoleLPF : OnePole
{
    float processSample (float x) { return advance (x); }
};

/** One-pole high-pass: the input minus the new low-pass state. */
struct OnePoleHPF : OnePole
{
    float processSample (float x) { return x - advance (x); }
};
