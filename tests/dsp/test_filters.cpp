#include "Biquad.h"
#include "OnePole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct OnePoleCase
{
    float cutoffHz;
    float rate;
    float expectedA;
};

TEST (OnePole, CoefficientMatchesWorkedValues)
{
    // the colour filter at 250 Hz with and without oversampling at a 48 kHz host rate
    const OnePoleCase cases[] = {
        { 250.0f, 96000.0f, 0.98377f },
        { 250.0f, 48000.0f, 0.96780f },
    };

    for (const auto& c : cases)
    {
        OnePoleLPF lp;
        lp.setCutoff (c.cutoffHz, c.rate);
        EXPECT_NEAR (lp.a, c.expectedA, 5.0e-6f) << c.cutoffHz << " Hz at " << c.rate;
        EXPECT_EQ (lp.b, 1.0f - lp.a);
        EXPECT_EQ (lp.sampleRate, c.rate);
    }
}

TEST (OnePole, CurveFilterExponentsEqualTheWrittenConstants)
{
    // the curve filters' exponents are written as -816.8141, -62831.855 and -40840.707
    // over the rate; the shared rule must produce the very same floats
    const float cutoffs[] = { 130.0f, 10000.0f, 6500.0f };
    const float written[] = { -816.8141f, -62831.855f, -40840.707f };
    const float rates[] = { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f };

    for (int i = 0; i < 3; ++i)
    {
        for (float r : rates)
        {
            OnePoleLPF lp;
            OnePoleHPF hp;
            lp.setCutoff (cutoffs[i], r);
            hp.setCutoff (cutoffs[i], r);
            EXPECT_EQ (lp.a, std::exp (written[i] / r)) << cutoffs[i] << " Hz at " << r;
            EXPECT_EQ (hp.a, lp.a);
            EXPECT_EQ (hp.b, lp.b);
        }
    }
}

TEST (OnePole, NewElementPassesThroughAndRateRuleKeepsState)
{
    OnePoleLPF lp;
    OnePoleHPF hp;
    EXPECT_EQ (lp.processSample (0.3f), 0.3f);
    EXPECT_EQ (hp.processSample (0.3f), 0.0f);

    // a new cutoff keeps the state
    lp.setCutoff (1000.0f, 48000.0f);
    EXPECT_EQ (lp.state, 0.3f);

    // a rate of 0 or below keeps the stored rate but still recomputes the coefficient
    lp.setCutoff (2000.0f, 0.0f);
    EXPECT_EQ (lp.sampleRate, 48000.0f);
    EXPECT_EQ (lp.a, std::exp (-6.2831855f * 2000.0f / 48000.0f));
    lp.setCutoff (2000.0f, -44100.0f);
    EXPECT_EQ (lp.sampleRate, 48000.0f);
}

TEST (OnePole, LowAndHighPassAreComplementary)
{
    OnePoleLPF lp;
    OnePoleHPF hp;
    lp.setCutoff (130.0f, 48000.0f);
    hp.setCutoff (130.0f, 48000.0f);

    float lastLow = 0.0f;

    for (int n = 0; n < 2000; ++n)
    {
        const float x = (n % 37 < 18) ? 0.8f : -0.5f;
        const float low = lp.processSample (x);
        const float high = hp.processSample (x);
        // the high-pass is the input minus the same low-pass state
        EXPECT_EQ (high, x - low);
        EXPECT_EQ (low, lp.b * x + lp.a * lastLow);
        lastLow = low;
    }

    // DC is fully removed by the high-pass and passed by the low-pass
    for (int n = 0; n < 20000; ++n)
    {
        lp.processSample (1.0f);
        hp.processSample (1.0f);
    }

    EXPECT_NEAR (lp.state, 1.0f, 1.0e-5f);
    EXPECT_NEAR (hp.processSample (1.0f), 0.0f, 1.0e-5f);
}

TEST (Biquad, TransposedFormMatchesTheDifferenceEquation)
{
    Biquad q;
    q.b0 = 0.2f;
    q.b1 = -0.35f;
    q.b2 = 0.15f;
    q.a1 = -1.1f;
    q.a2 = 0.45f;

    // y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2], in double
    std::vector<double> x (300), y (300);

    for (size_t n = 0; n < x.size(); ++n)
        x[n] = std::sin (0.05 * (double) n) + (n == 3 ? 1.0 : 0.0);

    for (size_t n = 0; n < x.size(); ++n)
    {
        const double xm1 = n >= 1 ? x[n - 1] : 0.0;
        const double xm2 = n >= 2 ? x[n - 2] : 0.0;
        const double ym1 = n >= 1 ? y[n - 1] : 0.0;
        const double ym2 = n >= 2 ? y[n - 2] : 0.0;
        y[n] = (double) q.b0 * x[n] + (double) q.b1 * xm1 + (double) q.b2 * xm2
             - (double) q.a1 * ym1 - (double) q.a2 * ym2;
        EXPECT_NEAR (q.processSample ((float) x[n]), y[n], 2.0e-5) << "sample " << n;
    }

    q.reset();
    EXPECT_EQ (q.z1, 0.0f);
    EXPECT_EQ (q.z2, 0.0f);
    EXPECT_EQ (q.b1, -0.35f);
    EXPECT_EQ (q.processSample (1.0f), 0.2f);
}

TEST (Biquad, NewSectionPassesThrough)
{
    Biquad q;

    for (float x : { 1.0f, -0.25f, 3.5f, 0.0f })
        EXPECT_EQ (q.processSample (x), x);
}
} // namespace
