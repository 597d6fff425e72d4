#pragma once

#include "Biquad.h"
#include "ProcessSetup.h"

#include <cmath>

/** Low shelf, peak and high shelf in series (audio EQ cookbook sections). */
struct EQ3
{
    Biquad lowShelf;
    Biquad peak;
    Biquad highShelf;
    float lowFreq = 110.0f;  // Hz
    float midFreq = 700.0f;  // Hz
    float midQ = 0.75f;
    float highFreq = 4200.0f; // Hz
    float lowGainDb = 0.0f;
    float midGainDb = 0.0f;
    float highGainDb = 0.0f;

    /** Computes all three sections for the setup's rate from the frequency, Q and gain
        fields, and clears their states. A rate of 0 or below has no meaningful filter
        (w0 would be infinite and every coefficient NaN): the sections pass through. */
    void prepare (const ProcessSetup& setup)
    {
        const float sampleRate = setup.sampleRate;

        if (! (sampleRate > 0.0f))
        {
            lowShelf = Biquad {};
            peak = Biquad {};
            highShelf = Biquad {};
            return;
        }

        setShelf (lowShelf, lowFreq, lowGainDb, sampleRate, false);
        setPeak (peak, midFreq, midQ, midGainDb, sampleRate);
        setShelf (highShelf, highFreq, highGainDb, sampleRate, true);
    }

    float process (float x)
    {
        return highShelf.processSample (peak.processSample (lowShelf.processSample (x)));
    }

    /** Clears the three sections' states, keeps their coefficients. */
    void reset()
    {
        lowShelf.reset();
        peak.reset();
        highShelf.reset();
    }

    /** Shelf slope 1: alpha = sin w0 / 1.414. */
    static void setShelf (Biquad& q, float freq, float gainDb, float sampleRate, bool high)
    {
        const float A = std::pow (10.0f, gainDb / 40.0f);
        const float w0 = (freq / sampleRate) * 6.2831855f;
        const float sn = std::sin (w0);
        const float cs = std::cos (w0);
        const float alpha = sn / 1.414f;
        const float sqrtA = std::sqrt (A);

        float b0, b1, b2, a0, a1, a2;

        if (! high)
        {
            b0 = A * ((A + 1.0f) - (A - 1.0f) * cs + 2.0f * sqrtA * alpha);
            b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cs);
            b2 = A * ((A + 1.0f) - (A - 1.0f) * cs - 2.0f * sqrtA * alpha);
            a0 = (A + 1.0f) + (A - 1.0f) * cs + 2.0f * sqrtA * alpha;
            a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cs);
            a2 = (A + 1.0f) + (A - 1.0f) * cs - 2.0f * sqrtA * alpha;
        }
        else
        {
            b0 = A * ((A + 1.0f) + (A - 1.0f) * cs + 2.0f * sqrtA * alpha);
            b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cs);
            b2 = A * ((A + 1.0f) + (A - 1.0f) * cs - 2.0f * sqrtA * alpha);
            a0 = (A + 1.0f) - (A - 1.0f) * cs + 2.0f * sqrtA * alpha;
            a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cs);
            a2 = (A + 1.0f) - (A - 1.0f) * cs - 2.0f * sqrtA * alpha;
        }

        store (q, b0, b1, b2, a0, a1, a2);
    }

    static void setPeak (Biquad& q, float freq, float Q, float gainDb, float sampleRate)
    {
        const float A = std::pow (10.0f, gainDb / 40.0f);
        const float w0 = (freq / sampleRate) * 6.2831855f;
        const float sn = std::sin (w0);
        const float cs = std::cos (w0);
        const float alpha = sn / (2.0f * Q);

        const float b0 = 1.0f + alpha * A;
        const float b1 = -2.0f * cs;
        const float b2 = 1.0f - alpha * A;
        const float a0 = 1.0f + alpha / A;
        const float a1 = -2.0f * cs;
        const float a2 = 1.0f - alpha / A;

        store (q, b0, b1, b2, a0, a1, a2);
    }

    static void store (Biquad& q, float b0, float b1, float b2, float a0, float a1, float a2)
    {
        q.b0 = b0 / a0;
        q.b1 = b1 / a0;
        q.b2 = b2 / a0;
        q.a1 = a1 / a0;
        q.a2 = a2 / a0;
        q.reset();
    }
};

/** Two complete EQs per channel: new settings go into the idle half, and the output
    crossfades from the active half to it over 256 samples, so gains never change under
    a running filter. Both halves run on every sample. */
struct EQ3_XFade
{
    // Every retarget writes these corners: the plug-in's EQ bands.
    static constexpr float lowCornerHz = 120.0f;
    static constexpr float midCornerHz = 800.0f;
    static constexpr float midCornerQ = 0.9f;
    static constexpr float highCornerHz = 4000.0f;
    static constexpr float fadeStepPerSample = 0.00390625f; // a fade lasts 256 samples

    EQ3 a;
    EQ3 b;
    bool activeIsA = true;
    float fade = 0.0f;     // weight of the half being faded in
    float fadeStep = 0.0f; // 0 when no fade runs

    /** Both halves for the setup's rate with their states cleared; a running fade goes on. */
    void prepare (const ProcessSetup& setup)
    {
        a.prepare (setup);
        b.prepare (setup);
    }

    float process (float x)
    {
        const float ya = a.process (x);
        const float yb = b.process (x);
        const float out = activeIsA ? ya + (yb - ya) * fade
                                    : yb + (ya - yb) * fade;

        if (fadeStep > 0.0f)
        {
            fade += fadeStep;

            if (fade >= 1.0f)
            {
                fade = 0.0f;
                fadeStep = 0.0f;
                activeIsA = ! activeIsA;
            }
        }

        return out;
    }

    /** Clears both halves' states; coefficients and the fade position stay. */
    void reset()
    {
        a.reset();
        b.reset();
    }

    /** Puts the band gains (dB) into the idle half at the fixed corners, computes it for
        the rate with a cleared state, and starts a fade from 0. A retarget during a fade
        replaces the half being faded in, so the output falls back to the active half. */
    void startFade (float lowDb, float midDb, float highDb, float rate)
    {
        EQ3& target = activeIsA ? b : a;
        target.lowFreq = lowCornerHz;
        target.midFreq = midCornerHz;
        target.midQ = midCornerQ;
        target.highFreq = highCornerHz;
        target.lowGainDb = lowDb;
        target.midGainDb = midDb;
        target.highGainDb = highDb;
        target.prepare ({ .sampleRate = rate });
        fade = 0.0f;
        fadeStep = fadeStepPerSample;
    }
};
