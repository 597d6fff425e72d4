// The renderer streams: every figure it derives from a take (the resampled input, the
// picture's columns and spectrum) comes out the same however the audio is cut into
// pieces, equals the whole-signal computation, and memory stays flat for long takes.

#include "RenderTestHelpers.h"
#include "Plot.h"
#include "Resample.h"

#include <cstring>

namespace
{
#if defined(__SANITIZE_ADDRESS__)
constexpr bool builtWithAddressSanitizer = true;
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
constexpr bool builtWithAddressSanitizer = true;
 #else
constexpr bool builtWithAddressSanitizer = false;
 #endif
#else
constexpr bool builtWithAddressSanitizer = false;
#endif
} // namespace

namespace
{
/** The source read in runs of the given lengths, cycling through them. */
std::vector<std::vector<float>> readInRuns (FrameSource& source, const std::vector<int>& runs)
{
    std::vector<std::vector<float>> out ((size_t) source.getNumChannels(),
                                         std::vector<float> ((size_t) source.getNumFrames()));
    std::vector<float*> pointers (out.size());
    juce::int64 position = 0;

    for (size_t r = 0; position < source.getNumFrames(); ++r)
    {
        const auto count = (int) std::min<juce::int64> (runs[r % runs.size()], source.getNumFrames() - position);
        for (size_t c = 0; c < out.size(); ++c)
            pointers[c] = out[c].data() + position;
        source.readNext (pointers.data(), count);
        position += count;
    }

    return out;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

std::vector<float> testTone (int n, double rate, float scale)
{
    std::vector<float> x ((size_t) n);
    juce::Random random (77);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = scale * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate)
                      + 0.01f * (random.nextFloat() - 0.5f);
    return x;
}

TEST (Streaming, ResamplingInAnyRunsEqualsOnePass)
{
    // Long enough that input falls out of the window many times over.
    const struct { double from, to; int frames; } cases[] = {
        { 44100.0, 48000.0, 90000 },
        { 96000.0, 22050.0, 120000 },
        { 8000.0, 48000.0, 20000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        const auto left = testTone (c.frames, c.from, 0.5f);
        const auto right = testTone (c.frames, c.from, -0.25f);
        const auto whole = resample (left.data(), c.frames, c.from, c.to);

        for (const auto& runs : std::vector<std::vector<int>> { { 1 }, { 7, 4093, 130 }, { 65536 } })
        {
            ResampledSource source (std::make_unique<MemorySource> (std::vector<const float*> { left.data(), right.data() },
                                                                    c.frames),
                                    c.from, c.to);
            const auto pieces = readInRuns (source, runs);
            EXPECT_TRUE (sameBits (pieces[0], whole)) << "runs of " << runs[0];
            EXPECT_TRUE (sameBits (pieces[1], resample (right.data(), c.frames, c.from, c.to)));
        }
    }
}

/** The picture's columns computed over the whole signal at once: min, max and RMS of
    samples [c x perColumn, (c + 1) x perColumn + 1) over both channels. */
std::vector<WaveformColumns::Column> columnsAtOnce (const juce::AudioBuffer<float>& audio, int numColumns,
                                                    double perColumn)
{
    std::vector<WaveformColumns::Column> columns;

    for (int column = 0; column < numColumns; ++column)
    {
        const auto begin = (int) (column * perColumn);
        const auto end = std::min (audio.getNumSamples(), (int) ((column + 1) * perColumn) + 1);

        if (begin >= end)
            break;

        WaveformColumns::Column c;
        double sumOfSquares = 0.0;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = begin; i < end; ++i)
            {
                const auto v = audio.getSample (ch, i);
                c.low = std::min (c.low, v);
                c.high = std::max (c.high, v);
                sumOfSquares += (double) v * v;
            }

        c.rms = (float) std::sqrt (sumOfSquares / ((end - begin) * audio.getNumChannels()));
        columns.push_back (c);
    }

    return columns;
}

/** Feeds a buffer to add (block, frames) in runs of the given lengths. */
template <typename Add>
void feedInRuns (const juce::AudioBuffer<float>& audio, const std::vector<int>& runs, Add&& add)
{
    for (int start = 0, r = 0; start < audio.getNumSamples(); ++r)
    {
        const auto count = std::min (runs[(size_t) r % runs.size()], audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (const_cast<float* const*> (audio.getArrayOfReadPointers()), audio.getNumChannels(),
                                       start, count);
        add (view, count);
        start += count;
    }
}

TEST (Streaming, PictureColumnsEqualTheWholeSignalsInAnyRuns)
{
    // More columns than samples, a fractional number of samples per column, many per
    // column, and a signal that ends before the picture does (the input beside its tail).
    const struct { int frames; int columns; double perColumn; } cases[] = {
        { 300, 1290, 300.0 / 1290 },
        { 48000, 1290, 48000.0 / 1290 },
        { 200000, 1290, 200000.0 / 1290 },
        { 100000, 1290, 160000.0 / 1290 },
    };

    for (const auto& c : cases)
    {
        const auto audio = makeTestSignal (2, 48000.0, c.frames / 48000.0);
        ASSERT_EQ (audio.getNumSamples(), c.frames);
        const auto expected = columnsAtOnce (audio, c.columns, c.perColumn);

        for (const auto& runs : std::vector<std::vector<int>> { { 1 }, { 512 }, { 3, 1000, 17 }, { c.frames } })
        {
            SCOPED_TRACE (juce::String (c.frames) + " frames in runs of " + juce::String (runs[0]));
            WaveformColumns columns (c.columns, c.perColumn, c.frames);
            feedInRuns (audio, runs, [&] (const juce::AudioBuffer<float>& block, int n) { columns.add (block, n); });

            const auto& got = columns.getColumns();
            ASSERT_EQ (got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE (got[i].low == expected[i].low && got[i].high == expected[i].high && got[i].rms == expected[i].rms)
                    << "column " << i;
        }
    }
}

TEST (Streaming, SpectrumIsTheSameInAnyRuns)
{
    // Shorter than one frame (zero-padded), exactly one frame, and many overlapping frames.
    for (const auto frames : { 1000, 4096, 50000 })
    {
        const auto audio = makeTestSignal (2, 48000.0, frames / 48000.0);
        const auto whole = averageSpectrumDb (audio, 4096);

        for (const auto& runs : std::vector<std::vector<int>> { { 1 }, { 2048 }, { 5, 3000 } })
        {
            SpectrumAverage average (4096);
            feedInRuns (audio, runs, [&] (const juce::AudioBuffer<float>& block, int n) { average.add (block, n); });
            EXPECT_EQ (average.finishDb(), whole) << frames << " frames in runs of " << runs[0];
        }
    }
}

TEST (Streaming, LongRenderKeepsMemoryFlat)
{
    // Five minutes of output: held whole, input and output alone would take 230 MB.
    TempFolder temp;
    const auto run = runRenderer ({ "-q", "-f", "24", "--tail", "300", "-o", "out", "--plot", "out/p.png" }, temp.folder);

    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (temp["out/demo.sarvokfx.wav"].createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 14860800) << "9.6 s of demo and 300 s of tail at 48 kHz";
    EXPECT_TRUE (temp["out/p.png"].existsAsFile());

    // AddressSanitizer holds freed memory in quarantine (256 MB by default), so a sanitizer
    // build's peak says nothing about the renderer's own use; the plain build checks it.
    if (! builtWithAddressSanitizer)
        EXPECT_LT (run.peakMemoryKb, 100 * 1024) << "peak memory in kB";
}
} // namespace
