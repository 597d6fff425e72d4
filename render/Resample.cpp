#include "Resample.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int zeroCrossings = 32;
constexpr int pointsPerCrossing = 512;
constexpr double kaiserBeta = 8.6;  // about 90 dB of stop-band rejection
constexpr double passFraction = 0.97; // of the lower Nyquist frequency, leaving room for the transition
constexpr int pullFrames = 4096;
constexpr juce::int64 dropSlack = 16384; // input frames kept past use before the window is compacted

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

MemorySource::MemorySource (std::vector<const float*> channelData, juce::int64 frames)
    : channels (std::move (channelData)), numFrames (frames)
{
}

void MemorySource::readNext (float* const* destination, int count)
{
    jassert (count >= 0 && position + count <= numFrames);

    for (size_t c = 0; c < channels.size(); ++c)
        std::copy (channels[c] + position, channels[c] + position + count, destination[c]);

    position += count;
}

ResampledSource::ResampledSource (std::unique_ptr<FrameSource> source, double fromRate, double toRate)
    : input (std::move (source)),
      ratio (toRate / fromRate),
      cutoff (std::min (1.0, ratio) * passFraction),
      reach (zeroCrossings / cutoff),
      numIn (input->getNumFrames()),
      numOut (std::llround ((double) numIn * ratio)),
      window ((size_t) input->getNumChannels()),
      pullPointers ((size_t) input->getNumChannels())
{
    numOut = std::max<juce::int64> (0, numOut);
}

void ResampledSource::pullInputUpTo (juce::int64 lastNeeded)
{
    while (windowStart + (juce::int64) window[0].size() <= lastNeeded)
    {
        const auto have = windowStart + (juce::int64) window[0].size();
        const auto count = (int) std::min<juce::int64> (pullFrames, numIn - have);
        jassert (count > 0);

        for (size_t c = 0; c < window.size(); ++c)
        {
            window[c].resize (window[c].size() + (size_t) count);
            pullPointers[c] = window[c].data() + window[c].size() - (size_t) count;
        }

        input->readNext (pullPointers.data(), count);
    }
}

void ResampledSource::dropInputBefore (juce::int64 firstNeeded)
{
    const auto unused = firstNeeded - windowStart;

    if (unused < dropSlack)
        return;

    for (auto& samples : window)
        samples.erase (samples.begin(), samples.begin() + (std::ptrdiff_t) unused);

    windowStart = firstNeeded;
}

void ResampledSource::readNext (float* const* channels, int numFrames)
{
    jassert (nextOut + numFrames <= numOut);

    for (int n = 0; n < numFrames; ++n, ++nextOut)
    {
        const auto centre = (double) nextOut / ratio;
        const auto first = std::max<juce::int64> (0, (juce::int64) std::ceil (centre - reach));
        const auto last = std::min<juce::int64> (numIn - 1, (juce::int64) std::floor (centre + reach));

        pullInputUpTo (last);
        dropInputBefore (first);

        for (size_t c = 0; c < window.size(); ++c)
        {
            const auto& samples = window[c];
            double sum = 0.0;

            for (auto i = first; i <= last; ++i)
                sum += samples[(size_t) (i - windowStart)] * kernel ((centre - (double) i) * cutoff);

            channels[c][n] = (float) (sum * cutoff);
        }
    }
}

std::vector<float> resample (const float* input, int numSamples, double fromRate, double toRate)
{
    if (fromRate == toRate)
        return std::vector<float> (input, input + numSamples);

    ResampledSource source (std::make_unique<MemorySource> (std::vector<const float*> { input }, numSamples),
                            fromRate, toRate);
    std::vector<float> output ((size_t) source.getNumFrames(), 0.0f);
    float* destination[] = { output.data() };
    source.readNext (destination, (int) output.size());
    return output;
}
