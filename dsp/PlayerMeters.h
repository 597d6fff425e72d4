#pragma once

#include "NoiseGate.h"
#include "SimdTarget.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

/** What the audio thread tells the player's window: the input's and the output's peak
    level, a clip flag for each, and the gate's state. The audio thread publishes once per
    block through atomics; the window takes the peaks at its own pace. Nothing here
    allocates, locks or waits. */
class PlayerMeters
{
public:
    /** The gate as the window shows it. */
    enum class GateState : int
    {
        open = 0,    // passing, its level above the close threshold
        holding = 1, // still passing, but the level has dropped and the hold runs down
        closed = 2   // closing or shut
    };

    /** A sample at or beyond full scale lights the clip light. */
    static constexpr float clipLevel = 1.0f;

    static GateState gateStateOf (const NoiseGate& gate)
    {
        if (! gate.isOpen())
            return GateState::closed;

        return gate.holdCount() < NoiseGate::holdBlocks ? GateState::holding : GateState::open;
    }

    /** The largest absolute sample of one or two channels (right may be null). A NaN never
        wins (it compares false); an infinity does, and lights the clip light. */
    static float blockPeak (const float* left, const float* right, int numSamples)
    {
        using simd::v4f;
        v4f a = simd::splat (0.0f), b = simd::splat (0.0f);
        int i = 0;

        // Two running maxima per channel side by side, so the comparisons do not wait on
        // each other.
        if (right != nullptr)
        {
            for (; i + 4 <= numSamples; i += 4)
            {
                v4f l, r;
                std::memcpy (&l, left + i, sizeof l);
                std::memcpy (&r, right + i, sizeof r);
                l = simd::abs (l);
                r = simd::abs (r);
                a = a < l ? l : a;
                b = b < r ? r : b;
            }
        }
        else
        {
            for (; i + 8 <= numSamples; i += 8)
            {
                v4f l, r;
                std::memcpy (&l, left + i, sizeof l);
                std::memcpy (&r, left + i + 4, sizeof r);
                l = simd::abs (l);
                r = simd::abs (r);
                a = a < l ? l : a;
                b = b < r ? r : b;
            }
        }

        a = a < b ? b : a;
        float peak = 0.0f;

        for (int lane = 0; lane < 4; ++lane)
            peak = peak < a[lane] ? a[lane] : peak;

        for (; i < numSamples; ++i)
        {
            const float l = std::abs (left[i]);
            peak = peak < l ? l : peak;

            if (right != nullptr)
            {
                const float r = std::abs (right[i]);
                peak = peak < r ? r : peak;
            }
        }

        return peak;
    }

    //==============================================================================
    /** Audio thread, once per block. */
    void publish (float inputPeak, float outputPeak, GateState gate) noexcept
    {
        raise (input, inputPeak);
        raise (output, outputPeak);
        gateState.store ((int) gate, std::memory_order_relaxed);
    }

    //==============================================================================
    // The window's side.

    /** The highest input peak since the last call (linear, 0 when nothing came). */
    float takeInputPeak() noexcept { return input.peak.exchange (0.0f, std::memory_order_relaxed); }
    float takeOutputPeak() noexcept { return output.peak.exchange (0.0f, std::memory_order_relaxed); }

    bool inputClipped() const noexcept { return input.clipped.load (std::memory_order_relaxed); }
    bool outputClipped() const noexcept { return output.clipped.load (std::memory_order_relaxed); }
    void clearInputClip() noexcept { input.clipped.store (false, std::memory_order_relaxed); }
    void clearOutputClip() noexcept { output.clipped.store (false, std::memory_order_relaxed); }

    GateState gate() const noexcept { return (GateState) gateState.load (std::memory_order_relaxed); }

private:
    struct Channel
    {
        std::atomic<float> peak { 0.0f };
        std::atomic<bool> clipped { false };
    };

    /** Only the window lowers the peak (to 0, when it takes it), so at most one retry. */
    static void raise (Channel& c, float peak) noexcept
    {
        float current = c.peak.load (std::memory_order_relaxed);

        while (current < peak && ! c.peak.compare_exchange_weak (current, peak, std::memory_order_relaxed))
        {
        }

        // Written only when it changes, so the flag's cache line stays shared.
        if (peak >= clipLevel && ! c.clipped.load (std::memory_order_relaxed))
            c.clipped.store (true, std::memory_order_relaxed);
    }

    Channel input, output;
    std::atomic<int> gateState { (int) GateState::open };
};

/** How a meter moves on screen, from the peaks the window takes at its own pace: the bar
    jumps up at once and falls at 20 dB a second; the hold mark stays on the highest peak
    for 1.5 s, then falls the same way. Levels in dBFS, nothing below -60. */
class MeterBallistics
{
public:
    static constexpr float floorDb = -60.0f;
    static constexpr float holdSeconds = 1.5f;
    static constexpr float fallDbPerSecond = 20.0f;

    static float toDb (float peak) { return peak > 0.0f ? std::max (floorDb, 20.0f * std::log10 (peak)) : floorDb; }

    void update (float peak, float secondsSinceLast)
    {
        const float db = std::isnan (peak) ? floorDb : toDb (peak);
        const float fall = fallDbPerSecond * std::max (0.0f, secondsSinceLast);
        level = std::max (db, level - fall);

        if (db >= hold)
        {
            hold = db;
            holdAge = 0.0f;
            return;
        }

        holdAge += std::max (0.0f, secondsSinceLast);

        if (holdAge > holdSeconds)
            hold = std::max (level, hold - fall);
    }

    float levelDb() const { return level; }
    float holdDb() const { return hold; }

private:
    float level = floorDb;
    float hold = floorDb;
    float holdAge = 0.0f; // seconds since the hold mark was set
};
