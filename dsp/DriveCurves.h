#pragma once

#include "OnePole.h"
#include "ParameterSnapshot.h"
#include "SimdTarget.h"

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
    float boost = 1.0f;              // HigherGain's extra drive, worked out from drive with the settings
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
    arguments but for the filters handed in. Each is written once over the sample type
    T: a float for the per-sample reference, a vector of lanes (simd::v4f) for the
    kernels, with the same operations in the same order, so both give the same bits. */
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
    static SARVOKFX_INLINE decltype (auto) withTanhMode (int mode, Fn&& fn)
    {
        switch (mode)
        {
            case 1:  return fn (std::integral_constant<int, 1> {});
            case 2:  return fn (std::integral_constant<int, 2> {});
            case 3:  return fn (std::integral_constant<int, 3> {});
            default: return fn (std::integral_constant<int, 0> {});
        }
    }

    /** Calls fn with the curve as a compile-time constant (std::integral_constant). */
    template <typename Fn>
    static SARVOKFX_INLINE decltype (auto) withCurve (EDistortionCurve curve, Fn&& fn)
    {
        switch (curve)
        {
            case EDistortionCurve::SoftTanh:   return fn (std::integral_constant<int, 0> {});
            case EDistortionCurve::SoftAtan:   return fn (std::integral_constant<int, 1> {});
            case EDistortionCurve::HighGain:   return fn (std::integral_constant<int, 2> {});
            case EDistortionCurve::HigherGain: return fn (std::integral_constant<int, 3> {});
            case EDistortionCurve::Fold:       return fn (std::integral_constant<int, 4> {});
            case EDistortionCurve::Fuzz:       break;
        }

        return fn (std::integral_constant<int, 5> {});
    }

    /** Fast tanh approximations, selected by "tanh mode". */
    template <int Mode, typename T>
    static SARVOKFX_INLINE T tanhApprox (T u)
    {
        if constexpr (Mode == 1)
        {
            return u / (1.0f + simd::abs (u));
        }
        else if constexpr (Mode == 2)
        {
            // 0.333333 as written, not the float nearest to 1/3
            const T u2 = u * u;
            return u / (1.0f + 0.333333f * u2);
        }
        else
        {
            if constexpr (Mode == 3)
                u = simd::clamp (u, -5.0f, 5.0f);

            // unbounded in mode 0: 1 at u = 3, then growing like u / 9
            const T u2 = u * u;
            return u * (27.0f + u2) / (27.0f + 9.0f * u2);
        }
    }

    static float tanhApprox (float u, int mode)
    {
        return withTanhMode (mode, [u] (auto m) { return tanhApprox<decltype (m)::value> (u); });
    }

    /** The atan-type saturator, in double (a double or a vector of them), with no range
        reduction: peaks at |u| = 1.88982. */
    template <typename D>
    static SARVOKFX_INLINE D atanTypeInDouble (D ud)
    {
        return (double) 0.63661975f * ud / (1.0 + 0.28 * (ud * ud));
    }

    static SARVOKFX_INLINE float atanType (float u) { return (float) atanTypeInDouble ((double) u); }

    static SARVOKFX_INLINE simd::v4f atanType (simd::v4f u)
    {
        typedef float v2f __attribute__ ((vector_size (8)));
        const auto half = [] (v2f h) __attribute__ ((always_inline))
        {
            return __builtin_convertvector (atanTypeInDouble (__builtin_convertvector (h, simd::v2d)), v2f);
        };
        const v2f lo = half (__builtin_shufflevector (u, u, 0, 1));
        const v2f hi = half (__builtin_shufflevector (u, u, 2, 3));
        return __builtin_shufflevector (lo, hi, 0, 1, 2, 3);
    }

    /** The soft clipper with input gain k > 0: tanh-type or atan-type, divided by k when
        compensated, times the output gain. */
    template <int Mode, bool Atan, bool Compensate, typename T>
    static SARVOKFX_INLINE T softClip (T x, float k, float outputGain)
    {
        const T u = k * x;
        T y;

        if constexpr (Atan)
            y = atanType (u);
        else
            y = tanhApprox<Mode> (u);

        if constexpr (Compensate)
            y = y / k;

        return y * outputGain;
    }

    template <int Mode>
    static float softClip (float x, const SoftClipParams& params)
    {
        const float k = params.inputGain > 0.0f ? params.inputGain : 1.0f;

        if (params.kind == 2)
            return params.compensate ? softClip<Mode, true, true> (x, k, params.outputGain)
                                     : softClip<Mode, true, false> (x, k, params.outputGain);

        return params.compensate ? softClip<Mode, false, true> (x, k, params.outputGain)
                                 : softClip<Mode, false, false> (x, k, params.outputGain);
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

    static SARVOKFX_INLINE int highGainStages (float drive)
    {
        return drive < highGainTwoStagesFrom ? 1 : (drive < highGainThreeStagesFrom ? 2 : 3);
    }

    //==============================================================================
    /** The drive of one curve in three steps, each holding at most one chain of
        recursive filters: colour and the curve's part before its 10 kHz low-pass
        (HighGain's and HigherGain's high-pass and first stage), then the 10 kHz low-pass
        or the memoryless curve, then the 6.5 kHz low-pass and what follows it, make-up
        and post-clip. One after the other they are the whole drive; the kernels may also
        overlap the steps of consecutive samples. T is a float or a vector; N is the number
        of consecutive samples a vector carries (1 or 2), which the filters take one after
        the other. F holds the filters (DriveFilters for a float, the kernels' lanes for a
        vector). */
    template <int Mode, int Curve>
    struct Steps
    {
        template <int N, typename T, typename F>
        static SARVOKFX_INLINE T first (T v, const DriveSettings& s, F& f)
        {
            return curveFirst<N> (colour<N> (v, s, f.colour), s, f);
        }

        template <int N, typename T, typename F>
        static SARVOKFX_INLINE T third (T x, const DriveSettings& s, F& f)
        {
            return postClip<Mode> (curveThird<N> (x, s, f) * s.curveMakeup, s.postClipMode);
        }

        /** Colour, curve, make-up and post-clip of one sample. */
        template <int N, typename T, typename F>
        static SARVOKFX_INLINE T drive (T v, const DriveSettings& s, F& f)
        {
            return third<N> (second<N> (first<N> (v, s, f), s, f), s, f);
        }

        /** The curve alone. */
        template <int N, typename T, typename F>
        static SARVOKFX_INLINE T curve (T x, const DriveSettings& s, F& f)
        {
            return curveThird<N> (second<N> (curveFirst<N> (x, s, f), s, f), s, f);
        }

        template <int N, typename T, typename F>
        static SARVOKFX_INLINE T curveFirst (T x, const DriveSettings& s, F& f)
        {
            if constexpr (Curve == 2) // HighGain
                return tanhApprox<Mode> (highGainStage1Gain * f.highpass130.template highpass<N> (x));
            else if constexpr (Curve == 3) // HigherGain
                return tanhApprox<Mode> (f.highpass130.template highpass<N> (x) * (2.0f * s.boost) * higherGainStage1Gain);
            else
                return x;
        }

        template <int N, typename T, typename F>
        static SARVOKFX_INLINE T second (T x, const DriveSettings& s, F& f)
        {
            if constexpr (Curve == 0 || Curve == 1) // SoftTanh, SoftAtan
            {
                for (int n = 0; n < s.cascadeStages; ++n)
                    x = softClip<Mode, Curve == 1, true> (x, softStageGain, 1.0f);

                return x;
            }
            else if constexpr (Curve == 2) // HighGain
            {
                const T s1 = f.lowpass10k.template lowpass<N> (x);

                if (highGainStages (s.drive) == 1)
                    return s1;

                // the offset is cancelled at the same point of the curve, so 0 in gives 0 out
                return tanhApprox<Mode> (highGainStage2Gain * (s1 + highGainStage2Bias))
                     - tanhApprox<Mode> (simd::broadcast<T> (highGainStage2Gain * highGainStage2Bias));
            }
            else if constexpr (Curve == 3) // HigherGain
            {
                const T s1 = f.lowpass10k.template lowpass<N> (x);
                return tanhApprox<Mode> (s1 * higherGainStage2Gain * higherGainStage2Drive);
            }
            else if constexpr (Curve == 4) // Fold: folds back down to 0 at 2t, then jumps to t
            {
                const float t = s.foldThreshold;
                const T a = simd::abs (x);
                const T folded = simd::select (a <= t, a, simd::select (a <= 2.0f * t, 2.0f * t - a, simd::broadcast<T> (t)));
                const T y = simd::copysign (folded, x);
                const float G = t < foldFloorThreshold ? foldFloorGain : 1.0f / std::min (1.0f, t);
                return y * std::min (foldMaxMakeup, std::sqrt (G));
            }
            else // Fuzz; the library exp, one call per sample and channel
            {
                const T m = -fuzzSteepness * simd::abs (x);
                T e;

                if constexpr (std::is_same_v<T, float>)
                {
                    e = std::exp (m);
                }
                else
                {
                    e = T { std::exp (m[0]), std::exp (m[1]), 0.0f, 0.0f };

                    if constexpr (N == 2)
                    {
                        e[2] = std::exp (m[2]);
                        e[3] = std::exp (m[3]);
                    }
                }

                return tanhApprox<Mode> (simd::copysign (fuzzLevel * (1.0f - e), x));
            }
        }

        template <int N, typename T, typename F>
        static SARVOKFX_INLINE T curveThird (T x, const DriveSettings& s, F& f)
        {
            if constexpr (Curve == 2) // HighGain
            {
                const int stages = highGainStages (s.drive);

                if (stages == 1)
                    return x;

                const T s2 = f.lowpass6k5.template lowpass<N> (x);
                return stages == 2 ? s2 : tanhApprox<Mode> (highGainStage3Gain * s2);
            }
            else if constexpr (Curve == 3) // HigherGain
            {
                const T s2 = f.lowpass6k5.template lowpass<N> (x);
                const T t3 = tanhApprox<Mode> (higherGainStage3Gain * (higherGainStage3Level * s2 + higherGainStage3Bias))
                           - tanhApprox<Mode> (simd::broadcast<T> (higherGainStage3Gain * higherGainStage3Bias));
                return tanhApprox<Mode> (t3 * higherGainOutputGain * higherGainOutputDrive);
            }
            else
            {
                return x;
            }
        }
    };

    /** Colour filter and drive gain: driveGain * (v + amount * LP250 (v)), with amounts
        below -1 acting as -1. The filter only advances while the colour is active. */
    template <int N = 1, typename T, typename Filter>
    static SARVOKFX_INLINE T colour (T v, const DriveSettings& s, Filter& filter)
    {
        if (! s.colourActive)
            return v * s.driveGain;

        const T lp = filter.template lowpass<N> (v);
        const float k = std::max (s.colourAmount + 1.0f, 0.0f) - 1.0f;
        return k * lp * s.driveGain + v * s.driveGain;
    }

    /** Post-clip of one curve output (after the make-up): None, Soft (T (2y)) or Hard. */
    template <int Mode, typename T>
    static SARVOKFX_INLINE T postClip (T y, int32_t mode)
    {
        if (mode == 2)
            return simd::clamp (y, -1.0f, 1.0f);

        if (mode == 1)
            return softClip<Mode, false, false> (y, postClipSoftGain, 1.0f);

        return y;
    }

    /** One sample through curve c; advances the curve filters in f. */
    template <int Mode>
    static float mainCurve (float x, EDistortionCurve c, const DriveSettings& s, DriveFilters& f)
    {
        return withCurve (c, [&] (auto curve) { return Steps<Mode, decltype (curve)::value>::template curve<1> (x, s, f); });
    }

    /** Colour, curve, make-up and post-clip of one sample at the processing rate. */
    template <int Mode>
    static float driveSample (float v, const DriveSettings& s, DriveFilters& f)
    {
        return withCurve (s.curve, [&] (auto curve) { return Steps<Mode, decltype (curve)::value>::template drive<1> (v, s, f); });
    }
};
