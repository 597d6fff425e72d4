#pragma once

#include <algorithm>

/** Silences the output with a short linear fade, and brings it back the same way, so that
    switching makes no click. At full gain it does not touch the samples at all: what passes
    is bit for bit what came in. */
class MuteFade
{
public:
    static constexpr float fadeSeconds = 0.01f;

    void prepare (float sampleRate) { step = 1.0f / std::max (1.0f, fadeSeconds * sampleRate); }

    /** Silent at once, or open at once (a new run starts where the player left it). */
    void jumpTo (bool muted) { gain = muted ? 0.0f : 1.0f; }

    /** numChannels channels of numFrames samples, in place, fading toward muted or open. */
    void process (float* const* channels, int numChannels, int numFrames, bool muted)
    {
        const float target = muted ? 0.0f : 1.0f;

        if (gain == target)
        {
            if (muted)
                for (int ch = 0; ch < numChannels; ++ch)
                    std::fill (channels[ch], channels[ch] + numFrames, 0.0f);

            return;
        }

        const float delta = muted ? -step : step;

        for (int i = 0; i < numFrames; ++i)
        {
            gain = std::clamp (gain + delta, 0.0f, 1.0f);

            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= gain;
        }
    }

    bool isOpen() const { return gain == 1.0f; }
    float currentGain() const { return gain; }

private:
    float step = 1.0f / 480.0f; // per sample
    float gain = 1.0f;
};
