#pragma once

/** One biquad section in transposed direct form II; coefficients are divided by a0,
    and a1, a2 keep the cookbook sign (the section subtracts them).
    A new section passes the signal through. */
struct Biquad
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float z1 = 0.0f;
    float z2 = 0.0f;

    float processSample (float x)
    {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    /** Clears the state, keeps the coefficients. */
    void reset()
    {
        z1 = 0.0f;
        z2 = 0.0f;
    }
};
