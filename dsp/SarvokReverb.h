#pragma once

#include "ParameterSnapshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Small stereo reverb: per channel a one-sample input allpass, four damped feedback
    combs in parallel and two modulated allpasses in series, then a width matrix and the
    wet/dry mix.

    The wet path runs at half the host rate with no filtering around it: only every second
    frame is taken in, and each computed wet frame is output on two consecutive frames.
    All lengths are counted in wet-path frames (two host samples each).

    Every delay line is allocated once in prepare() for the longest length "size" and
    "diffusion" can ask for. A later change only moves the line's used length (combLenL,
    allpassLenL, ...) and clears the used part, so changing them while playing never
    allocates. Each line behaves exactly as if it held just its used length of values. */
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
    void prepare (float newSampleRate)
    {
        sampleRate = newSampleRate;
        allocateDelayLines();
        updateDelayTimes();

        sineTable.resize ((size_t) kSineTableSize);

        for (int i = 0; i < kSineTableSize; ++i)
            sineTable[(size_t) i] = std::sin ((float) i * kTwoPi * 0.0009765625f);

        computeFrame = false;
    }

    /** Called once per block with the block's settings, and forced at the end of the
        processor's prepare. A forced call applies size and diffusion without recording
        them as the last change. */
    void setParameters (const ParameterSnapshot& p, bool force)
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
        if (force || p.size != lastSize)
        {
            size = clampValue (p.size, kMinSize, kMaxSize);
            updateDelayTimes();

            if (! force)
                lastSize = p.size;
        }

        if (force || p.diffusion != lastDiffusion)
        {
            diffusion = clampValue (p.diffusion, kMinDiffusion, kMaxDiffusion);
            allpassGain = 0.2f + 0.3f * diffusion;
            updateDelayTimes();

            if (! force)
                lastDiffusion = p.diffusion;
        }
    }

    /** Silences the reverb: every line, position and filter state back to zero, the held
        frame too. Settings stay; nothing is allocated after prepare(). */
    void reset()
    {
        updateDelayTimes();
        inputStateL = 0.0f;
        inputStateR = 0.0f;
        heldL = 0.0f;
        heldR = 0.0f;
    }

    /** Processes interleaved (left, right) frames in place. Does nothing before prepare(). */
    void processInterleaved (float* interleaved, int numFrames)
    {
        if (sineTable.empty() || interleaved == nullptr)
            return;

        const float inc = modRate * kTwoPi / sampleRate; // radians per computed frame
        const float damp1 = 1.0f - damp;
        const float g = allpassGain;
        const float gR = 0.97f * g;

        // A silent wet path freezes everything, including the compute/hold alternation.
        if (wetGain <= 0.0001f)
            return;

        for (int i = 0; i < numFrames; ++i)
        {
            float* frame = interleaved + 2 * i;
            const float xL = frame[0];
            const float xR = frame[1];

            if (computeFrame)
                computeWetFrame (xL, xR, inc, damp1, g, gR);

            frame[0] = xL * dryGain + heldL * wetGain;
            frame[1] = xR * dryGain + heldR * wetGain;
            computeFrame = ! computeFrame;
        }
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
        const bool left = channel == 0;
        const auto& combBuf = left ? combBufL : combBufR;
        const auto& allpassBuf = left ? allpassBufL : allpassBufR;
        Lines lines { left ? combLenL : combLenR, left ? allpassLenL : allpassLenR, {}, {},
                      left ? combFeedbackL : combFeedbackR, left ? inputStateL : inputStateR };

        for (size_t i = 0; i < 4; ++i)
            lines.combCapacities[i] = combBuf[i].size();

        for (size_t i = 0; i < 2; ++i)
            lines.allpassCapacities[i] = allpassBuf[i].size();

        return lines;
    }

private:
    /** Sets the current lengths from size and diffusion and restarts every delay line
        from silence. The input allpass states, the held frame, the LFO phases and the
        compute/hold alternation carry on. */
    void updateDelayTimes()
    {
        for (size_t i = 0; i < 4; ++i)
        {
            combLenL[i] = combLength (combBaseL[i], size);
            combLenR[i] = combLength (combBaseR[i], size);
        }

        const float d = diffusionOffset (diffusion);

        for (size_t s = 0; s < 2; ++s)
        {
            allpassLenL[s] = allpassLengthL (allpassBaseL[s], size, d);
            allpassLenR[s] = allpassLengthR (allpassBaseR[s], size, d);
        }

        for (size_t i = 0; i < 4; ++i)
        {
            clearLine (combBufL[i], combLenL[i]);
            clearLine (combBufR[i], combLenR[i]);
            combIndexL[i] = 0;
            combIndexR[i] = 0;
            combStoreL[i] = 0.0f;
            combStoreR[i] = 0.0f;
        }

        for (size_t s = 0; s < 2; ++s)
        {
            clearLine (allpassBufL[s], allpassLenL[s]);
            clearLine (allpassBufR[s], allpassLenR[s]);
            allpassIndexL[s] = 0;
            allpassIndexR[s] = 0;
        }

        updateCombFeedbacks();
    }

    /** Feedback that brings a loop to -60 dB after decay seconds if a wet frame were one
        host sample; the combs advance every second sample, so the real -60 dB time is
        twice the decay. */
    void updateCombFeedbacks()
    {
        for (size_t i = 0; i < 4; ++i)
        {
            combFeedbackL[i] = std::pow (10.0f, (float) combLenL[i] * -3.0f / (decay * sampleRate));
            combFeedbackR[i] = std::pow (10.0f, (float) combLenR[i] * -3.0f / (decay * sampleRate));
        }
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
            reserveLine (combBufL[i], combLength (combBaseL[i], kMaxSize));
            reserveLine (combBufR[i], combLength (combBaseR[i], kMaxSize));
        }

        for (size_t s = 0; s < 2; ++s)
        {
            reserveLine (allpassBufL[s], allpassLengthL (allpassBaseL[s], kMaxSize, offsetLongLeft));
            reserveLine (allpassBufR[s], allpassLengthR (allpassBaseR[s], kMaxSize, offsetLongRight));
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

    static int32_t tableIndex (float phase)
    {
        int32_t index = (int32_t) (phase * 162.97466f) % kSineTableSize; // 1024 / 2pi
        if (index < 0)
            index += kSineTableSize;
        return index;
    }

    /** One damped feedback comb; returns the value read before writing. */
    static float processComb (float* line, int32_t length, int32_t& pos, float& store,
                              float feedback, float dampValue, float damp1, float in)
    {
        const float y = line[pos];
        store = store * dampValue + y * damp1;
        line[pos] = store * feedback + in;

        if (++pos >= length)
            pos = 0;

        return y;
    }

    /** Allpass with a linearly interpolated read, excursion frames away from a full-length
        delay. With no excursion the read slot is the one about to be overwritten. */
    static float processAllpass (float* line, int32_t length, int32_t& writePos,
                                 float excursion, float gain, float in)
    {
        const float lengthF = (float) length;
        float p = (float) (writePos - length) + excursion;

        while (p < 0.0f)
            p += lengthF;
        while (p >= lengthF)
            p -= lengthF;

        const int32_t i0 = (int32_t) p;
        const int32_t i1 = i0 + 1 < length ? i0 + 1 : 0;
        const float f = p - (float) i0;
        const float dly = (1.0f - f) * line[i0] + f * line[i1];

        const float v = in - gain * dly;
        line[writePos] = v;

        if (++writePos >= length)
            writePos = 0;

        return dly + gain * v;
    }

    void computeWetFrame (float xL, float xR, float inc, float damp1, float g, float gR)
    {
        // one-sample input allpass, coefficient 0.5
        const float vL = inputStateL - 0.5f * xL;
        inputStateL = 0.5f * vL + xL;
        const float vR = inputStateR - 0.5f * xR;
        inputStateR = 0.5f * vR + xR;

        std::array<float, 4> yL {};
        std::array<float, 4> yR {};

        for (size_t i = 0; i < 4; ++i)
            yL[i] = processComb (combBufL[i].data(), combLenL[i], combIndexL[i], combStoreL[i],
                                 combFeedbackL[i], damp, damp1, vL);

        for (size_t i = 0; i < 4; ++i)
            yR[i] = processComb (combBufR[i].data(), combLenR[i], combIndexR[i], combStoreR[i],
                                 combFeedbackR[i], damp, damp1, vR);

        float outL = (((yL[0] + yL[1]) + yL[2]) + yL[3]) * 0.25f;
        float outR = (((yR[0] + yR[1]) + yR[2]) + yR[3]) * 0.25f;

        const float depth = modAmount * 0.1f; // at most a thousandth of the line length

        for (size_t s = 0; s < 2; ++s)
        {
            lfoPhase[s] += inc;
            if (lfoPhase[s] > kTwoPi)
                lfoPhase[s] -= kTwoPi;

            float phaseR = lfoPhase[s] + 1.5707964f; // right channel a quarter period ahead
            if (phaseR > kTwoPi)
                phaseR -= kTwoPi;

            const float eL = depth * (float) allpassLenL[s] * sineTable[(size_t) tableIndex (lfoPhase[s])];
            const float eR = depth * (float) allpassLenR[s] * sineTable[(size_t) tableIndex (phaseR)];

            outL = processAllpass (allpassBufL[s].data(), allpassLenL[s], allpassIndexL[s], eL, g, outL);
            outR = processAllpass (allpassBufR[s].data(), allpassLenR[s], allpassIndexR[s], eR, gR, outR);
        }

        heldL = width * outL + (1.0f - width) * outR;
        heldR = width * outR + (1.0f - width) * outL;
    }

    std::array<int32_t, 4> combLenL {};
    std::array<int32_t, 4> combLenR {};
    std::array<int32_t, 2> allpassLenL {};
    std::array<int32_t, 2> allpassLenR {};
    float allpassGain = 0.0f;

    std::array<std::vector<float>, 4> combBufL;
    std::array<int32_t, 4> combIndexL {};
    std::array<std::vector<float>, 4> combBufR;
    std::array<int32_t, 4> combIndexR {};
    std::array<float, 4> combFeedbackL {};
    std::array<float, 4> combFeedbackR {};
    float damp = 0.3f;
    std::array<float, 4> combStoreL {};
    std::array<float, 4> combStoreR {};

    std::array<std::vector<float>, 2> allpassBufL;
    std::array<int32_t, 2> allpassIndexL {};
    std::array<std::vector<float>, 2> allpassBufR;
    std::array<int32_t, 2> allpassIndexR {};
    std::array<float, 2> lfoPhase {}; // radians, stage 0 and stage 1

    float inputStateL = 0.0f;
    float inputStateR = 0.0f;
    float heldL = 0.0f;
    float heldR = 0.0f;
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
