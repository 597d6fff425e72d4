#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

/** The deterministic guitar-like test signal, interleaved (left, right): two partials
    (0.0458 and 0.131 radians per frame, about 350 Hz and 1 kHz at 48 kHz) with a little
    noise, the right channel at 0.8 of the left's tone with noise of its own. At the
    default level it keeps the gate open through every program. */
inline std::vector<float> guitarLikeInterleaved (int numFrames, float level = 0.4f, uint32_t seed = 1)
{
    std::vector<float> frames ((size_t) (2 * (numFrames > 0 ? numFrames : 0)));
    uint32_t state = seed;

    // noise in -0.5 .. 0.5 from a linear congruential generator: the same on every machine
    const auto noise = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) / 16777216.0f - 0.5f;
    };

    for (int i = 0; i < numFrames; ++i)
    {
        const auto t = (float) i;
        const auto tone = std::sin (0.0458f * t) + 0.5f * std::sin (0.131f * t);
        frames[(size_t) (2 * i)] = level * (tone + 0.1f * noise());
        frames[(size_t) (2 * i + 1)] = level * (0.8f * tone + 0.1f * noise());
    }

    return frames;
}
