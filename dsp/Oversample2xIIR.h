#pragma once

#include "Biquad.h"
#include "ProcessSetup.h"

#include <cmath>
#include <utility>

/** 2x oversampler of one channel: zero insertion into a 4th-order Butterworth low-pass
    (sections 0 and 1), and the same low-pass before dropping every other sample
    (sections 2 and 3). The cutoff sits at 0.23 of the doubled rate. The zero
    insertion is not compensated, so low frequencies come out of upsample at half level. */
struct Oversample2xIIRChannel
{
    Biquad sections[4];

    /** Sets all four sections and clears their states. The cutoff is relative to the
        rate, so the rate cancels out; it is still carried through the expression so
        the coefficients round the same way as 0.23 * r / r. */
    void prepare (const ProcessSetup& setup)
    {
        const float r = 2.0f * setup.sampleRate;
        // a rate of 0 would give 0 / 0; the ratio is what matters
        const float ratio = r > 0.0f ? 0.23f * r / r : 0.23f;
        const float w0 = ratio * 6.2831855f;
        const float cs = std::cos (w0);
        const float sn = std::sin (w0);

        // d = 2Q for Q = 1 / (2 cos (pi / 8)) and Q = 1 / (2 cos (3 pi / 8))
        const float d[2] = { 1.0823922f, 2.6131258f };

        for (int s = 0; s < 4; ++s)
        {
            const float alpha = sn / d[s & 1];
            const float a0 = 1.0f + alpha;
            Biquad& q = sections[s];
            q.b0 = (1.0f - cs) / 2.0f / a0;
            q.b1 = (1.0f - cs) / a0;
            q.b2 = q.b0;
            q.a1 = -2.0f * cs / a0;
            q.a2 = (1.0f - alpha) / a0;
            q.reset();
        }
    }

    /** Clears the filter states, keeps the coefficients. */
    void reset()
    {
        for (auto& s : sections)
            s.reset();
    }

    /** One host sample in, two samples at the doubled rate out. */
    std::pair<float, float> upsample (float x)
    {
        const float u1 = sections[1].processSample (sections[0].processSample (x));
        const float u2 = sections[1].processSample (sections[0].processSample (0.0f));
        return { u1, u2 };
    }

    /** Two samples at the doubled rate in, one host sample out; the first only advances
        the filter. */
    float downsample (float c1, float c2)
    {
        sections[3].processSample (sections[2].processSample (c1));
        return sections[3].processSample (sections[2].processSample (c2));
    }
};
