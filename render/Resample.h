#pragma once

#include <vector>

/** Band-limited resampling of a whole signal with a windowed sinc (Kaiser window, 32 zero
    crossings each side, cut off just below the lower of the two Nyquist frequencies).
    The output holds round(numSamples x toRate / fromRate) samples, aligned with the
    input (no delay). Equal rates return the input unchanged. */
std::vector<float> resample (const float* input, int numSamples, double fromRate, double toRate);
