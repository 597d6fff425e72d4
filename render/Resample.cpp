#include "Resample.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int zeroCrossings = 32;
constexpr int pointsPerCrossing = 512;
constexpr double kaiserBeta = 8.6;  // about 90 dB of stop-band rejection
constexpr double passFraction = 0.97; // of the lower Nyquist frequency, leaving room for the transition

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 50 && term > 1.0e-12 * sum; ++k)
    {
        const auto half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }

    return sum;
}

/** sinc(x) times the Kaiser window, for x in zero crossings from the centre, tabulated. */
const std::vector<double>& kernelTable()
{
    static const std::vector<double> table = []
    {
        std::vector<double> t ((size_t) (zeroCrossings * pointsPerCrossing + 2), 0.0);
        const auto norm = besselI0 (kaiserBeta);

        for (size_t i = 0; i + 1 < t.size(); ++i)
        {
            const auto x = (double) i / pointsPerCrossing;
            const auto u = x / zeroCrossings;
            const auto window = u < 1.0 ? besselI0 (kaiserBeta * std::sqrt (1.0 - u * u)) / norm : 0.0;
            const auto px = 3.14159265358979323846 * x;
            t[i] = (x == 0.0 ? 1.0 : std::sin (px) / px) * window;
        }

        return t;
    }();
    return table;
}

double kernel (double x)
{
    const auto& table = kernelTable();
    const auto pos = std::abs (x) * pointsPerCrossing;
    const auto index = (size_t) pos;

    if (index + 1 >= table.size())
        return 0.0;

    const auto frac = pos - (double) index;
    return table[index] + frac * (table[index + 1] - table[index]);
}
} // namespace

std::vector<float> resample (const float* input, int numSamples, double fromRate, double toRate)
{
    if (fromRate == toRate)
        return std::vector<float> (input, input + numSamples);

    const auto ratio = toRate / fromRate;
    const auto numOut = (int) std::llround (numSamples * ratio);
    // Cut-off as a fraction of the input's Nyquist; the kernel widens when it drops.
    const auto cutoff = std::min (1.0, ratio) * passFraction;
    const auto reach = zeroCrossings / cutoff; // in input samples

    std::vector<float> output ((size_t) std::max (0, numOut), 0.0f);

    for (int k = 0; k < numOut; ++k)
    {
        const auto centre = k / ratio;
        const auto first = std::max (0, (int) std::ceil (centre - reach));
        const auto last = std::min (numSamples - 1, (int) std::floor (centre + reach));
        double sum = 0.0;

        for (int i = first; i <= last; ++i)
            sum += input[i] * kernel ((centre - i) * cutoff);

        output[(size_t) k] = (float) (sum * cutoff);
    }

    return output;
}
