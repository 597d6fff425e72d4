/*
 * Tests the drive stage's curve maths against worked numbers and against its own lower-level
 * functions. The four tanhApprox modes, the soft_clip parameters and the cascade are checked
 * directly. Settings derived from a ParameterSnapshot, with their clamps, are checked next. Then
 * the two filtered curves are traced sample by sample through their one-pole filters, recomputed
 * in double. The Fold and Fuzz curves and the post-clip modes are checked last. Each stage is
 * built by makePrepared and then changed one field at a time with set, so every case starts from
 * fresh, zeroed filter states.
 */
#include "DriveStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Curve = EDistortionCurve;

/** One setting of a stage changed, the others kept. */
template <typename T, typename V>
void set (DriveStage& d, T DriveSettings::*field, V value)
{
    // setSettings takes the whole struct, so the current one is copied and only the named field
    // changes. The cast lets an int literal fill a float or enum field.
    auto s = d.getSettings();
    s.*field = (T) value;
    d.setSettings (s);
}

/** A drive stage prepared for stereo at 48 kHz: the curve filters run at 96 kHz. */
DriveStage makePrepared (int tanhMode = 0)
{
    DriveStage d;
    // Preparing before the tanh mode is set is fine, because set goes through the same settings
    // copy after prepare has sized the filters.
    d.prepare ({ .sampleRate = 48000.0f, .numChannels = 2 });
    set (d, &DriveSettings::tanhMode, tanhMode);
    return d;
}

// Double-precision twin of the four tanhApprox modes, used to build expected values. For mode 0 at
// u = 3: 3 x (27 + 9) / (27 + 81) = 1 exactly. For mode 3 at the clamp u = 5: 5 x 52 / 252 =
// 1.0317.
double tanhApproxDouble (double u, int mode)
{
    switch (mode)
    {
        case 1: return u / (1.0 + std::abs (u));
        case 2: return u / (1.0 + 0.333333 * u * u);
        // Mode 3 only clamps the input and then shares mode 0's rational formula through the
        // fallthrough.
        case 3: u = std::min (5.0, std::max (-5.0, u)); [[fallthrough]];
        default: return u * (27.0 + u * u) / (27.0 + 9.0 * u * u);
    }
}

// A tolerance of 0 marks values the formula hits exactly in float. For example, mode 1 at u = -1
// gives -1 / 2.
TEST (TanhApprox, WorkedValuesPerMode)
{
    struct Case
    {
        int mode;
        float u;
        float expected;
        float tolerance;
    };

    const Case cases[] = {
        // the constants HighGain and HigherGain subtract, at 4 x 0.12 and 3 x 0.15
        { 0, 4.0f * 0.12f, 0.44956908f, 1.0e-8f },
        { 3, 4.0f * 0.12f, 0.44956908f, 1.0e-8f },
        { 1, 4.0f * 0.12f, 0.32432431f, 1.0e-8f },
        { 2, 4.0f * 0.12f, 0.44576529f, 1.0e-8f },
        { 0, 3.0f * 0.15f, 0.42470726f, 1.0e-8f },
        { 3, 3.0f * 0.15f, 0.42470726f, 1.0e-8f },
        { 1, 3.0f * 0.15f, 0.31034482f, 1.0e-8f },
        { 2, 3.0f * 0.15f, 0.42154574f, 1.0e-8f },
        // mode 0 reaches 1 at 3 and keeps rising like u / 9
        { 0, 3.0f, 1.0f, 0.0f },
        { 0, 30.0f, 30.0f * 927.0f / 8127.0f, 1.0e-6f },
        // mode 3 saturates at +-1.0317 from |u| = 5 on
        { 3, 5.0f, 1.0317460f, 1.0e-6f },
        { 3, 80.0f, 1.0317460f, 1.0e-6f },
        { 3, -6.0f, -1.0317460f, 1.0e-6f },
        // mode 1 approaches 1
        { 1, 999.0f, 0.999f, 1.0e-6f },
        { 1, -1.0f, -0.5f, 0.0f },
        // mode 2 peaks at sqrt 3 and folds back
        { 2, 1.7320508f, 0.8660254f, 1.0e-6f },
        { 2, 10.0f, 10.0f / (1.0f + 33.3333f), 1.0e-6f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (DriveCurves::tanhApprox (c.u, c.mode), c.expected, c.tolerance)
            << "mode " << c.mode << ", u " << c.u;
}

TEST (TanhApprox, ModeTwoUsesTheWrittenConstantNotOneThird)
{
    // 0.333333 and 1/3 are different floats; the written one must be the one used
    const float u = 1.7320508f;
    const float written = u / (1.0f + 0.333333f * (u * u));
    const float third = u / (1.0f + (1.0f / 3.0f) * (u * u));
    // Without this guard the next check could pass whichever constant the code used, because both
    // would round to the same float.
    ASSERT_NE (written, third);
    EXPECT_EQ (DriveCurves::tanhApprox (u, 2), written);
}

TEST (SoftClip, ParameterHandling)
{
    using P = DriveCurves::SoftClipParams;

    struct Case
    {
        P params;
        int mode;
        float x;
        float expected;
    };

    // Traced for kind 1, mode 1, input gain 2, x 0.5: u = 1 and the curve gives 0.5. With the last
    // field false, the result is scaled by the third field (3) to 1.5. With it true, the result is
    // divided by the input gain to 0.25.
    const Case cases[] = {
        { { 1, 1.5f, 1.0f, true }, 1, 2.0f, 0.5f },          // T1 (3) / 1.5
        { { 1, 1.5f, 1.0f, true }, 0, 10.0f, 1.2280701f },   // T0 (15) / 1.5 exceeds 1
        { { 1, 0.0f, 1.0f, true }, 1, 0.5f, 0.5f / 1.5f },   // an input gain of 0 counts as 1
        { { 1, -2.0f, 1.0f, true }, 1, 0.5f, 0.5f / 1.5f },  // as does a negative one
        { { 1, 2.0f, 3.0f, false }, 1, 0.5f, 1.5f },         // T1 (1) x 3
        { { 1, 2.0f, 1.0f, true }, 1, 0.5f, 0.25f },         // T1 (1) / 2
        { { 2, 1.0f, 1.0f, false }, 0, 1.8898224f, 0.6015472f }, // the atan-type peak
        { { 2, 1.5f, 1.0f, true }, 0, 1.2598816f, 0.4010315f },  // SoftAtan's loudest point
    };

    for (const auto& c : cases)
        EXPECT_NEAR (DriveCurves::soft_clip<float> (c.x, c.params, c.mode), c.expected, 2.0e-6f)
            << "kind " << (int) c.params.kind << ", mode " << c.mode << ", x " << c.x;
}

TEST (SoftClip, AtanTypeIgnoresTheTanhModeAndFallsBackForLargeInputs)
{
    // For the atan kind, 0.6366 u / (1 + 0.28 u²) peaks where 0.28 u² = 1, at u = 1.8898. With
    // input gain 1.5 that is x = 1.26.
    const DriveCurves::SoftClipParams atan { 2, 1.5f, 1.0f, true };

    for (float x : { -3.0f, -0.7f, 0.1f, 1.26f, 5.0f, 40.0f })
    {
        const float y0 = DriveCurves::soft_clip<float> (x, atan, 0);

        for (int mode = 1; mode < 4; ++mode)
            EXPECT_EQ (DriveCurves::soft_clip<float> (x, atan, mode), y0);

        // evaluated in double from the float input, then rounded once
        const double u = 1.5 * (double) x;
        // Exact equality holds only if the double result is rounded to float before the float
        // division by 1.5. A different order could change the last bit.
        EXPECT_EQ (y0, (float) ((double) 0.63661975f * u / (1.0 + 0.28 * (u * u))) / 1.5f);
    }

    // no range reduction: large inputs get quieter
    EXPECT_LT (DriveCurves::soft_clip<float> (40.0f, atan, 0), 0.03f);
    EXPECT_LT (DriveCurves::soft_clip<float> (5.0f, atan, 0),
               DriveCurves::soft_clip<float> (1.26f, atan, 0));
}

TEST (Curves, CascadeRunsTheStageCountTimes)
{
    for (Curve c : { Curve::SoftTanh, Curve::SoftAtan })
    {
        auto d = makePrepared (1);
        // The stage is expected to use kind 1 for SoftTanh and 2 for SoftAtan, with input gain 1.5
        // and the tanh mode it was prepared with.
        const DriveCurves::SoftClipParams p { (uint8_t) (c == Curve::SoftTanh ? 1 : 2), 1.5f, 1.0f, true };

        for (int stages = 1; stages <= 4; ++stages)
        {
            set (d, &DriveSettings::cascadeStages, stages);
            float expected = 0.9f;

            // Each stage feeds its output to the next, so four stages apply soft_clip four times
            // to 0.9.
            for (int s = 0; s < stages; ++s)
                expected = DriveCurves::soft_clip<float> (expected, p, 1);

            EXPECT_EQ (d.applyMainCurve (0.9f, c, 0), expected) << stages;
        }
    }
}

TEST (Curves, MakeupGainsAndClampsFromTheSnapshot)
{
    const float expected[6] = { 0.70795f, 1.1f, 0.26877f, 0.26877f, 1.34560f, 0.22356f };
    DriveStage d;
    ParameterSnapshot p;

    for (int c = 0; c < 6; ++c)
    {
        p.curve = c;
        d.setParameters (p);
        EXPECT_EQ ((int) d.getSettings().curve, c);
        EXPECT_NEAR (d.getSettings().curveMakeup, expected[c], 5.0e-6f) << c;
    }

    struct ClampCase
    {
        int curve, cascade, tanh;
        int expectCurve, expectCascade, expectTanh;
    };

    // Curve is clamped to 0..5, cascade stages to 1..4 and tanh mode to 0..3. The third row shows
    // in-range values passing through unchanged.
    const ClampCase clamps[] = {
        { -1, 0, -3, 0, 1, 0 },
        { 9, 7, 8, 5, 4, 3 },
        { 3, 2, 2, 3, 2, 2 },
    };

    for (const auto& c : clamps)
    {
        p.curve = c.curve;
        p.cascadeStages = c.cascade;
        p.tanhMode = c.tanh;
        d.setParameters (p);
        EXPECT_EQ ((int) d.getSettings().curve, c.expectCurve);
        EXPECT_EQ (d.getSettings().cascadeStages, c.expectCascade);
        EXPECT_EQ (d.getSettings().tanhMode, c.expectTanh);
    }
}

TEST (Curves, HighGainStageCountFollowsDrive)
{
    struct Case
    {
        float drive;
        int stages;
    };

    const Case cases[] = {
        { 0.0f, 1 }, { 0.3299f, 1 }, { 0.33f, 2 }, { 0.5f, 2 }, { 0.6599f, 2 }, { 0.66f, 3 }, { 1.0f, 3 },
    };

    for (int mode = 0; mode < 4; ++mode)
    {
        for (const auto& c : cases)
        {
            auto d = makePrepared (mode);
            set (d, &DriveSettings::drive, c.drive);
            // Only channel 1 is driven, so channel 0's filters must stay at zero.
            const float y = d.applyMainCurve (0.5f, Curve::HighGain, 1);
            const float s1 = d.channelFilters (1).lowpass10k.state;
            const float s2 = d.channelFilters (1).lowpass6k5.state;
            SCOPED_TRACE (testing::Message() << "drive " << c.drive << ", mode " << mode);

            // the 6.5 kHz filter only advances when the second stage runs
            if (c.stages == 1)
            {
                // With one stage, the output is the 10 kHz low-pass state itself, and the 6.5 kHz
                // filter never runs.
                EXPECT_EQ (s2, 0.0f);
                EXPECT_EQ (y, s1);
            }
            else if (c.stages == 2)
            {
                EXPECT_NE (s2, 0.0f);
                EXPECT_EQ (y, s2);
            }
            else
            {
                // The third stage has no filter of its own. It is tanhApprox of 2.5 times the
                // second stage's filter state, so it is checked through that state.
                EXPECT_EQ (y, DriveCurves::tanhApprox (2.5f * s2, mode));
            }

            // the other channel's filters are untouched
            EXPECT_EQ (d.channelFilters (0).highpass130.state, 0.0f);
            EXPECT_EQ (d.channelFilters (0).lowpass10k.state, 0.0f);
        }
    }
}

TEST (Curves, FilteredCurvesMatchAWorkedSequence)
{
    // three samples through HighGain (3 stages) and HigherGain from fresh filters,
    // recomputed in double from the filters' coefficients
    const float input[3] = { 0.3f, -0.8f, 0.05f };

    for (int mode = 0; mode < 4; ++mode)
    {
        for (Curve c : { Curve::HighGain, Curve::HigherGain })
        {
            auto d = makePrepared (mode);
            set (d, &DriveSettings::drive, 0.8f);
            // 12 dB times drive 0.8 is 9.6 dB, a factor of about 3.02. This gain is used only by
            // HigherGain.
            const double g = std::pow (10.0, 12.0 * 0.8 / 20.0);
            double hp = 0.0, lp10 = 0.0, lp65 = 0.0;
            // One-pole low-pass step y = b x + a y, using the stage's own coefficients, so only
            // the arithmetic precision differs.
            const auto step = [] (double& state, const OnePoleLPF& f, double x)
            {
                state = (double) f.b * x + (double) f.a * state;
                return state;
            };
            const auto T = [mode] (double u) { return tanhApproxDouble (u, mode); };

            for (float x : input)
            {
                // The 130 Hz high-pass is formed as the input minus a one-pole low-pass of it.
                hp = (double) d.channelFilters (0).highpass130.b * x + (double) d.channelFilters (0).highpass130.a * hp;
                const double hx = (double) x - hp;
                double expected;

                if (c == Curve::HighGain)
                {
                    const double s1 = step (lp10, d.channelFilters (0).lowpass10k, T (3.0 * hx));
                    // Subtracting T(0.48) cancels the 0.12 bias: when s1 = 0 the stage outputs
                    // exactly 0.
                    const double s2 = step (lp65, d.channelFilters (0).lowpass6k5, T (4.0 * (s1 + 0.12)) - T (0.48));
                    expected = T (2.5 * s2);
                }
                else
                {
                    const double s1 = step (lp10, d.channelFilters (0).lowpass10k, T (hx * 2.0 * g * 2.8));
                    const double s2 = step (lp65, d.channelFilters (0).lowpass6k5, T (s1 * 1.8 * 3.2));
                    // Likewise, T(0.45) cancels the 0.15 bias at s2 = 0.
                    const double t3 = T (3.0 * (1.6 * s2 + 0.15)) - T (0.45);
                    expected = T (t3 * 1.4 * 2.2);
                }

                // The 2e-5 tolerance covers float state rounding that builds up over the three
                // samples.
                EXPECT_NEAR (d.applyMainCurve (x, c, 0), expected, 2.0e-5)
                    << "curve " << (int) c << ", mode " << mode << ", x " << x;
            }
        }
    }
}

TEST (Curves, ZeroInGivesZeroOutEverywhere)
{
    for (int c = 0; c < 6; ++c)
    {
        for (int mode = 0; mode < 4; ++mode)
        {
            for (float drive : { 0.1f, 0.5f, 0.9f })
            {
                for (int stages = 1; stages <= 4; ++stages)
                {
                    // Each combination gets a fresh stage. Running three samples also checks that
                    // the updated filter states and the bias subtraction keep producing zero.
                    auto d = makePrepared (mode);
                    set (d, &DriveSettings::drive, drive);
                    set (d, &DriveSettings::cascadeStages, stages);

                    for (int n = 0; n < 3; ++n)
                        EXPECT_EQ (d.applyMainCurve (0.0f, (Curve) c, 0), 0.0f)
                            << "curve " << c << ", mode " << mode << ", drive " << drive << ", stages " << stages;
                }
            }
        }
    }
}

TEST (Curves, FoldWorkedValues)
{
    struct Case
    {
        float threshold;
        float x;
        float expected;
    };

    // The make-up gain is sqrt(1 / t), with t floored at 0.05. At t = 0.5 it is sqrt 2.
    const float r2 = std::sqrt (2.0f);
    const float r20 = std::sqrt (20.0f);
    // The fold stays linear up to t, falls as 2t - |x| up to 2t, and holds at t beyond that,
    // keeping the sign. For example, t = 0.5 and x = 0.75 gives 0.25 x sqrt 2.
    const Case cases[] = {
        { 0.5f, 0.4f, 0.4f * r2 },
        { 0.5f, 0.75f, 0.25f * r2 },
        { 0.5f, 1.2f, 0.5f * r2 },
        { 0.5f, -0.75f, -0.25f * r2 },
        { 0.5f, 0.5f, 0.5f * r2 },     // at t: still the rising part
        { 0.5f, 1.0f, 0.0f },          // folded all the way down at 2t
        { 0.5f, 1.0001f, 0.5f * r2 },  // and jumps back to t just past it
        { 1.0f, 0.3f, 0.3f },          // no make-up at t = 1
        { 0.01f, 0.005f, 0.005f * r20 }, // below 0.05 the make-up is sqrt 20
        { 0.04999f, 0.2f, 0.04999f * r20 },
        { 0.05f, 0.01f, 0.01f * std::sqrt (1.0f / 0.05f) },
    };

    for (const auto& c : cases)
    {
        auto d = makePrepared();
        set (d, &DriveSettings::foldThreshold, c.threshold);
        EXPECT_NEAR (d.applyMainCurve (c.x, Curve::Fold, 0), c.expected, 1.0e-6f)
            << "t " << c.threshold << ", x " << c.x;
    }
}

TEST (Curves, FuzzWorkedValues)
{
    auto d = makePrepared (1);
    // In mode 1, x = 1 gives v = 2(1 - e^-65), which is about 2, and 2 / (1 + 2) = 2/3. The same
    // holds mirrored for -1.
    EXPECT_NEAR (d.applyMainCurve (1.0f, Curve::Fuzz, 0), 2.0f / 3.0f, 1.0e-6f);
    EXPECT_NEAR (d.applyMainCurve (-1.0f, Curve::Fuzz, 0), -2.0f / 3.0f, 1.0e-6f);

    set (d, &DriveSettings::tanhMode, 0);
    // For channel 1 in mode 0, x = 0.01 gives v = 2(1 - e^-0.65), about 0.956, before the tanh.
    const double v = 2.0 * (1.0 - std::exp (-65.0 * 0.01));
    EXPECT_NEAR (d.applyMainCurve (0.01f, Curve::Fuzz, 1), tanhApproxDouble (v, 0), 1.0e-6);
}

TEST (Curves, OnlyTheFilteredCurvesAdvanceTheirFilters)
{
    for (Curve c : { Curve::SoftTanh, Curve::SoftAtan, Curve::Fold, Curve::Fuzz })
    {
        auto d = makePrepared();

        for (int n = 0; n < 10; ++n)
            d.applyMainCurve (0.7f, c, 0);

        EXPECT_EQ (d.channelFilters (0).highpass130.state, 0.0f) << (int) c;
        EXPECT_EQ (d.channelFilters (0).lowpass10k.state, 0.0f) << (int) c;
        EXPECT_EQ (d.channelFilters (0).lowpass6k5.state, 0.0f) << (int) c;
    }

    // HigherGain always runs all three stages, whatever the drive
    auto d = makePrepared();
    // Drive 0 would give HighGain a single stage. HigherGain is checked to reach its 6.5 kHz stage
    // anyway.
    set (d, &DriveSettings::drive, 0.0f);
    d.applyMainCurve (0.7f, Curve::HigherGain, 0);
    EXPECT_NE (d.channelFilters (0).lowpass6k5.state, 0.0f);
}

TEST (PostClip, Modes)
{
    std::vector<float> inputs;

    // About 4000 inputs result. Accumulating in float drifts them slightly off the 0.01 grid,
    // which only widens the coverage.
    for (float y = -20.0f; y <= 20.0f; y += 0.01f)
        inputs.push_back (y);

    auto d = makePrepared();

    for (float y : inputs)
    {
        for (int mode = 0; mode < 4; ++mode)
        {
            set (d, &DriveSettings::tanhMode, mode);
            set (d, &DriveSettings::postClipMode, 0);
            EXPECT_EQ (d.applyPostClip (y), y);
            set (d, &DriveSettings::postClipMode, 2);
            EXPECT_EQ (d.applyPostClip (y), std::min (1.0f, std::max (-1.0f, y)));
            set (d, &DriveSettings::postClipMode, 1);
            // The soft post-clip doubles the input before applying the chosen tanh mode.
            EXPECT_EQ (d.applyPostClip (y), DriveCurves::tanhApprox (2.0f * y, mode));
        }

        // Soft with mode 1 stays strictly inside +-1
        set (d, &DriveSettings::tanhMode, 1);
        // Mode 1 gives |u| / (1 + |u|), which stays below 1 for every finite u.
        EXPECT_LT (std::abs (d.applyPostClip (y)), 1.0f);
    }

    // Soft with mode 0 does not limit; with mode 2 it folds back beyond |2y| = sqrt 3
    set (d, &DriveSettings::postClipMode, 1);
    set (d, &DriveSettings::tanhMode, 0);
    // Mode 0 at u = 20 gives 20 x 427 / 3627, about 2.35.
    EXPECT_GT (d.applyPostClip (10.0f), 2.0f);
    set (d, &DriveSettings::tanhMode, 2);
    // Mode 2 peaks at u = sqrt 3, so y = 0.866 is the loudest point, and y = 10 lies far down the
    // falling side.
    EXPECT_LT (d.applyPostClip (10.0f), d.applyPostClip (0.8660254f));
}
} // namespace
