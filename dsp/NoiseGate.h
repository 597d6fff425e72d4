#pragma once

#include "ParameterSnapshot.h"
#include "ProcessSetup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

/** The block-wise noise gate of the drive chain. It decides once per block: while open
    from the previous block's level, while closed from this block's samples. Its gain
    then moves toward open (2 ms) or closed (60 ms) frame by frame, and a closed gate
    whose gain has died away silences whole blocks so the chain can skip them. */
class NoiseGate
{
public:
    static constexpr int32_t holdBlocks = 8; // counted in blocks, so the hold follows the host's block size
    static constexpr float attackMs = 2.0f;
    static constexpr float releaseMs = 60.0f;
    static constexpr float closeRatio = 0.7f;      // closes 3 dB below where it opens
    static constexpr float silentGain = 0.0001f;   // a closed gate below this gain skips the chain
    static constexpr float minThresholdDb = -120.0f;
    static constexpr float maxThresholdDb = -20.0f;

    /** Sets the host rate the gain steps run at, and opens the gate. */
    void prepare (const ProcessSetup& setup)
    {
        rate = setup.sampleRate;
        reset();
    }

    /** Open, full gain, hold counter full, no level seen yet. */
    void reset()
    {
        reopen();
        blockLevel = 0.0f;
    }

    /** Open at full gain with the hold counter full; the last block's level stays. */
    void reopen()
    {
        open = true;
        holdCounter = holdBlocks;
        gainValue = 1.0f;
    }

    /** The "gate" parameter in dB, held to -120 .. -20. */
    void setParameters (const ParameterSnapshot& p)
    {
        thresholdDbValue = std::clamp (p.gate, minThresholdDb, maxThresholdDb);
    }

    /** The decision of one block of numFrames interleaved stereo frames. Returns false
        when the block is to be silenced and the chain skipped; the gain does not move. */
    bool decide (const float* interleaved, int numFrames)
    {
        // dB to linear as 2^(dB * log2(10) / 20)
        const float thr = std::exp2 (thresholdDbValue * 0.16609640f);
        openThreshold = thr;
        closeThreshold = closeRatio * thr;

        const bool wasClosed = ! open;

        if (open)
            countDown();

        float peak = 0.0f;

        if (wasClosed && crosses (interleaved, numFrames, thr, peak))
        {
            open = true;
            holdCounter = holdBlocks;
        }

        if (! open && gainValue <= silentGain)
        {
            // a gate that only just closed keeps the level it decided on
            if (wasClosed)
                blockLevel = peak;

            return false;
        }

        return true;
    }

    /** The largest absolute dry sample of the block just processed: what the next
        decision of an open gate reads. */
    void setBlockLevel (float peak) { blockLevel = peak; }

    /** Per-frame smoothing coefficient toward the current target; fixed within a block,
        since the gate only opens or closes between blocks. */
    float coefficient() const { return smoothingCoefficient (open ? attackMs : releaseMs, rate); }

    /** Per-frame coefficient of a one-pole smoother with the time constant in ms; times
        below 0.1 ms act as 0.1 ms. */
    static float smoothingCoefficient (float timeMs, float sampleRate)
    {
        const float t = std::max (0.1f, timeMs);
        return std::exp (-1.0f / (t * 0.001f * sampleRate));
    }

    /** One frame's gain step with coefficient c. */
    void step (float c)
    {
        const float target = open ? 1.0f : 0.0f;
        gainValue = std::clamp ((gainValue - target) * c + target, 0.0f, 1.0f);
    }

    void step() { step (coefficient()); }

    /** count gain steps, each frame's gain into gains. A gain that sits on its target
        stays there exactly at every step ((0 * c) + target), so the steps are skipped. */
    void step (float c, float* gains, int count)
    {
        const float target = open ? 1.0f : 0.0f;

        if (gainValue == target && std::isfinite (c))
        {
            std::fill (gains, gains + count, target);

            if (count > 0)
                gainValue = target;

            return;
        }

        for (int i = 0; i < count; ++i)
        {
            step (c);
            gains[i] = gainValue;
        }
    }

    bool isOpen() const { return open; }
    float gain() const { return gainValue; }
    int32_t holdCount() const { return holdCounter; }
    float level() const { return blockLevel; }
    float thresholdDb() const { return thresholdDbValue; }
    float openLevel() const { return openThreshold; }
    float closeLevel() const { return closeThreshold; }

    /** Closed with its gain died away: the next decision silences its block unless the
        block crosses the threshold. */
    bool isSilent() const { return ! open && gainValue <= silentGain; }

private:
    /** An open gate holds while the last level reaches the close threshold, and closes
        when its hold runs out. */
    void countDown()
    {
        if (blockLevel >= closeThreshold)
        {
            holdCounter = holdBlocks;
            return;
        }

        const int32_t before = holdCounter;
        --holdCounter;

        if (before <= 1)
            open = false;
    }

    /** True when a sample of the block lies above thr; frame by frame, left then right.
        peak gets the largest level seen before the first such sample. */
    static bool crosses (const float* interleaved, int numFrames, float thr, float& peak)
    {
        const int numSamples = 2 * std::max (0, numFrames);

        for (int i = 0; i < numSamples; ++i)
        {
            const float level = std::abs (interleaved[i]);

            if (level > thr)
                return true;

            peak = std::max (peak, level);
        }

        return false;
    }

    float rate = 48000.0f;             // host rate, Hz
    float thresholdDbValue = kParameterDefaults.gate;
    float openThreshold = 0.001f;
    float closeThreshold = 0.005f;
    float blockLevel = 0.0f;           // largest absolute dry sample of the last processed block
    float gainValue = 1.0f;            // smoothed, 0 .. 1
    int32_t holdCounter = 0;
    bool open = true;
};
