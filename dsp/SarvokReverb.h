#pragma once

#include "ParameterSnapshot.h"
#include "ProcessSetup.h"
#include "SimdTarget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

/** Small stereo reverb: per channel a one-sample input allpass, four damped feedback
    combs in parallel and two modulated allpasses in series, then a width matrix and the
    wet/dry mix.

    The wet path runs at half the host rate with no filtering around it: only every second
    frame is taken in, and each computed wet frame is output on two consecutive frames.
    All lengths are counted in wet-path frames (two host samples each).

    Every delay line is allocated once in prepare() for the longest length "size" and
    "diffusion" can ask for. A later change only moves the line's used length (combLen,
    allpassLen) and clears the used part, so changing them while playing never allocates.
    Each line behaves exactly as if it held just its used length of values.

    The lines are independent of each other, so they run side by side in vector lanes: the
    eight combs in eight lanes, the four allpasses in four (the second stage one computed
    frame behind the first). Each lane does, operation for operation, what its line
    computed alone would do, so the bits do not depend on the lanes or the instruction
    set. */
class SarvokReverb
{
public:
    static constexpr float kTwoPi = 6.2831855f;
    static constexpr int kSineTableSize = 1024;

    // Working ranges of the settings; the delay lines are sized for the top of them.
    static constexpr float kMinSize = 0.5f;
    static constexpr float kMaxSize = 2.0f;
    static constexpr float kMinDiffusion = 0.0f;
    static constexpr float kMaxDiffusion = 1.0f;

    // Base lengths in wet-path frames at size 1; the right channel's lines are a few
    // frames longer, so the two sides decorrelate.
    static constexpr std::array<int32_t, 4> combBaseL { 1116, 1188, 1277, 1356 };
    static constexpr std::array<int32_t, 4> combBaseR { 1139, 1211, 1300, 1379 }; // left + 23
    static constexpr std::array<int32_t, 2> allpassBaseL { 225, 341 };
    static constexpr std::array<int32_t, 2> allpassBaseR { 237, 353 }; // left + 12

    /** How long the reverb rings on after its input stops, in seconds: one trip through the
        longest comb and both allpasses of the slower side, then the decay to 70 dB down.
        The combs reach -60 dB after twice the decay (they advance every second host
        sample); counting to -70 dB covers the first passes, in which the echoes still
        build up and the level measured from the loudest part falls more slowly. Damping
        only shortens it. 0 when the reverb is dry ("wet" 0). */
    static double tailSeconds (const ParameterSnapshot& p, double hostSampleRate)
    {
        if (! (p.wet > 0.0f) || ! (hostSampleRate > 0.0))
            return 0.0;

        const float sizeFactor = clampValue (p.size, kMinSize, kMaxSize);
        const float offset = diffusionOffset (clampValue (p.diffusion, kMinDiffusion, kMaxDiffusion));
        int32_t left = combLength (combBaseL[3], sizeFactor);
        int32_t right = combLength (combBaseR[3], sizeFactor);

        for (size_t s = 0; s < 2; ++s)
        {
            left += allpassLengthL (allpassBaseL[s], sizeFactor, offset);
            right += allpassLengthR (allpassBaseR[s], sizeFactor, offset);
        }

        const double wetFrames = (double) std::max (left, right);
        const double toMinus60dB = 2.0 * (double) clampValue (p.decay, 0.1f, 20.0f);
        return toMinus60dB * 70.0 / 60.0 + 2.0 * wetFrames / hostSampleRate;
    }

    //==============================================================================
    void prepare (const ProcessSetup& setup)
    {
        sampleRate = setup.sampleRate;
        allocateDelayLines();
        updateDelayTimes();

        sineTable.resize ((size_t) kSineTableSize);

        for (int i = 0; i < kSineTableSize; ++i)
            sineTable[(size_t) i] = std::sin ((float) i * kTwoPi * 0.0009765625f);

        computeFrame = false;
    }

    /** The block's settings, once per block. A size or diffusion other than the last
        change's restarts the lines. */
    void setParameters (const ParameterSnapshot& p) { apply (p, false); }

    /** The step after prepare: every setting of the snapshot, size and diffusion
        included (the lines restart), without recording size and diffusion as the last
        change. */
    void setInitialParameters (const ParameterSnapshot& p) { apply (p, true); }

    /** Silences the reverb: every line, position and filter state back to zero, the held
        frame too. Settings stay; nothing is allocated after prepare(). */
    void reset()
    {
        updateDelayTimes();
        inputState = {};
        held = {};
    }

    /** Processes interleaved (left, right) frames in place. Does nothing before prepare(). */
    void process (float* interleaved, int numFrames)
    {
        if (sineTable.empty() || interleaved == nullptr)
            return;

        // A silent wet path freezes everything, including the compute/hold alternation.
        if (wetGain <= 0.0001f)
            return;

        simd::dispatch<Lanes> (*this, interleaved, std::max (0, numFrames));
    }

    /** The settings in force, after clamping, and the raw size and diffusion of the last
        change that restarted the lines. */
    struct Settings
    {
        float wetGain, dryGain, decay, damp, diffusion, size, width, modAmount, modRate, allpassGain;
        float lastSize, lastDiffusion;
    };

    Settings getSettings() const
    {
        return { wetGain, dryGain, decay, damp, diffusion, size, width, modAmount, modRate, allpassGain,
                 lastSize, lastDiffusion };
    }

    /** One channel's delay lines (0 left, 1 right): the lengths in use, the room each
        line holds, the comb feedbacks, and the input allpass state. */
    struct Lines
    {
        std::array<int32_t, 4> combLengths;
        std::array<int32_t, 2> allpassLengths;
        std::array<size_t, 4> combCapacities;
        std::array<size_t, 2> allpassCapacities;
        std::array<float, 4> combFeedbacks;
        float inputState;
    };

    Lines getLines (int channel) const
    {
        const auto ch = (size_t) (channel == 0 ? 0 : 1);
        Lines lines {};

        for (size_t i = 0; i < 4; ++i)
        {
            lines.combLengths[i] = combLen[4 * ch + i];
            lines.combCapacities[i] = combBuf[4 * ch + i].size();
            lines.combFeedbacks[i] = combFeedback[4 * ch + i];
        }

        for (size_t s = 0; s < 2; ++s)
        {
            lines.allpassLengths[s] = allpassLen[2 * s + ch];
            lines.allpassCapacities[s] = allpassBuf[2 * s + ch].size();
        }

        lines.inputState = inputState[ch];
        return lines;
    }

private:
    void apply (const ParameterSnapshot& p, bool initial)
    {
        const float wet = p.wet;

        if (wet <= 0.5f)
        {
            wetGain = 2.0f * wet;
            dryGain = 1.0f;
        }
        else
        {
            wetGain = 1.0f;
            dryGain = 2.0f * (1.0f - wet);
        }

        decay = clampValue (p.decay, 0.1f, 20.0f);
        updateCombFeedbacks();

        damp = clampValue (p.damp, 0.0f, 1.0f);
        width = clampValue (p.width, 0.0f, 1.0f);
        modAmount = clampValue (p.modAmount, 0.0f, 0.01f);
        modRate = clampValue (p.modRate, 0.01f, 1.0f); // the parameter reaches 2 Hz; above 1 it acts as 1

        // Any change of size or diffusion, however small, restarts the reverb from silence.
        if (initial || p.size != lastSize)
        {
            size = clampValue (p.size, kMinSize, kMaxSize);
            updateDelayTimes();

            if (! initial)
                lastSize = p.size;
        }

        if (initial || p.diffusion != lastDiffusion)
        {
            diffusion = clampValue (p.diffusion, kMinDiffusion, kMaxDiffusion);
            allpassGain = 0.2f + 0.3f * diffusion;
            updateDelayTimes();

            if (! initial)
                lastDiffusion = p.diffusion;
        }
    }

    /** Sets the current lengths from size and diffusion and restarts every delay line
        from silence. The input allpass states, the held frame, the LFO phases and the
        compute/hold alternation carry on. */
    void updateDelayTimes()
    {
        for (size_t i = 0; i < 4; ++i)
        {
            combLen[i] = combLength (combBaseL[i], size);
            combLen[4 + i] = combLength (combBaseR[i], size);
        }

        const float d = diffusionOffset (diffusion);

        for (size_t s = 0; s < 2; ++s)
        {
            allpassLen[2 * s] = allpassLengthL (allpassBaseL[s], size, d);
            allpassLen[2 * s + 1] = allpassLengthR (allpassBaseR[s], size, d);
        }

        for (size_t i = 0; i < 8; ++i)
        {
            clearLine (combBuf[i], combLen[i]);
            combIndex[i] = 0;
            combStore[i] = 0.0f;
        }

        for (size_t a = 0; a < 4; ++a)
        {
            clearLine (allpassBuf[a], allpassLen[a]);
            allpassIndex[a] = 0;
        }

        updateCombFeedbacks();
    }

    /** Feedback that brings a loop to -60 dB after decay seconds if a wet frame were one
        host sample; the combs advance every second sample, so the real -60 dB time is
        twice the decay. */
    void updateCombFeedbacks()
    {
        for (size_t i = 0; i < 8; ++i)
            combFeedback[i] = std::pow (10.0f, (float) combLen[i] * -3.0f / (decay * sampleRate));
    }

    //==============================================================================
    static int32_t combLength (int32_t base, float sizeFactor)
    {
        return std::max ((int32_t) 1, (int32_t) ((float) base * sizeFactor));
    }

    /** Allpass length offset in frames, -4 ... +4: added on the left, taken off on the right. */
    static float diffusionOffset (float diffusionValue)
    {
        return (diffusionValue - 0.5f) * 8.0f;
    }

    static int32_t allpassLengthL (int32_t base, float sizeFactor, float offset)
    {
        return roundedLength ((float) base * sizeFactor + offset);
    }

    static int32_t allpassLengthR (int32_t base, float sizeFactor, float offset)
    {
        return roundedLength ((float) base * sizeFactor - offset);
    }

    /** Rounds halves away from zero, at least 1. */
    static int32_t roundedLength (float x)
    {
        const float half = x >= 0.0f ? 0.49999997f : -0.49999997f;
        return std::max ((int32_t) 1, (int32_t) (x + half));
    }

    /** Like std::clamp, but a NaN lands on the low end instead of passing through. */
    static float clampValue (float x, float low, float high)
    {
        if (! (x >= low))
            return low;

        return x > high ? high : x;
    }

    /** Sizes every line for the longest length the working ranges allow. All lengths grow
        with size; the left allpasses are longest at diffusion 1, the right ones at 0. */
    void allocateDelayLines()
    {
        const float offsetLongLeft = diffusionOffset (kMaxDiffusion);
        const float offsetLongRight = diffusionOffset (kMinDiffusion);

        for (size_t i = 0; i < 4; ++i)
        {
            reserveLine (combBuf[i], combLength (combBaseL[i], kMaxSize));
            reserveLine (combBuf[4 + i], combLength (combBaseR[i], kMaxSize));
        }

        for (size_t s = 0; s < 2; ++s)
        {
            reserveLine (allpassBuf[2 * s], allpassLengthL (allpassBaseL[s], kMaxSize, offsetLongLeft));
            reserveLine (allpassBuf[2 * s + 1], allpassLengthR (allpassBaseR[s], kMaxSize, offsetLongRight));
        }
    }

    static void reserveLine (std::vector<float>& line, int32_t length)
    {
        if (line.size() < (size_t) length)
            line.resize ((size_t) length, 0.0f);
    }

    /** Clears the used part of a line. A line only grows here when updateDelayTimes runs
        before prepare() or with base lengths changed by hand; after prepare() the working
        ranges always fit. */
    static void clearLine (std::vector<float>& line, int32_t length)
    {
        reserveLine (line, length);
        std::fill_n (line.begin(), length, 0.0f);
    }

    //==============================================================================
    /** The wet path in lanes over one block; runs in the copy for the active target. */
    struct Lanes
    {
        using v4f = simd::v4f;
        using v4i = simd::v4i;
        using v8f = simd::v8f;
        using v8i = simd::v8i;

        /** The block's settings and the lines' running state, in registers for the block. */
        struct State
        {
            float* comb[8];      // left 0 .. 3, right 4 .. 7
            float* allpass[4];   // stage 0 left, stage 0 right, stage 1 left, stage 1 right
            const float* sine;
            v8i combLen, combPos;
            v8f combStore, combFeedback;
            v4i allpassLen, allpassPos;
            v4f allpassLenF, excursionScale, allpassGain;
            v4f phase;           // stage 0's phase in lanes 0 and 1, stage 1's in 2 and 3
            v4f inputState, held; // lanes 0 (left) and 1 (right)
            float inc, damp, damp1, width, wetGain, dryGain;
        };

        template <simd::Target>
        static SARVOKFX_INLINE void run (SarvokReverb& r, float* io, int numFrames)
        {
            State s = load (r);
            int i = r.computeFrame ? 0 : 1;

            // a block that opens on a hold frame outputs the held frame there
            if (i == 1 && numFrames > 0)
                mix (s, io, 0, 1);

            if (i < numFrames)
            {
                // the second allpass stage runs one computed frame behind the first
                v4f stage0 = allpasses<true, false> (s, combs (s, inputAllpass (s, io + 2 * i)));
                int previous = i;

                for (i += 2; i < numFrames; i += 2)
                {
                    const v4f c = combs (s, inputAllpass (s, io + 2 * i));
                    const v4f out = allpasses<true, true> (s, __builtin_shufflevector (c, stage0, 0, 1, 4, 5));
                    hold (s, out, io, previous, numFrames);
                    stage0 = out;
                    previous = i;
                }

                const v4f out = allpasses<false, true> (s, __builtin_shufflevector (simd::splat (0.0f), stage0, 0, 1, 4, 5));
                hold (s, out, io, previous, numFrames);
            }

            if (numFrames % 2 == 1)
                r.computeFrame = ! r.computeFrame;

            store (s, r);
        }

        static SARVOKFX_INLINE State load (SarvokReverb& r)
        {
            State s;

            for (size_t c = 0; c < 8; ++c)
                s.comb[c] = r.combBuf[c].data();

            for (size_t a = 0; a < 4; ++a)
                s.allpass[a] = r.allpassBuf[a].data();

            s.sine = r.sineTable.data();
            std::memcpy (&s.combLen, r.combLen.data(), sizeof s.combLen);
            std::memcpy (&s.combPos, r.combIndex.data(), sizeof s.combPos);
            std::memcpy (&s.combStore, r.combStore.data(), sizeof s.combStore);
            std::memcpy (&s.combFeedback, r.combFeedback.data(), sizeof s.combFeedback);
            std::memcpy (&s.allpassLen, r.allpassLen.data(), sizeof s.allpassLen);
            std::memcpy (&s.allpassPos, r.allpassIndex.data(), sizeof s.allpassPos);
            s.allpassLenF = __builtin_convertvector (s.allpassLen, v4f);

            // at most a thousandth of the line length
            const float depth = r.modAmount * 0.1f;
            s.excursionScale = depth * s.allpassLenF;

            const float g = r.allpassGain;
            const float gR = 0.97f * g;
            s.allpassGain = v4f { g, gR, g, gR };
            s.phase = v4f { r.lfoPhase[0], r.lfoPhase[0], r.lfoPhase[1], r.lfoPhase[1] };
            s.inputState = v4f { r.inputState[0], r.inputState[1], 0.0f, 0.0f };
            s.held = v4f { r.held[0], r.held[1], 0.0f, 0.0f };
            s.inc = r.modRate * kTwoPi / r.sampleRate; // radians per computed frame
            s.damp = r.damp;
            s.damp1 = 1.0f - r.damp;
            s.width = r.width;
            s.wetGain = r.wetGain;
            s.dryGain = r.dryGain;
            return s;
        }

        static SARVOKFX_INLINE void store (const State& s, SarvokReverb& r)
        {
            std::memcpy (r.combIndex.data(), &s.combPos, sizeof s.combPos);
            std::memcpy (r.combStore.data(), &s.combStore, sizeof s.combStore);
            std::memcpy (r.allpassIndex.data(), &s.allpassPos, sizeof s.allpassPos);
            r.lfoPhase = { s.phase[0], s.phase[2] };
            r.inputState = { s.inputState[0], s.inputState[1] };
            r.held = { s.held[0], s.held[1] };
        }

        /** The one-sample input allpass (coefficient 0.5) of frame (left, right). */
        static SARVOKFX_INLINE v4f inputAllpass (State& s, const float* frame)
        {
            const v4f x = { frame[0], frame[1], 0.0f, 0.0f };
            const v4f v = s.inputState - 0.5f * x;
            s.inputState = 0.5f * v + x;
            return v;
        }

        /** The eight damped combs on (left, right) in lanes 0 and 1; returns each side's
            mean of the values read before writing, in lanes 0 and 1. */
        static SARVOKFX_INLINE v4f combs (State& s, v4f in)
        {
            v8f y {}; // each lane is filled below; the braces keep clang's uninitialised-use check quiet

            for (int c = 0; c < 8; ++c)
                y[c] = s.comb[c][s.combPos[c]];

            s.combStore = s.combStore * s.damp + y * s.damp1;
            const v8f written = s.combStore * s.combFeedback + __builtin_shufflevector (in, in, 0, 0, 0, 0, 1, 1, 1, 1);

            for (int c = 0; c < 8; ++c)
                s.comb[c][s.combPos[c]] = written[c];

            s.combPos = s.combPos + 1;
            s.combPos = s.combPos & ~(s.combPos >= s.combLen); // wraps to 0

            // (((y0 + y1) + y2) + y3) * 0.25 per side
            const v4f sum = ((__builtin_shufflevector (y, y, 0, 4, 0, 4) + __builtin_shufflevector (y, y, 1, 5, 1, 5))
                             + __builtin_shufflevector (y, y, 2, 6, 2, 6))
                          + __builtin_shufflevector (y, y, 3, 7, 3, 7);
            return sum * 0.25f;
        }

        /** Both allpass stages' four lines, each reading with linear interpolation at
            its excursion from a full-length delay; stage 0 of one computed frame and stage
            1 of the frame before. A stage that is not live leaves its lines alone. */
        template <bool Stage0, bool Stage1>
        static SARVOKFX_INLINE v4f allpasses (State& s, v4f in)
        {
            const v4i live = { Stage0 ? -1 : 0, Stage0 ? -1 : 0, Stage1 ? -1 : 0, Stage1 ? -1 : 0 };
            const v4f twoPi = simd::splat (kTwoPi);

            v4f phase = s.phase + s.inc;
            phase = simd::select (phase > twoPi, phase - twoPi, phase);
            s.phase = simd::select (live, phase, s.phase);

            // the right line of each stage reads a quarter period ahead
            v4f ahead = phase + 1.5707964f;
            ahead = simd::select (ahead > twoPi, ahead - twoPi, ahead);
            const v4i rightLanes = { 0, -1, 0, -1 };
            const v4f tablePhase = simd::select (rightLanes, ahead, phase);

            v4i index = __builtin_convertvector (tablePhase * 162.97466f, v4i) % kSineTableSize; // 1024 / 2pi
            index = simd::select (index < 0, index + kSineTableSize, index);

            v4f sine {};
            for (int a = 0; a < 4; ++a)
                sine[a] = s.sine[index[a]];

            const v4f excursion = s.excursionScale * sine;
            v4f p = __builtin_convertvector (s.allpassPos - s.allpassLen, v4f) + excursion;

            while (simd::any (p < 0.0f))
                p = simd::select (p < 0.0f, p + s.allpassLenF, p);
            while (simd::any (p >= s.allpassLenF))
                p = simd::select (p >= s.allpassLenF, p - s.allpassLenF, p);

            const v4i i0 = __builtin_convertvector (p, v4i);
            const v4i next = i0 + 1;
            const v4i i1 = simd::select (next < s.allpassLen, next, v4i {});
            const v4f f = p - __builtin_convertvector (i0, v4f);

            v4f at0 {}, at1 {};
            for (int a = 0; a < 4; ++a)
            {
                at0[a] = s.allpass[a][i0[a]];
                at1[a] = s.allpass[a][i1[a]];
            }

            const v4f dly = (1.0f - f) * at0 + f * at1;
            const v4f v = in - s.allpassGain * dly;

            for (int a = Stage0 ? 0 : 2; a < (Stage1 ? 4 : 2); ++a)
                s.allpass[a][s.allpassPos[a]] = v[a];

            v4i pos = s.allpassPos + 1;
            pos = simd::select (pos >= s.allpassLen, v4i {}, pos);
            s.allpassPos = simd::select (live, pos, s.allpassPos);

            return dly + s.allpassGain * v;
        }

        /** Stage 1's output (lanes 2 and 3) through the width matrix becomes the held wet
            frame, output on the computed frame and on the hold frame after it. */
        static SARVOKFX_INLINE void hold (State& s, v4f out, float* io, int frame, int numFrames)
        {
            const v4f o = __builtin_shufflevector (out, out, 2, 3, 2, 3);
            const v4f swapped = __builtin_shufflevector (out, out, 3, 2, 3, 2);
            s.held = s.width * o + (1.0f - s.width) * swapped;
            mix (s, io, frame, std::min (2, numFrames - frame));
        }

        /** count (1 or 2) frames from frame i: dry * x + wet * held. */
        static SARVOKFX_INLINE void mix (const State& s, float* io, int i, int count)
        {
            const v4f held2 = __builtin_shufflevector (s.held, s.held, 0, 1, 0, 1);
            float* const frame = io + 2 * i;

            if (count == 2)
            {
                v4f x;
                std::memcpy (&x, frame, sizeof x);
                const v4f y = x * s.dryGain + held2 * s.wetGain;
                std::memcpy (frame, &y, sizeof y);
            }
            else
            {
                const v4f x = { frame[0], frame[1], 0.0f, 0.0f };
                const v4f y = x * s.dryGain + held2 * s.wetGain;
                frame[0] = y[0];
                frame[1] = y[1];
            }
        }
    };

    std::array<int32_t, 8> combLen {};   // left 0 .. 3, right 4 .. 7
    std::array<int32_t, 4> allpassLen {}; // stage 0 left, stage 0 right, stage 1 left, stage 1 right
    float allpassGain = 0.0f;

    std::array<std::vector<float>, 8> combBuf;
    std::array<int32_t, 8> combIndex {};
    std::array<float, 8> combFeedback {};
    float damp = 0.3f;
    std::array<float, 8> combStore {};

    std::array<std::vector<float>, 4> allpassBuf;
    std::array<int32_t, 4> allpassIndex {};
    std::array<float, 2> lfoPhase {}; // radians, stage 0 and stage 1

    std::array<float, 2> inputState {}; // left, right
    std::array<float, 2> held {};       // the last computed wet frame
    bool computeFrame = false; // true: the next frame is computed, false: it is held

    float sampleRate = 44100.0f; // host rate, Hz
    float decay = 2.5f;          // seconds
    float diffusion = 0.7f;
    float size = 1.0f;
    float width = 1.0f;
    float modAmount = 0.001f;
    float modRate = 0.13f; // Hz
    float wetGain = 0.5f;
    float dryGain = 0.5f;

    std::vector<float> sineTable; // one sine period, read without interpolation

    // The raw size and diffusion of the last change that restarted the lines: any other
    // value, however close, restarts them again. They start at the parameter defaults.
    float lastSize = kParameterDefaults.size;
    float lastDiffusion = kParameterDefaults.diffusion;
};
