#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

/** The tuner's pitch estimate from the latest stretch of input: a normalised
    autocorrelation (the normalised square difference of McLeod and Wyvill) picks the
    period, first coarsely on a copy decimated to about 11 kHz, then at the full rate to a
    thousandth of a sample. The full-rate search compares the oldest part of the window
    with a copy delayed by a fractional lag (band-limited interpolation), and keeps the lag
    where the two agree best: a perfectly periodic signal agrees exactly at its period,
    so the estimate carries no bias from the interpolation of a peak's shape, which at
    1.4 kHz would cost several cents.

    Not for the audio thread: analyse works on a copy of the window and takes about a
    millisecond. prepare allocates. */
class PitchDetector
{
public:
    static constexpr double lowestHz = 27.0;      // a five-string bass's low B tuned down a semitone, with room
    static constexpr double highestHz = 1600.0;   // 1.4 kHz tuned 50 cents sharp against A4 = 450 Hz, with room
    static constexpr double windowSeconds = 0.08; // holds 1.3 periods of the lowest note after its lag
    static constexpr double minClarity = 0.88;    // agreement (0 .. 1) a reading needs
    static constexpr double minLevel = 3.0e-4;    // RMS a reading needs (about -70 dBFS)

    struct Estimate
    {
        bool found = false;
        double frequencyHz = 0.0;
        double clarity = 0.0; // 1: the window repeats exactly at the period
        double level = 0.0;   // RMS of the window
    };

    void prepare (double newSampleRate)
    {
        sampleRate = std::max (1000.0, newSampleRate);
        windowLength = (int) std::lround (sampleRate * windowSeconds);
        warmupLength = (int) std::lround (sampleRate * warmupSeconds);
        decimation = std::max (1, (int) (sampleRate / 11000.0));
        filtered.assign ((size_t) windowLength, 0.0);
        work.assign ((size_t) windowLength, 0.0);
        coarse.assign ((size_t) (windowLength / decimation), 0.0);
        coarseNsdf.assign (coarse.size(), 0.0);
        peaks.assign (coarse.size() / 2 + 1, {});
    }

    double getSampleRate() const { return sampleRate; }

    /** How many of the latest samples analyse looks at. */
    int windowSize() const { return windowLength; }

    /** How many it would like, so that its filter settles before the window. */
    int historySize() const { return windowLength + warmupLength; }

    /** The pitch of the latest windowSize() of numSamples samples, oldest first; up to
        historySize() of them are read. */
    Estimate analyse (const float* samples, int numSamples)
    {
        Estimate result;

        if (numSamples < windowLength || windowLength <= 0)
            return result;

        const float* const latest = samples + (numSamples - windowLength);
        double mean = 0.0;

        for (int i = 0; i < windowLength; ++i)
            mean += latest[i];

        mean /= windowLength;
        double energy = 0.0;

        for (int i = 0; i < windowLength; ++i)
        {
            work[(size_t) i] = latest[i] - mean;
            energy += work[(size_t) i] * work[(size_t) i];
        }

        result.level = std::sqrt (energy / windowLength);

        if (result.level < minLevel)
            return result;

        double coarseLag = 0.0;

        if (! findCoarseLag (coarseLag))
            return result;

        // The fine search hears the fundamental and the harmonics just above it: broadband
        // noise would move the top of the agreement more than any harmonic helps. The
        // filter starts on the samples before the window, so it has settled by then.
        const double roughHz = sampleRate / (coarseLag * decimation);
        lowpassInto (samples, numSamples, mean, std::min (0.4 * sampleRate, lowpassHarmonics * roughHz));

        double lag = 0.0;
        result.clarity = refineLag (coarseLag * decimation, lag);

        if (lag <= 0.0)
            return result;

        result.frequencyHz = sampleRate / lag;
        result.found = result.clarity >= minClarity && result.frequencyHz >= lowestHz * 0.97
                    && result.frequencyHz <= highestHz * 1.03;
        return result;
    }

private:
    struct Peak
    {
        double lag = 0.0, value = 0.0;
    };

    static constexpr double warmupSeconds = 0.02;
    static constexpr double lowpassHarmonics = 4.0; // the fine search's cutoff, in multiples of the rough pitch
    static constexpr double minCompareSeconds = 0.03; // the shortest stretch compared, ...
    static constexpr double comparePeriods = 4.0;     // ... or this many periods, within the window
    static constexpr int halfTaps = 12;       // of the interpolation kernel, each side
    static constexpr double keyMaxRatio = 0.9; // the first peak this close to the best is the period

    /** Normalised square difference of the decimated window at every lag in range; the
        first of its peaks that comes close to the highest, in decimated samples. */
    bool findCoarseLag (double& lag)
    {
        const int n = (int) coarse.size();

        for (int i = 0; i < n; ++i)
        {
            double sum = 0.0;

            for (int k = 0; k < decimation; ++k)
                sum += work[(size_t) (i * decimation + k)];

            coarse[(size_t) i] = sum / decimation;
        }

        const double coarseRate = sampleRate / decimation;
        const int minLag = std::max (2, (int) std::floor (coarseRate / (highestHz * 1.03)));
        const int maxLag = std::min (n / 2, (int) std::ceil (coarseRate / (lowestHz * 0.97)) + 1);

        if (maxLag <= minLag + 2)
            return false;

        // m (lag) = sum over the overlap of x[j]^2 + x[j + lag]^2, shrinking as the lag grows
        double m = 0.0;

        for (int j = 0; j < n; ++j)
            m += 2.0 * coarse[(size_t) j] * coarse[(size_t) j];

        for (int lagIndex = 0; lagIndex <= maxLag + 1; ++lagIndex)
        {
            if (lagIndex > 0)
                m -= coarse[(size_t) (lagIndex - 1)] * coarse[(size_t) (lagIndex - 1)]
                   + coarse[(size_t) (n - lagIndex)] * coarse[(size_t) (n - lagIndex)];

            double r = 0.0;

            for (int j = 0; j + lagIndex < n; ++j)
                r += coarse[(size_t) j] * coarse[(size_t) (j + lagIndex)];

            coarseNsdf[(size_t) lagIndex] = m > 0.0 ? 2.0 * r / m : 0.0;
        }

        // The peaks between upward and downward zero crossings, after the first dip.
        int numPeaks = 0;
        int i = 1;

        while (i <= maxLag && coarseNsdf[(size_t) i] > 0.0)
            ++i;

        while (i <= maxLag && numPeaks < (int) peaks.size())
        {
            while (i <= maxLag && coarseNsdf[(size_t) i] <= 0.0)
                ++i;

            int best = -1;

            for (; i <= maxLag && coarseNsdf[(size_t) i] > 0.0; ++i)
                if (best < 0 || coarseNsdf[(size_t) i] > coarseNsdf[(size_t) best])
                    best = i;

            if (best > 0)
                peaks[(size_t) numPeaks++] = parabolicPeak (coarseNsdf, best);
        }

        double highest = 0.0;

        for (int p = 0; p < numPeaks; ++p)
            highest = std::max (highest, peaks[(size_t) p].value);

        if (highest < 0.5)
            return false;

        for (int p = 0; p < numPeaks; ++p)
        {
            if (peaks[(size_t) p].value >= keyMaxRatio * highest)
            {
                // A period shorter than the range's: a tone above it, whose multiples of
                // the period must not be read as a lower note.
                lag = peaks[(size_t) p].lag;
                return lag >= minLag;
            }
        }

        return false;
    }

    /** The top of the parabola through a sample and its neighbours: the coarse grid is
        too sparse at high notes to compare peaks by their samples. */
    static auto parabolicPeak (const std::vector<double>& y, int i) -> Peak
    {
        const double b = y[(size_t) i];

        if (i <= 0 || i + 1 >= (int) y.size())
            return { (double) i, b };

        const double a = y[(size_t) (i - 1)], c = y[(size_t) (i + 1)];
        const double d = a - 2.0 * b + c;

        // Only a sample at least as high as both neighbours has its top within half a step.
        if (d >= 0.0 || a > b || c > b)
            return { (double) i, b };

        const double offset = 0.5 * (a - c) / d;
        return { i + offset, b - 0.25 * (a - c) * offset };
    }

    /** Around the coarse lag at the full rate: the whole-sample lag that agrees best, then
        the fractional one, by narrowing parabolas through exactly computed agreements.
        The comparison takes the latest stretch of the window that holds enough periods,
        so that the reading follows a pitch that is still settling after the pick.
        Returns the agreement there; lag is 0 when the window is too short. */
    double refineLag (double approxLag, double& lag)
    {
        const int reach = decimation + 2;
        const int first = std::max (halfTaps + 1, (int) std::floor (approxLag) - reach);
        const int last = (int) std::ceil (approxLag) + reach;
        const int longest = windowLength - (last + 2 + halfTaps);
        const int wanted = std::max ((int) std::lround (minCompareSeconds * sampleRate),
                                     (int) std::lround (comparePeriods * approxLag));
        compareLength = std::min (longest, wanted);
        compareStart = longest - compareLength;
        lag = 0.0;

        if (compareLength < windowLength / 8 || last <= first)
            return 0.0;

        // Energy of the reference part, the earlier of the two compared stretches.
        referenceEnergy = 0.0;

        for (int j = compareStart; j < compareStart + compareLength; ++j)
            referenceEnergy += filtered[(size_t) j] * filtered[(size_t) j];

        int best = first;
        double bestValue = -2.0;

        for (int candidate = first; candidate <= last; ++candidate)
        {
            const double value = agreementAt (candidate, 0.0);

            if (value > bestValue)
            {
                bestValue = value;
                best = candidate;
            }
        }

        // Three points a step apart, the step shrinking tenfold each round: a smooth peak
        // is a parabola near its top, so each vertex is closer than the last.
        double centre = best;
        double step = 1.0;
        double valueAtCentre = bestValue;

        for (int round = 0; round < 3; ++round)
        {
            const double below = agreement (centre - step);
            const double above = agreement (centre + step);
            const double d = below - 2.0 * valueAtCentre + above;

            if (d >= 0.0)
                break;

            const double offset = std::clamp (0.5 * (below - above) / d, -1.0, 1.0) * step;
            centre += offset;
            valueAtCentre = agreement (centre);
            step *= 0.1;
        }

        lag = centre;
        return valueAtCentre;
    }

    double agreement (double fractionalLag)
    {
        const double whole = std::floor (fractionalLag);
        return agreementAt ((int) whole, fractionalLag - whole);
    }

    /** 2 <a, b> / (|a|^2 + |b|^2) of the reference part a and the window delayed by
        whole + fraction samples, b; 1 when they are equal. */
    double agreementAt (int whole, double fraction)
    {
        double kernel[2 * halfTaps];
        const bool exact = fraction == 0.0;

        if (! exact)
            makeKernel (fraction, kernel);

        double cross = 0.0, delayedEnergy = 0.0;

        for (int j = compareStart; j < compareStart + compareLength; ++j)
        {
            double b;

            if (exact)
            {
                b = filtered[(size_t) (j + whole)];
            }
            else
            {
                b = 0.0;
                const double* x = filtered.data() + (j + whole - halfTaps + 1);

                for (int k = 0; k < 2 * halfTaps; ++k)
                    b += kernel[k] * x[k];
            }

            cross += filtered[(size_t) j] * b;
            delayedEnergy += b * b;
        }

        const double denominator = referenceEnergy + delayedEnergy;
        return denominator > 0.0 ? 2.0 * cross / denominator : 0.0;
    }

    /** The latest windowLength samples, less mean, through two second-order low-passes
        (Butterworth halves) at cutoffHz, into filtered. */
    void lowpassInto (const float* samples, int numSamples, double mean, double cutoffHz)
    {
        constexpr double pi = 3.14159265358979323846;
        const double w = 2.0 * pi * cutoffHz / sampleRate;
        const double alpha = std::sin (w) / (2.0 * 0.70710678118654752);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 - std::cos (w)) / (2.0 * a0), b1 = 2.0 * b0, b2 = b0;
        const double a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;

        double z[2][2] = {};
        const int count = std::min (numSamples, historySize());
        const float* const first = samples + (numSamples - count);
        const int windowStart = count - windowLength;

        for (int i = 0; i < count; ++i)
        {
            double x = first[i] - mean;

            for (auto& s : z)
            {
                // transposed direct form II
                const double y = b0 * x + s[0];
                s[0] = b1 * x - a1 * y + s[1];
                s[1] = b2 * x - a2 * y;
                x = y;
            }

            if (i >= windowStart)
                filtered[(size_t) (i - windowStart)] = x;
        }
    }

    /** Windowed-sinc taps for a delay of fraction (0 .. 1) samples: tap k weighs the
        sample k - halfTaps + 1 places on. */
    static void makeKernel (double fraction, double* kernel)
    {
        constexpr double pi = 3.14159265358979323846;
        double sum = 0.0;

        for (int k = 0; k < 2 * halfTaps; ++k)
        {
            const double t = (double) (k - halfTaps + 1) - fraction;
            const double sinc = std::abs (t) < 1e-12 ? 1.0 : std::sin (pi * t) / (pi * t);
            // Blackman window over |t| <= halfTaps
            const double u = t / halfTaps;
            const double window = 0.42 + 0.5 * std::cos (pi * u) + 0.08 * std::cos (2.0 * pi * u);
            kernel[k] = sinc * window;
            sum += kernel[k];
        }

        for (int k = 0; k < 2 * halfTaps; ++k)
            kernel[k] /= sum;
    }

    double sampleRate = 48000.0;
    int windowLength = 0;
    int warmupLength = 0;
    int decimation = 1;
    int compareLength = 0;
    int compareStart = 0;
    double referenceEnergy = 0.0;
    std::vector<double> work, filtered, coarse, coarseNsdf;
    std::vector<Peak> peaks; // of the coarse search, in lag order
};
