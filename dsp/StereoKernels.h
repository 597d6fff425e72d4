#pragma once

#include "Biquad.h"
#include "DriveCurves.h"
#include "EQ3.h"
#include "OnePole.h"
#include "Oversample2xIIR.h"
#include "SimdTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

/** The drive stage and the EQ and mix of both channels at once: the left channel in lane
    0 of a vector, the right in lane 1 (the EQ also runs its second half in lanes 2 and 3).
    Each lane does exactly what the scalar per-sample code does for its channel, operation
    for operation, so the bits are the same; the gain is that one instruction does the
    work of both channels. The kernels work on plain copies of the filter records, so any
    owner can call them: load the records into lanes, run a chunk, store them back. */
namespace simd
{
/** A one-pole per lane: state = b * x + a * state. */
struct LaneOnePole
{
    v4f b, a, state;

    static LaneOnePole load (const OnePole& left, const OnePole& right)
    {
        return { v4f { left.b, right.b, 0.0f, 0.0f },
                 v4f { left.a, right.a, 0.0f, 0.0f },
                 v4f { left.state, right.state, 0.0f, 0.0f } };
    }

    void store (OnePole& left, OnePole& right) const
    {
        left.state = state[0];
        right.state = state[1];
    }

    SARVOKFX_INLINE v4f advance (v4f x)
    {
        state = b * x + a * state;
        return state;
    }

    /** The low-pass over N (1 or 2) consecutive stereo samples in lanes (0, 1) and (2, 3):
        the recursion takes them one after the other. */
    template <int N>
    SARVOKFX_INLINE v4f lowpass (v4f x)
    {
        const v4f first = advance (x);

        if constexpr (N == 1)
            return first;

        const v4f second = advance (__builtin_shufflevector (x, x, 2, 3, 2, 3));
        return __builtin_shufflevector (first, second, 0, 1, 4, 5);
    }

    template <int N>
    SARVOKFX_INLINE v4f highpass (v4f x) { return x - lowpass<N> (x); }
};

/** A transposed direct form II biquad per lane, as Biquad::processSample. */
struct LaneBiquad
{
    v4f b0, b1, b2, a1, a2, z1, z2;

    /** Lane i from q[i]; a null lane passes its signal through. */
    static LaneBiquad load (const Biquad* const (&q)[4])
    {
        const Biquad pass {};
        const Biquad* r[4];

        for (int i = 0; i < 4; ++i)
            r[i] = q[i] != nullptr ? q[i] : &pass;

        LaneBiquad l;
        l.b0 = v4f { r[0]->b0, r[1]->b0, r[2]->b0, r[3]->b0 };
        l.b1 = v4f { r[0]->b1, r[1]->b1, r[2]->b1, r[3]->b1 };
        l.b2 = v4f { r[0]->b2, r[1]->b2, r[2]->b2, r[3]->b2 };
        l.a1 = v4f { r[0]->a1, r[1]->a1, r[2]->a1, r[3]->a1 };
        l.a2 = v4f { r[0]->a2, r[1]->a2, r[2]->a2, r[3]->a2 };
        l.z1 = v4f { r[0]->z1, r[1]->z1, r[2]->z1, r[3]->z1 };
        l.z2 = v4f { r[0]->z2, r[1]->z2, r[2]->z2, r[3]->z2 };
        return l;
    }

    /** Left and right in lanes 0 and 1; lanes 2 and 3 idle. */
    static LaneBiquad load (const Biquad& left, const Biquad& right)
    {
        const Biquad* const q[4] = { &left, &right, nullptr, nullptr };
        return load (q);
    }

    /** The state back into the records of the non-null lanes. */
    void store (Biquad* const (&q)[4]) const
    {
        for (int i = 0; i < 4; ++i)
        {
            if (q[i] != nullptr)
            {
                q[i]->z1 = z1[i];
                q[i]->z2 = z2[i];
            }
        }
    }

    void store (Biquad& left, Biquad& right) const
    {
        Biquad* const q[4] = { &left, &right, nullptr, nullptr };
        store (q);
    }

    /** process() on the lanes where mask is set; the other lanes' state stays. */
    SARVOKFX_INLINE v4f processMasked (v4f x, v4i mask)
    {
        const v4f oldZ1 = z1;
        const v4f oldZ2 = z2;
        const v4f y = process (x);
        z1 = select (mask, z1, oldZ1);
        z2 = select (mask, z2, oldZ2);
        return y;
    }

    SARVOKFX_INLINE v4f process (v4f x)
    {
        const v4f y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

//==============================================================================
/** The drive stage's filters of both channels. The oversampler's sections pair up:
    upDown[0] holds section 0 (upsampling) in lanes 0 and 1 and section 2 (downsampling)
    in lanes 2 and 3, upDown[1] sections 1 and 3. */
struct DriveLaneState
{
    LaneOnePole colour, highpass130, lowpass10k, lowpass6k5;
    LaneBiquad upDown[2];

    void loadOversampler (const Oversample2xIIRChannel& left, const Oversample2xIIRChannel& right)
    {
        for (int i = 0; i < 2; ++i)
        {
            const Biquad* const q[4] = { &left.sections[i], &right.sections[i], &left.sections[i + 2], &right.sections[i + 2] };
            upDown[i] = LaneBiquad::load (q);
        }
    }

    void storeOversampler (Oversample2xIIRChannel& left, Oversample2xIIRChannel& right) const
    {
        for (int i = 0; i < 2; ++i)
        {
            Biquad* const q[4] = { &left.sections[i], &right.sections[i], &left.sections[i + 2], &right.sections[i + 2] };
            upDown[i].store (q);
        }
    }
};

/** Values handed from one step to the next between passes: the two samples at the
    doubled rate of one frame, or two frames at the host rate. */
struct DrivePipe
{
    v4f up {}, first {}, second {}, third {};
};

/** One pass of the oversampled pipeline: upsampling of frame i, the three drive steps on
    frames i - 1, i - 2 and i - 3, downsampling of frame i - 4 into the wet buffers. Every
    filter still sees its samples in order; the steps of one pass are independent, so
    the processor overlaps them instead of waiting along one long chain per sample.
    Guarded passes (filling and draining the pipeline) skip the frames outside 0 .. count - 1. */
template <int Mode, int Curve, bool Guarded>
SARVOKFX_INLINE void oversampledPass (int i, const float* frames, float* wetLeft, float* wetRight, int count,
                                      const DriveSettings& s, DriveLaneState& f, DrivePipe& p)
{
    using Steps = DriveCurves::Steps<Mode, Curve>;
    const auto live = [count] (int frame) { return ! Guarded || (frame >= 0 && frame < count); };
    const bool upLive = live (i);
    const bool downLive = live (i - 4);

    // upsampler (lanes 0, 1) and downsampler (lanes 2, 3) share each pair of sections
    const v4f zero = splat (0.0f);
    const v4f x = upLive ? v4f { frames[2 * i], frames[2 * i + 1], 0.0f, 0.0f } : zero;
    const v4f in1 = __builtin_shufflevector (x, p.third, 0, 1, 4, 5);
    const v4f in2 = __builtin_shufflevector (zero, p.third, 0, 1, 6, 7);
    v4f out1, out2;

    if constexpr (Guarded)
    {
        const v4i mask = { upLive ? -1 : 0, upLive ? -1 : 0, downLive ? -1 : 0, downLive ? -1 : 0 };
        out1 = f.upDown[1].processMasked (f.upDown[0].processMasked (in1, mask), mask);
        out2 = f.upDown[1].processMasked (f.upDown[0].processMasked (in2, mask), mask);
    }
    else
    {
        out1 = f.upDown[1].process (f.upDown[0].process (in1));
        out2 = f.upDown[1].process (f.upDown[0].process (in2));
    }

    if (downLive)
    {
        wetLeft[i - 4] = out2[2];
        wetRight[i - 4] = out2[3];
    }

    if (live (i - 3))
        p.third = Steps::template third<2> (p.second, s, f);

    if (live (i - 2))
        p.second = Steps::template second<2> (p.first, s, f);

    if (live (i - 1))
        p.first = Steps::template first<2> (p.up, s, f);

    p.up = __builtin_shufflevector (out1, out2, 0, 1, 4, 5);
}

/** One pass at the host rate over pairs of frames: the three drive steps on pairs j,
    j - 1 and j - 2. N is the number of frames (1 or 2) in pair j; passes draining the
    pipeline have no new pair (N 0). lastN is the frame count of the last pair. */
template <int Mode, int Curve, int N>
SARVOKFX_INLINE void plainPass (int j, const float* frames, float* wetLeft, float* wetRight, int numPairs, int lastN,
                                const DriveSettings& s, DriveLaneState& f, DrivePipe& p)
{
    using Steps = DriveCurves::Steps<Mode, Curve>;
    const auto inRange = [numPairs] (int pair) { return pair >= 0 && pair < numPairs; };

    // frames of pair k; only the last pair may hold one
    const auto run = [&] (int pair, auto step)
    {
        if (pair == numPairs - 1 && lastN == 1)
            step (std::integral_constant<int, 1> {});
        else
            step (std::integral_constant<int, 2> {});
    };

    if (inRange (j - 2))
    {
        run (j - 2, [&] (auto n)
        {
            const v4f y = Steps::template third<decltype (n)::value> (p.second, s, f);
            wetLeft[2 * (j - 2)] = y[0];
            wetRight[2 * (j - 2)] = y[1];

            if constexpr (decltype (n)::value == 2)
            {
                wetLeft[2 * (j - 2) + 1] = y[2];
                wetRight[2 * (j - 2) + 1] = y[3];
            }
        });
    }

    if (inRange (j - 1))
        run (j - 1, [&] (auto n) { p.second = Steps::template second<decltype (n)::value> (p.first, s, f); });

    if constexpr (N == 2)
    {
        v4f x;
        std::memcpy (&x, frames + 4 * j, sizeof x);
        p.first = Steps::template first<2> (x, s, f);
    }
    else if constexpr (N == 1)
    {
        p.first = Steps::template first<1> (v4f { frames[4 * j], frames[4 * j + 1], 0.0f, 0.0f }, s, f);
    }
}

/** The drive stage over count interleaved (left, right) frames into wetLeft and
    wetRight, 2x oversampled or at the host rate.

    Overlapping the steps of consecutive frames (the passes above) against running each
    frame through all three before the next, measured with sarvokfx_bench_dsp's
    BM_DriveStage (tanh mode 0, 3 stages, full drive; the least of 10 runs on a loaded
    machine, ns per stereo frame, AVX-512 copy; AVX2 and baseline alike within a few %):
      oversampled, overlapped / one frame at a time:
        SoftTanh 18.9 / 48.4, SoftAtan 30.1 / 68.1, HighGain 19.0 / 53.7,
        HigherGain 23.0 / 63.6, Fold 11.7 / 24.7, Fuzz 35.0 / 56.4
      host rate: SoftTanh 6.3 / 7.3, SoftAtan 13.0 / 15.0, HighGain 7.8 / 10.0,
        HigherGain 9.5 / 13.7, Fold 3.4 / 2.8, Fuzz 20.3 / 21.4
    so the steps overlap on the oversampled path and, at the host rate, for the four
    curves with filters or cascades; Fold and Fuzz run a frame pair at a time there. */
template <int Mode, int Curve>
SARVOKFX_INLINE void driveFrames (const float* frames, float* wetLeft, float* wetRight, int count,
                                  bool oversample, const DriveSettings& settings, DriveLaneState& state)
{
    // local copies: the stores into the wet buffers cannot alias them, so they stay in registers
    const DriveSettings s = settings;
    DriveLaneState f = state;
    DrivePipe p;

    if (oversample)
    {
        constexpr int depth = 4;
        int i = 0;

        for (; i < std::min (depth, count); ++i)
            oversampledPass<Mode, Curve, true> (i, frames, wetLeft, wetRight, count, s, f, p);

        for (; i < count; ++i)
            oversampledPass<Mode, Curve, false> (i, frames, wetLeft, wetRight, count, s, f, p);

        for (; i < count + depth; ++i)
            oversampledPass<Mode, Curve, true> (i, frames, wetLeft, wetRight, count, s, f, p);
    }
    else if constexpr (Curve <= 3)
    {
        // frames in pairs: the last pair of an odd count holds one
        const int numPairs = (count + 1) / 2;
        const int lastN = count % 2 == 1 ? 1 : 2;
        int j = 0;

        for (; j < numPairs - 1; ++j)
            plainPass<Mode, Curve, 2> (j, frames, wetLeft, wetRight, numPairs, lastN, s, f, p);

        if (j < numPairs)
        {
            if (lastN == 1)
                plainPass<Mode, Curve, 1> (j, frames, wetLeft, wetRight, numPairs, lastN, s, f, p);
            else
                plainPass<Mode, Curve, 2> (j, frames, wetLeft, wetRight, numPairs, lastN, s, f, p);

            ++j;
        }

        for (int end = j + 2; j < end; ++j)
            plainPass<Mode, Curve, 0> (j, frames, wetLeft, wetRight, numPairs, lastN, s, f, p);
    }
    else
    {
        int i = 0;

        for (; i + 2 <= count; i += 2)
        {
            v4f x;
            std::memcpy (&x, frames + 2 * i, sizeof x);
            const v4f y = DriveCurves::Steps<Mode, Curve>::template drive<2> (x, s, f);
            wetLeft[i] = y[0];
            wetRight[i] = y[1];
            wetLeft[i + 1] = y[2];
            wetRight[i + 1] = y[3];
        }

        if (i < count)
        {
            const v4f y = DriveCurves::Steps<Mode, Curve>::template drive<1> (v4f { frames[2 * i], frames[2 * i + 1], 0.0f, 0.0f }, s, f);
            wetLeft[i] = y[0];
            wetRight[i] = y[1];
        }
    }

    state = f;
}

/** The drive stage of both channels, with the tanh mode and the curve chosen once. */
struct DriveKernel
{
    template <Target>
    static SARVOKFX_INLINE void run (const float* frames, float* wetLeft, float* wetRight, int count, bool oversample,
                                     const DriveSettings& s, DriveLaneState& f)
    {
        DriveCurves::withTanhMode (s.tanhMode, [&] (auto mode) __attribute__ ((always_inline))
        {
            DriveCurves::withCurve (s.curve, [&] (auto curve) __attribute__ ((always_inline))
            {
                driveFrames<decltype (mode)::value, decltype (curve)::value> (
                    frames, wetLeft, wetRight, count, oversample, s, f);
            });
        });
    }
};

//==============================================================================
/** std::max (peak, std::abs (x[i])) over n samples. Four running maxima side by side
    give the same value as one running in order: no candidate is negative zero and none
    is NaN (a NaN never wins std::max's comparison), so the largest is the same number
    whichever way the comparisons are grouped. */
inline float peakAbs (const float* x, int n, float peak)
{
    v4f m = splat (peak);
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        v4f v;
        std::memcpy (&v, x + i, sizeof v);
        v = abs (v);
        m = select (m < v, v, m);
    }

    for (int lane = 0; lane < 4; ++lane)
        peak = std::max (peak, m[lane]);

    for (; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));

    return peak;
}

//==============================================================================
/** Both channels' crossfading EQs: lane 0 left's half a, lane 1 right's half a, lanes 2
    and 3 their halves b, with each channel's fade as EQ3_XFade keeps it. */
struct EqLaneState
{
    LaneBiquad lowShelf, peak, highShelf;
    v4f fade, fadeStep; // lanes 0 and 1
    v4i activeIsA;      // lanes 0 and 1: all bits set when half a is active

    static EqLaneState load (const EQ3_XFade& left, const EQ3_XFade& right)
    {
        EqLaneState e;
        const Biquad* const low[4] = { &left.a.lowShelf, &right.a.lowShelf, &left.b.lowShelf, &right.b.lowShelf };
        const Biquad* const peak[4] = { &left.a.peak, &right.a.peak, &left.b.peak, &right.b.peak };
        const Biquad* const high[4] = { &left.a.highShelf, &right.a.highShelf, &left.b.highShelf, &right.b.highShelf };
        e.lowShelf = LaneBiquad::load (low);
        e.peak = LaneBiquad::load (peak);
        e.highShelf = LaneBiquad::load (high);
        e.fade = v4f { left.fade, right.fade, 0.0f, 0.0f };
        e.fadeStep = v4f { left.fadeStep, right.fadeStep, 0.0f, 0.0f };
        e.activeIsA = v4i { left.activeIsA ? -1 : 0, right.activeIsA ? -1 : 0, 0, 0 };
        return e;
    }

    void store (EQ3_XFade& left, EQ3_XFade& right) const
    {
        Biquad* const low[4] = { &left.a.lowShelf, &right.a.lowShelf, &left.b.lowShelf, &right.b.lowShelf };
        Biquad* const pk[4] = { &left.a.peak, &right.a.peak, &left.b.peak, &right.b.peak };
        Biquad* const high[4] = { &left.a.highShelf, &right.a.highShelf, &left.b.highShelf, &right.b.highShelf };
        lowShelf.store (low);
        peak.store (pk);
        highShelf.store (high);
        left.fade = fade[0];
        right.fade = fade[1];
        left.fadeStep = fadeStep[0];
        right.fadeStep = fadeStep[1];
        left.activeIsA = activeIsA[0] != 0;
        right.activeIsA = activeIsA[1] != 0;
    }

    /** One sample per channel (lanes 0 and 1) through both halves and the crossfade. */
    SARVOKFX_INLINE v4f process (v4f x)
    {
        const v4f in = __builtin_shufflevector (x, x, 0, 1, 0, 1);
        const v4f y = highShelf.process (peak.process (lowShelf.process (in)));
        const v4f ya = y;
        const v4f yb = __builtin_shufflevector (y, y, 2, 3, 0, 1);
        const v4f out = select (activeIsA, ya + (yb - ya) * fade, yb + (ya - yb) * fade);

        // the fade of each channel steps while it runs and ends at 1
        const v4i running = fadeStep > 0.0f;
        fade = select (running, fade + fadeStep, fade);
        const v4i done = running & (fade >= 1.0f);
        fade = select (done, splat (0.0f), fade);
        fadeStep = select (done, splat (0.0f), fadeStep);
        activeIsA = activeIsA ^ done;
        return out;
    }
};

/** EQ, then ((processed - dry) * mix + dry) * outGain * gate gain, in place over count
    interleaved frames; wet holds the processed samples per channel. */
SARVOKFX_INLINE void eqMixFrames (float* frames, const float* wetLeft, const float* wetRight, const float* gateGains,
                                  int count, float mix, float outGain, EqLaneState& state)
{
    EqLaneState eq = state; // a local copy the stores into frames cannot alias
    for (int i = 0; i < count; ++i)
    {
        const v4f y = eq.process (v4f { wetLeft[i], wetRight[i], 0.0f, 0.0f });
        const v4f x = { frames[2 * i], frames[2 * i + 1], 0.0f, 0.0f };
        const v4f out = ((y - x) * mix + x) * outGain * gateGains[i];
        frames[2 * i] = out[0];
        frames[2 * i + 1] = out[1];
    }

    state = eq;
}

/** The EQ and mix of both channels on the active target. */
struct EqMixKernel
{
    template <Target>
    static SARVOKFX_INLINE void run (float* frames, const float* wetLeft, const float* wetRight, const float* gateGains,
                                     int count, float mix, float outGain, EqLaneState& eq)
    {
        eqMixFrames (frames, wetLeft, wetRight, gateGains, count, mix, outGain, eq);
    }
};

} // namespace simd
