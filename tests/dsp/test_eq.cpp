#include "EQ3.h"
#include "SarvokDistortion.h"
#include "SarvokDistortionProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

/** Magnitude in dB of one section at f Hz for the rate its coefficients were made for. */
double sectionDb (const Biquad& q, double f, double rate)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * f / rate);
    const std::complex<double> z2 = z1 * z1;
    const auto h = ((double) q.b0 + (double) q.b1 * z1 + (double) q.b2 * z2)
                 / (1.0 + (double) q.a1 * z1 + (double) q.a2 * z2);
    return 20.0 * std::log10 (std::abs (h));
}

EQ3 eqAt (float lowDb, float midDb, float highDb, float rate)
{
    EQ3_XFade x;
    x.startFade (lowDb, midDb, highDb, rate);
    return x.b;
}

/** Makes a half output silence, so that a crossfade's output shows the weights. */
void silence (EQ3& eq)
{
    eq.lowShelf.b0 = 0.0f;
    eq.lowShelf.b1 = 0.0f;
    eq.lowShelf.b2 = 0.0f;
}

std::vector<float> makeSignal (int n)
{
    std::vector<float> v ((size_t) n);

    for (int i = 0; i < n; ++i)
        v[(size_t) i] = 0.6f * std::sin (0.031f * (float) i) + 0.3f * std::sin (1.7f * (float) i);

    return v;
}

TEST (EQ3, FlatSettingsAreAnExactIdentity)
{
    for (float rate : { 48000.0f, 96000.0f, 44100.0f })
    {
        EQ3 eq = eqAt (0.0f, 0.0f, 0.0f, rate);
        EQ3 fresh; // construction corners, also flat
        fresh.prepare ({ .sampleRate = rate });

        for (float x : makeSignal (2000))
        {
            EXPECT_EQ (eq.process (x), x);
            EXPECT_EQ (fresh.process (x), x);
        }
    }
}

TEST (EQ3, RateOfZeroPassesThroughInsteadOfNaN)
{
    for (float rate : { 0.0f, -48000.0f })
    {
        EQ3_XFade x;
        x.startFade (12.0f, -6.0f, 3.0f, rate);

        for (float v : makeSignal (600))
            EXPECT_EQ (x.process (v), v) << rate;
    }
}

TEST (EQ3, EighteenDecibelBandsAtTheirCorners)
{
    const float rate = 48000.0f;

    struct Case
    {
        float low, mid, high;
        int section; // 0 low shelf, 1 peak, 2 high shelf
        double freq;
        double expectedDb;
        double tolerance;
    };

    const Case cases[] = {
        // single-precision coefficients put a low shelf's DC gain a few hundredths off
        { 18.0f, 0.0f, 0.0f, 0, 0.0, 18.0, 0.05 },      // full boost below the shelf
        { 18.0f, 0.0f, 0.0f, 0, 120.0, 9.0, 0.1 },      // half the gain at the corner
        { 18.0f, 0.0f, 0.0f, 0, 12000.0, 0.0, 0.05 },
        { -18.0f, 0.0f, 0.0f, 0, 0.0, -18.0, 0.05 },
        { 0.0f, -18.0f, 0.0f, 1, 800.0, -18.0, 0.01 },  // the full cut at the peak frequency
        { 0.0f, 18.0f, 0.0f, 1, 800.0, 18.0, 0.01 },
        { 0.0f, -18.0f, 0.0f, 1, 20.0, 0.0, 0.05 },
        { 0.0f, 0.0f, 18.0f, 2, 24000.0, 18.0, 0.01 },  // full boost at Nyquist
        { 0.0f, 0.0f, 18.0f, 2, 4000.0, 9.0, 0.1 },
        { 0.0f, 0.0f, 18.0f, 2, 50.0, 0.0, 0.05 },
    };

    for (const auto& c : cases)
    {
        const EQ3 eq = eqAt (c.low, c.mid, c.high, rate);
        const Biquad* sections[3] = { &eq.lowShelf, &eq.peak, &eq.highShelf };
        EXPECT_NEAR (sectionDb (*sections[c.section], c.freq, rate), c.expectedDb, c.tolerance)
            << "section " << c.section << " at " << c.freq << " Hz";

        // the other two sections stay flat
        for (int s = 0; s < 3; ++s)
        {
            if (s != c.section)
            {
                EXPECT_NEAR (sectionDb (*sections[s], c.freq, rate), 0.0, 1.0e-4);
            }
        }
    }
}

TEST (EQ3, CornersActAnOctaveLowAtTwiceTheRate)
{
    // with oversampling the EQ runs at the host rate on coefficients for twice the rate:
    // the 800 Hz cut then sits at 400 Hz of the host-rate signal
    const EQ3 eq = eqAt (0.0f, -18.0f, 0.0f, 96000.0f);
    EXPECT_NEAR (sectionDb (eq.peak, 400.0, 48000.0), -18.0, 0.01);
    EXPECT_GT (sectionDb (eq.peak, 800.0, 48000.0), -12.0);
}

TEST (EQ3, SetClearsStateAndUsesTheFixedCorners)
{
    EQ3_XFade x;
    x.b.lowShelf.z1 = 0.5f;
    x.b.highShelf.z2 = -0.25f;
    x.a.peak.z1 = 0.125f;
    x.startFade (3.0f, -2.0f, 1.0f, 48000.0f);

    EXPECT_EQ (x.b.lowFreq, 120.0f);
    EXPECT_EQ (x.b.midFreq, 800.0f);
    EXPECT_EQ (x.b.midQ, 0.9f);
    EXPECT_EQ (x.b.highFreq, 4000.0f);
    EXPECT_EQ (x.b.lowGainDb, 3.0f);
    EXPECT_EQ (x.b.midGainDb, -2.0f);
    EXPECT_EQ (x.b.highGainDb, 1.0f);
    EXPECT_EQ (x.b.lowShelf.z1, 0.0f);
    EXPECT_EQ (x.b.highShelf.z2, 0.0f);

    // the active half keeps its construction settings and its state
    EXPECT_EQ (x.a.lowFreq, 110.0f);
    EXPECT_EQ (x.a.midQ, 0.75f);
    EXPECT_EQ (x.a.peak.z1, 0.125f);
    EXPECT_EQ (x.fade, 0.0f);
    EXPECT_EQ (x.fadeStep, 0.00390625f);
}

TEST (EQ3_XFade, FadeLastsExactly256Calls)
{
    EQ3_XFade x;
    x.startFade (0.0f, 0.0f, 0.0f, 48000.0f);
    // make the incoming half silent so the output is the active half's weight
    silence (x.b);

    for (int n = 0; n < 256; ++n)
    {
        ASSERT_TRUE (x.activeIsA) << n;
        EXPECT_EQ (x.process (1.0f), 1.0f - (float) n / 256.0f) << "call " << n;
    }

    // the faded-in half is now the active one and the pair is idle
    EXPECT_FALSE (x.activeIsA);
    EXPECT_EQ (x.fade, 0.0f);
    EXPECT_EQ (x.fadeStep, 0.0f);
    EXPECT_EQ (x.process (1.0f), 0.0f);

    // the next update targets the other half, a
    x.startFade (0.0f, 0.0f, 0.0f, 48000.0f);
    EXPECT_EQ (x.a.lowFreq, 120.0f);
    silence (x.a);
    x.b = EQ3 {};
    EXPECT_EQ (x.process (1.0f), 1.0f);
    EXPECT_EQ (x.process (1.0f), 1.0f - 1.0f / 256.0f);
}

TEST (EQ3_XFade, RetargetDuringAFadeStartsOver)
{
    EQ3_XFade x;
    x.startFade (0.0f, 0.0f, 0.0f, 48000.0f);
    silence (x.b);

    for (int n = 0; n < 100; ++n)
        x.process (1.0f);

    x.startFade (0.0f, 0.0f, 0.0f, 48000.0f);
    silence (x.b);
    EXPECT_TRUE (x.activeIsA);
    // straight back to the active half, then a new 256-call fade
    EXPECT_EQ (x.process (1.0f), 1.0f);

    for (int n = 1; n < 256; ++n)
        EXPECT_EQ (x.process (1.0f), 1.0f - (float) n / 256.0f);

    EXPECT_FALSE (x.activeIsA);
}

TEST (EQ3_XFade, BothHalvesRunWhileIdle)
{
    EQ3_XFade x;
    x.startFade (6.0f, 0.0f, 0.0f, 48000.0f);

    for (int n = 0; n < 300; ++n)
        x.process (0.5f);

    // the idle half a still advances its state
    ASSERT_FALSE (x.activeIsA);
    const float z1 = x.a.lowShelf.z1;
    x.a.lowShelf.b1 = 0.3f;
    x.process (0.5f);
    EXPECT_NE (x.a.lowShelf.z1, z1);
}

//==============================================================================
// The once-per-block update in SarvokDistortion

SarvokDistortion preparedDistortion()
{
    SarvokDistortion d;
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
    return d;
}

/** New EQ knob positions (the other parameters at their defaults), then the block's
    once-per-block decisions, which hold the EQ update. */
void nextBlockWithEq (SarvokDistortion& d, float low, float mid, float high)
{
    ParameterSnapshot p;
    p.eqLow = low;
    p.eqMid = mid;
    p.eqHigh = high;
    d.setParameters (p);
    float none[2] = {};
    ASSERT_TRUE (d.beginBlock (none, 0));
}

/** Marks both channels' EQs so that a new fade shows: halfway, not stepping. */
void markFades (SarvokDistortion& d)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        SarvokDistortionProbe::eq (d, ch).fade = 0.5f;
        SarvokDistortionProbe::eq (d, ch).fadeStep = 0.0f;
    }
}

TEST (EQUpdate, ForcedFirstThenOnlyOnATenthOfADecibel)
{
    // construction leaves the update forced: gains equal to the last applied ones still fade
    auto d = preparedDistortion();
    markFades (d);
    nextBlockWithEq (d, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ (d.eq (0).fadeStep, 0.00390625f);
    EXPECT_EQ (d.eq (1).fade, 0.0f);

    markFades (d);
    nextBlockWithEq (d, 0.5f, -0.25f, 0.0f);
    EXPECT_EQ (d.getAppliedEqGainsDb(), (std::array<float, 3> { 9.0f, -4.5f, 0.0f }));

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (d.eq (ch).fadeStep, 0.00390625f);
        EXPECT_EQ ((d.eq (ch).activeIsA ? d.eq (ch).b : d.eq (ch).a).lowGainDb, 9.0f);
    }

    struct Step
    {
        float eqLow;
        bool fades;
        float appliedDb;
    };

    // a slow knob moves the EQ in steps of at least 0.1 dB from the last applied gain
    const Step steps[] = {
        { 0.5f + 0.09f / 18.0f, false, 9.0f },
        { 0.5f + 0.099f / 18.0f, false, 9.0f },
        { 0.5f + 0.15f / 18.0f, true, 18.0f * (0.5f + 0.15f / 18.0f) },
        { 0.5f + 0.2f / 18.0f, false, 18.0f * (0.5f + 0.15f / 18.0f) },
        { 0.5f + 0.26f / 18.0f, true, 18.0f * (0.5f + 0.26f / 18.0f) },
        { 0.5f + 0.17f / 18.0f, false, 18.0f * (0.5f + 0.26f / 18.0f) },
        { 0.5f + 0.15f / 18.0f, true, 18.0f * (0.5f + 0.15f / 18.0f) },
    };

    for (const auto& s : steps)
    {
        markFades (d);
        nextBlockWithEq (d, s.eqLow, -0.25f, 0.0f);
        EXPECT_EQ (d.getAppliedEqGainsDb()[0], s.appliedDb) << s.eqLow;
        EXPECT_EQ (d.eq (0).fadeStep, s.fades ? 0.00390625f : 0.0f) << s.eqLow;
        EXPECT_EQ (d.eq (1).fade, s.fades ? 0.0f : 0.5f) << s.eqLow;
    }
}

TEST (EQUpdate, TargetIsComputedForTheProcessingRate)
{
    auto d = preparedDistortion();
    ASSERT_EQ (d.driveStage().processingRate(), 96000.0f);
    nextBlockWithEq (d, 0.2f, -0.7f, 1.0f);

    EQ3 expected = eqAt (18.0f * 0.2f, 18.0f * -0.7f, 18.0f, 96000.0f);
    const EQ3& target = d.eq (0).b;
    EXPECT_EQ (target.lowShelf.b0, expected.lowShelf.b0);
    EXPECT_EQ (target.peak.a1, expected.peak.a1);
    EXPECT_EQ (target.highShelf.b2, expected.highShelf.b2);
}

TEST (EQUpdate, PrepareSetsBothHalvesForTwiceTheRate)
{
    SarvokDistortion d;
    d.prepare ({ .sampleRate = 44100.0f, .numChannels = 2 });

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& eq = d.eq (ch);
        EQ3 expected;
        expected.prepare ({ .sampleRate = 88200.0f });
        EXPECT_EQ (eq.a.lowShelf.b0, expected.lowShelf.b0);
        EXPECT_EQ (eq.b.peak.a2, expected.peak.a2);
        EXPECT_TRUE (eq.activeIsA);
        EXPECT_EQ (eq.fadeStep, 0.0f);
    }
}
} // namespace
