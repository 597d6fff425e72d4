#pragma once

#include "OnePole.h"
#include "ParameterSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

/** The "curve" choice index. */
enum class EDistortionCurve : int32_t
{
    SoftTanh = 0,
    SoftAtan = 1,
    HighGain = 2,
    HigherGain = 3,
    Fold = 4,
    Fuzz = 5
};

/** What one drive sample reads; fixed for a block. */
struct DriveSettings
{
    float drive = kParameterDefaults.drive; // 0 .. 1
    float driveGain = 0.0f;          // linear, 1 .. 32 once set
    float foldThreshold = 0.5f;      // linear, 0 .. 1
    float colourAmount = kParameterDefaults.colourAmount;
    bool colourActive = true;
    int32_t cascadeStages = kParameterDefaults.cascadeStages; // 1 .. 4
    int32_t tanhMode = kParameterDefaults.tanhMode;           // 0 .. 3
    EDistortionCurve curve = (EDistortionCurve) kParameterDefaults.curve;
    float curveMakeup = 0.0f;        // linear, once set
    int32_t postClipMode = kParameterDefaults.postClipMode;   // 0 None, 1 Soft, 2 Hard
};

/** One channel's filters inside the curves: the colour low-pass and the one-poles around
    HighGain's and HigherGain's stages. */
struct DriveFilters
{
    OnePoleLPF colour;
    OnePoleHPF highpass130;
    OnePoleLPF lowpass10k;
    OnePoleLPF lowpass6k5;
};

/** The drive's sample functions: colour, the six curves, the soft clipper they share,
    the four fast tanh approximations and the post-clip. Pure functions of their
    arguments but for the filters handed in. The vector kernels read the stage gains
    here, so both paths use the very same constants. */
struct DriveCurves
{
    /** Settings of one soft clipper. */
    struct SoftClipParams
    {
        uint8_t kind;     // 1: tanh-type, 2: atan-type
        float inputGain;  // a value of 0 or below counts as 1
        float outputGain;
        bool compensate;  // divide by the effective input gain before outputGain
    };

    // Make-up per curve (SoftTanh .. Fuzz): a gain and a trim in dB, set by ear so that
    // the curves sit at about the same loudness.
    static constexpr float curveGain[6] = { 1.0f, 1.1f, 1.07f, 1.07f, 3.38f, 0.89f };
    static constexpr float curveTrimDb[6] = { -3.0f, 0.0f, -12.0f, -12.0f, -8.0f, -12.0f };

    static constexpr float driveGainMin = 1.0f;
    static constexpr float driveGainMax = 32.0f;

    static constexpr float colourFreqHz = 250.0f;

    // Corners of the one-poles around the HighGain and HigherGain stages, Hz.
    static constexpr float stageHighpassHz = 130.0f;
    static constexpr float stage1LowpassHz = 10000.0f;
    static constexpr float stage2LowpassHz = 6500.0f;

    // SoftTanh and SoftAtan: each cascade stage is T (1.5 x) / 1.5.
    static constexpr float softStageGain = 1.5f;

    // HighGain: three tanh stages, the second biased so it clips asymmetrically; drive
    // below the first step runs one stage, below the second two.
    static constexpr float highGainStage1Gain = 3.0f;
    static constexpr float highGainStage2Gain = 4.0f;
    static constexpr float highGainStage2Bias = 0.12f;
    static constexpr float highGainStage3Gain = 2.5f;
    static constexpr float highGainTwoStagesFrom = 0.33f;
    static constexpr float highGainThreeStagesFrom = 0.66f;

    // HigherGain: each stage gain is a product of two factors, applied one after the
    // other; the third stage is biased like HighGain's second.
    static constexpr float higherGainStage1Gain = 2.8f;
    static constexpr float higherGainStage2Gain = 1.8f;
    static constexpr float higherGainStage2Drive = 3.2f;
    static constexpr float higherGainStage3Gain = 3.0f;
    static constexpr float higherGainStage3Level = 1.6f;
    static constexpr float higherGainStage3Bias = 0.15f;
    static constexpr float higherGainOutputGain = 1.4f;
    static constexpr float higherGainOutputDrive = 2.2f;
    static constexpr float higherGainMaxBoostDb = 12.0f;

    // Fold: the make-up is sqrt (1 / threshold), at most 8; thresholds below the floor
    // take the make-up of 1 / 20.
    static constexpr float foldFloorThreshold = 0.05f;
    static constexpr float foldFloorGain = 20.0f;
    static constexpr float foldMaxMakeup = 8.0f;

    // Fuzz: 2 (1 - exp (-65 |x|)) with the sign of x, then T.
    static constexpr float fuzzSteepness = 65.0f;
    static constexpr float fuzzLevel = 2.0f;

    // Soft post-clip: T (2 y).
    static constexpr float postClipSoftGain = 2.0f;

    //==============================================================================
    /** Calls fn with the tanh mode as a compile-time constant (std::integral_constant);
        every run-time choice of the mode goes through here. Modes outside 1 .. 3 are 0. */
    template <typename Fn>
    static decltype (auto) withTanhMode (int mode, Fn&& fn)
    {
        switch (mode)
        {
            case 1:  return fn (std::integral_constant<int, 1> {});
            case 2:  return fn (std::integral_constant<int, 2> {});
            case 3:  return fn (std::integral_constant<int, 3> {});
            default: return fn (std::integral_constant<int, 0> {});
        }
    }

    /** Fast tanh approximations, selected by "tanh mode". */
    template <int Mode>
    static float tanhApprox (float u)
    {
        if constexpr (Mode == 1)
        {
            return u / (1.0f + std::abs (u));
        }
        else if constexpr (Mode == 2)
        {
            // 0.333333 as written, not the float nearest to 1/3
            const float u2 = u * u;
            return u / (1.0f + 0.333333f * u2);
        }
        else
        {
            if constexpr (Mode == 3)
                u = std::clamp (u, -5.0f, 5.0f);

            // unbounded in mode 0: 1 at u = 3, then growing like u / 9
            const float u2 = u * u;
            return u * (27.0f + u2) / (27.0f + 9.0f * u2);
        }
    }

    static float tanhApprox (float u, int mode)
    {
        return withTanhMode (mode, [u] (auto m) { return tanhApprox<decltype (m)::value> (u); });
    }

    template <int Mode>
    static float softClip (float x, const SoftClipParams& params)
    {
        const float k = params.inputGain > 0.0f ? params.inputGain : 1.0f;
        const float u = k * x;
        float y;

        if (params.kind == 2)
        {
            // atan-type, in double, with no range reduction: peaks at |u| = 1.88982
            const double ud = (double) u;
            y = (float) ((double) 0.63661975f * ud / (1.0 + 0.28 * (ud * ud)));
        }
        else
        {
            y = tanhApprox<Mode> (u);
        }

        if (params.compensate)
            y = y / k;

        return y * params.outputGain;
    }

    template <typename SampleType>
    static SampleType soft_clip (SampleType x, const SoftClipParams& params, int mode)
    {
        return withTanhMode (mode, [&] (auto m) { return softClip<decltype (m)::value> (x, params); });
    }

    //==============================================================================
    /** Make-up of a curve: its trim times its gain. */
    static float curveMakeup (EDistortionCurve curve)
    {
        const int c = (int) curve;
        return std::pow (10.0f, curveTrimDb[c] / 20.0f) * curveGain[c];
    }

    /** HigherGain's own extra drive, 0 to +12 dB. */
    static float higherGainBoost (float drive)
    {
        return std::pow (10.0f, higherGainMaxBoostDb * std::max (drive, 0.0f) / 20.0f);
    }

    static int highGainStages (float drive)
    {
        return drive < highGainTwoStagesFrom ? 1 : (drive < highGainThreeStagesFrom ? 2 : 3);
    }

    /** Colour filter and drive gain: driveGain * (v + amount * LP250 (v)), with amounts
        below -1 acting as -1. The filter only advances while the colour is active. */
    static float colour (float v, const DriveSettings& s, OnePoleLPF& filter)
    {
        if (! s.colourActive)
            return v * s.driveGain;

        const float lp = filter.processSample (v);
        const float k = std::max (s.colourAmount + 1.0f, 0.0f) - 1.0f;
        return k * lp * s.driveGain + v * s.driveGain;
    }

    /** One sample through curve c; advances the curve filters in f. boost is
        HigherGain's extra drive. */
    template <int Mode>
    static float mainCurve (float x, EDistortionCurve c, const DriveSettings& s, float boost, DriveFilters& f)
    {
        switch (c)
        {
            case EDistortionCurve::SoftTanh:
            case EDistortionCurve::SoftAtan:
            {
                const SoftClipParams params { (uint8_t) (c == EDistortionCurve::SoftTanh ? 1 : 2), softStageGain, 1.0f, true };

                for (int n = 0; n < s.cascadeStages; ++n)
                    x = softClip<Mode> (x, params);

                return x;
            }

            case EDistortionCurve::HighGain:
            {
                const int stages = highGainStages (s.drive);
                const float h = f.highpass130.processSample (x);
                const float s1 = f.lowpass10k.processSample (tanhApprox<Mode> (highGainStage1Gain * h));

                if (stages == 1)
                    return s1;

                // the offset is cancelled at the same point of the curve, so 0 in gives 0 out
                const float s2 = f.lowpass6k5.processSample (tanhApprox<Mode> (highGainStage2Gain * (s1 + highGainStage2Bias))
                                                             - tanhApprox<Mode> (highGainStage2Gain * highGainStage2Bias));

                if (stages == 2)
                    return s2;

                return tanhApprox<Mode> (highGainStage3Gain * s2);
            }

            case EDistortionCurve::HigherGain:
            {
                const float h = f.highpass130.processSample (x);
                const float s1 = f.lowpass10k.processSample (tanhApprox<Mode> (h * (2.0f * boost) * higherGainStage1Gain));
                const float s2 = f.lowpass6k5.processSample (tanhApprox<Mode> (s1 * higherGainStage2Gain * higherGainStage2Drive));
                const float t3 = tanhApprox<Mode> (higherGainStage3Gain * (higherGainStage3Level * s2 + higherGainStage3Bias))
                               - tanhApprox<Mode> (higherGainStage3Gain * higherGainStage3Bias);
                return tanhApprox<Mode> (t3 * higherGainOutputGain * higherGainOutputDrive);
            }

            case EDistortionCurve::Fold:
            {
                const float t = s.foldThreshold;
                const float a = std::abs (x);
                float folded;

                // folds back down to 0 at 2t, then jumps to t
                if (a <= t)
                    folded = a;
                else if (a <= 2.0f * t)
                    folded = 2.0f * t - a;
                else
                    folded = t;

                const float y = std::copysign (folded, x);
                const float G = t < foldFloorThreshold ? foldFloorGain : 1.0f / std::min (1.0f, t);
                return y * std::min (foldMaxMakeup, std::sqrt (G));
            }

            case EDistortionCurve::Fuzz:
            {
                const float e = std::exp (-fuzzSteepness * std::abs (x));
                const float v = std::copysign (fuzzLevel * (1.0f - e), x);
                return tanhApprox<Mode> (v);
            }
        }

        return x;
    }

    /** Post-clip of one curve output (after the make-up): None, Soft (T (2y)) or Hard. */
    template <int Mode>
    static float postClip (float y, int32_t mode)
    {
        if (mode == 2)
            return std::clamp (y, -1.0f, 1.0f);

        if (mode == 1)
            return softClip<Mode> (y, { 1, postClipSoftGain, 1.0f, false });

        return y;
    }

    /** Colour, curve, make-up and post-clip of one sample at the processing rate. */
    template <int Mode>
    static float driveSample (float v, const DriveSettings& s, float boost, DriveFilters& f)
    {
        const float p = colour (v, s, f.colour);
        const float y = mainCurve<Mode> (p, s.curve, s, boost, f) * s.curveMakeup;
        return postClip<Mode> (y, s.postClipMode);
    }
};
