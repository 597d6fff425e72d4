/*
 * Builds one diagnostic picture per render from audio that passes through once. RenderPlot hands
 * every input and output block to a WaveformColumns, which reduces it to min, max and RMS per
 * pixel column and holds only the samples of the column being built, and to a SpectrumAverage,
 * which sums the power of half-overlapping Hann frames. draw lays out three fixed panels and calls
 * the drawing helpers; it calls finishDb, so all audio must have been added first. write draws and
 * encodes under one process-wide lock, then writes the PNG outside it.
 */
#include "Plot.h"
#include "AudioFiles.h"
#include "RenderError.h"

#include <complex>
#include <mutex>

namespace
{
constexpr int imageWidth = 1400;
constexpr int imageHeight = 1000;
constexpr int leftMargin = 80;
constexpr int rightMargin = 30;
// Bottom of the spectrum panel; finishDb clamps bins 20 dB below it (-140), so silent bins still
// land on the bottom edge through yOf's clamp.
constexpr double spectrumFloorDb = -120.0;
constexpr double lowestFrequency = 20.0;
// Must be a power of two for fft; at 48 kHz each bin is 48000 / 8192, about 5.86 Hz wide.
constexpr int fftSize = 8192;
// 1400 - 80 - 30 = 1290 pixels, which is also the column count given to both WaveformColumns, one
// column per pixel.
constexpr int panelWidth = imageWidth - leftMargin - rightMargin;

const juce::Colour background (0xfff7f7f4);
const juce::Colour gridColour (0xffd8d8d0);
const juce::Colour textColour (0xff303030);
const juce::Colour inputColour (0xff2f6fb0);
const juce::Colour outputColour (0xffd2691e);

/** In-place iterative radix-2 FFT. */
void fft (std::vector<std::complex<double>>& data)
{
    // n must be a power of two; SpectrumAverage asserts it for its frame size.
    const auto n = data.size();

    // Bit-reversal permutation: j carries the bit-reversed value of i, advanced by adding one from
    // the top bit down. For n = 8: i = 1 gives j = 4, i = 2 gives j = 2, i = 3 gives j = 6.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;

        // Swapping only when i < j moves each pair once; a second swap would undo it.
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // Butterfly stages of width 2, 4 ... n with twiddle e^(-2πi/len): a forward, unnormalised
    // transform.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto angle = -2.0 * juce::MathConstants<double>::pi / (double) len;
        const std::complex<double> step (std::cos (angle), std::sin (angle));

        for (size_t start = 0; start < n; start += len)
        {
            std::complex<double> w (1.0, 0.0);

            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto even = data[start + k];
                const auto odd = data[start + k + len / 2] * w;
                data[start + k] = even + odd;
                data[start + k + len / 2] = even - odd;
                // Twiddles come from repeated multiplication rather than cos/sin per k.
                w *= step;
            }
        }
    }
}

/** Enough decimals to tell ticks step apart. */
juce::String secondsLabel (double t, double step)
{
    // Example: step 0.05 gives ceil(1.30) = 2 decimals; step 0.1 gives 1, the tiny offset keeping
    // an exact power of ten from rounding up; steps of 1 or more give 0.
    const auto decimals = juce::jlimit (0, 3, (int) std::ceil (-std::log10 (step) - 1.0e-9));
    return juce::String (t, decimals) + " s";
}

juce::String frequencyLabel (double f)
{
    // 1000 reads "1k", 20000 reads "20k"; lower values print as whole hertz.
    return f >= 1000.0 ? juce::String (f / 1000.0, 0) + "k" : juce::String ((int) f);
}

/** A "nice" spacing for about maxTicks ticks over span. */
double tickStep (double span, int maxTicks)
{
    // The first spacing giving at most maxTicks intervals. Example: 7.3 s over 12 ticks rejects
    // 0.5 (14.6 intervals) and takes 1.0.
    for (const auto step : { 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0 })
        if (span / step <= maxTicks)
            return step;
    return 1200.0;
}

void drawPanelFrame (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& heading)
{
    g.setColour (juce::Colours::white);
    g.fillRect (area);
    g.setColour (textColour);
    g.setFont (16.0f);
    // The heading sits in the 24 pixels above the panel, which the panel positions in draw leave
    // free.
    g.drawText (heading, area.getX(), area.getY() - 24, area.getWidth(), 22, juce::Justification::bottomLeft);
}

void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> area, double totalSeconds)
{
    const auto step = tickStep (totalSeconds, 12);
    g.setFont (13.0f);

    // The tolerance keeps a tick that lands on the end, such as 3 × 0.1 for 0.3 s, from being lost
    // to rounding.
    for (int tick = 0; tick * step <= totalSeconds + 1.0e-9; ++tick)
    {
        const auto t = tick * step;
        // totalSeconds is at least one sample long (constructor), so this never divides by zero.
        const auto x = area.getX() + (int) std::lround (t / totalSeconds * area.getWidth());
        g.setColour (gridColour);
        g.drawVerticalLine (x, (float) area.getY(), (float) area.getBottom());
        g.setColour (textColour);
        g.drawText (secondsLabel (t, step), x - 40, area.getBottom() + 2, 80, 16, juce::Justification::centredTop);
    }
}

/** Min/max of every pixel column over all channels, with the column's RMS inside it. */
void drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<WaveformColumns::Column>& columns,
                   juce::Colour colour)
{
    const auto centre = (float) area.getCentreY();
    const auto halfHeight = (float) area.getHeight() * 0.5f;
    // +1 maps to the top edge and -1 to the bottom; clipped samples are clamped onto the edge.
    const auto toY = [&] (float v) { return centre - juce::jlimit (-1.0f, 1.0f, v) * halfHeight; };

    g.setColour (gridColour);
    for (const auto level : { -0.5f, 0.0f, 0.5f })
        g.drawHorizontalLine ((int) toY (level), (float) area.getX(), (float) area.getRight());

    g.setColour (textColour);
    g.setFont (13.0f);
    for (const auto level : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        g.drawText (juce::String (level, 1), area.getX() - 46, (int) toY (level) - 8, 40, 16,
                    juce::Justification::centredRight);

    for (size_t column = 0; column < columns.size(); ++column)
    {
        const auto& c = columns[column];
        // Column index is the pixel offset; there are never more columns than panelWidth.
        const auto x = area.getX() + (int) column;
        g.setColour (colour.withAlpha (0.45f));
        // The pale min/max line goes first and the RMS line over it; +1 keeps a column whose ends
        // coincide one pixel tall.
        g.drawVerticalLine (x, toY (c.high), toY (c.low) + 1.0f);
        g.setColour (colour);
        g.drawVerticalLine (x, toY (c.rms), toY (-c.rms) + 1.0f);
    }
}

void drawSpectra (juce::Graphics& g, juce::Rectangle<int> area, const std::vector<double>& input,
                  const std::vector<double>& output, double sampleRate)
{
    const auto nyquist = sampleRate * 0.5;
    // Log axis from 20 Hz to Nyquist; at 48 kHz the span is ln(24000 / 20), about 7.09.
    const auto logSpan = std::log (nyquist / lowestFrequency);
    const auto xOf = [&] (double f)
    { return (float) area.getX() + (float) (std::log (f / lowestFrequency) / logSpan) * (float) area.getWidth(); };
    const auto yOf = [&] (double db)
    { return (float) area.getY() + (float) (juce::jlimit (spectrumFloorDb, 0.0, db) / spectrumFloorDb) * (float) area.getHeight(); };

    g.setFont (13.0f);
    for (double db = 0.0; db >= spectrumFloorDb; db -= 20.0)
    {
        g.setColour (gridColour);
        g.drawHorizontalLine ((int) yOf (db), (float) area.getX(), (float) area.getRight());
        g.setColour (textColour);
        g.drawText (juce::String ((int) db) + " dB", area.getX() - 66, (int) yOf (db) - 8, 60, 16,
                    juce::Justification::centredRight);
    }

    for (const auto f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        // The list rises, so stopping at the first one past Nyquist skips the rest; at 44.1 kHz
        // the 20 kHz line is still drawn.
        if (f > nyquist)
            break;

        const auto x = (int) xOf (f);
        g.setColour (gridColour);
        g.drawVerticalLine (x, (float) area.getY(), (float) area.getBottom());
        g.setColour (textColour);
        g.drawText (frequencyLabel (f) + " Hz", x - 40, area.getBottom() + 2, 80, 16, juce::Justification::centredTop);
    }

    const auto drawOne = [&] (const std::vector<double>& spectrum, juce::Colour colour)
    {
        const auto binWidth = sampleRate / fftSize;
        juce::Path path;

        // One point per pixel column: the loudest bin in it, or the nearest one below it.
        for (int column = 0; column <= area.getWidth(); ++column)
        {
            const auto f0 = lowestFrequency * std::exp (logSpan * column / area.getWidth());
            const auto f1 = lowestFrequency * std::exp (logSpan * (column + 1) / area.getWidth());
            // At low frequencies a column is narrower than a bin. At 48 kHz column 0 covers 20 to
            // about 20.11 Hz, both floor to bin 3, so last equals first and the bin at or below f0
            // is used.
            auto first = (size_t) std::floor (f0 / binWidth);
            const auto last = juce::jmax (first, (size_t) std::floor (f1 / binWidth));
            auto db = spectrumFloorDb;

            // The size check matters at the right edge, where f1 passes Nyquist and last would run
            // past the final bin.
            for (; first <= last && first < spectrum.size(); ++first)
                db = juce::jmax (db, spectrum[first]);

            const auto point = juce::Point<float> ((float) (area.getX() + column), yOf (db));
            // The loop includes column == width so the line reaches the panel's right edge.
            column == 0 ? path.startNewSubPath (point) : path.lineTo (point);
        }

        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (1.6f));
    };

    drawOne (input, inputColour);
    drawOne (output, outputColour);

    // Legend.
    g.setFont (14.0f);
    const auto legendX = area.getRight() - 190;
    g.setColour (inputColour);
    g.fillRect (legendX, area.getY() + 12, 18, 4);
    g.setColour (outputColour);
    g.fillRect (legendX, area.getY() + 32, 18, 4);
    g.setColour (textColour);
    g.drawText ("input", legendX + 26, area.getY() + 5, 150, 18, juce::Justification::centredLeft);
    g.drawText ("output", legendX + 26, area.getY() + 25, 150, 18, juce::Justification::centredLeft);
}
} // namespace

SpectrumAverage::SpectrumAverage (int size)
    : fftSize (size), window ((size_t) size), pending ((size_t) size, 0.0f), frame ((size_t) size),
      power ((size_t) size / 2 + 1, 0.0)
{
    jassert (juce::isPowerOfTwo (fftSize));

    for (int i = 0; i < fftSize; ++i)
    {
        // Periodic Hann (divides by fftSize, not fftSize - 1); its sum is fftSize / 2, 4096 for
        // 8192 points.
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / fftSize);
        windowSum += window[(size_t) i];
    }
}

void SpectrumAverage::add (const juce::AudioBuffer<float>& block, int numFrames)
{
    const auto numChannels = block.getNumChannels();
    const auto hop = fftSize / 2;

    for (int index = 0; index < numFrames; ++index)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            sum += block.getSample (ch, index);
        // Mid is the channel mean; jmax keeps a block with no channels from dividing by zero.
        pending[(size_t) pendingCount++] = sum / (float) juce::jmax (1, numChannels);

        // Frames overlap by half: a full frame is analysed and its second half starts the next.
        if (pendingCount == fftSize)
        {
            addFrame();
            // The second half moves to the front, so pendingCount becomes hop and the next frame
            // needs hop new samples.
            std::copy (pending.begin() + hop, pending.end(), pending.begin());
            pendingCount = fftSize - hop;
        }
    }
}

void SpectrumAverage::addFrame()
{
    for (int i = 0; i < fftSize; ++i)
        frame[(size_t) i] = { (double) pending[(size_t) i] * window[(size_t) i], 0.0 };

    fft (frame);

    // Only bins 0 .. fftSize / 2 are kept; for real input the upper half mirrors them.
    for (size_t k = 0; k < power.size(); ++k)
        power[k] += std::norm (frame[k]);

    ++frames;
}

std::vector<double> SpectrumAverage::finishDb()
{
    if (frames == 0)
    {
        // Only when no full frame arrived: the partial frame is zero-padded and analysed once, so
        // frames is never zero below.
        std::fill (pending.begin() + pendingCount, pending.end(), 0.0f);
        addFrame();
    }

    // A full-scale sine's peak bin is windowSum / 2 in magnitude: that reads 0 dB.
    const auto reference = windowSum * 0.5;
    std::vector<double> db (power.size());

    for (size_t k = 0; k < power.size(); ++k)
    {
        // Square root of the mean power over frames, scaled so a full-scale sine's peak bin gives
        // 1 (0 dB); with 8192 points the reference is 2048.
        const auto magnitude = std::sqrt (power[k] / frames) / reference;
        // Zero or very quiet bins become -140 dB rather than minus infinity.
        db[k] = magnitude > 0.0 ? juce::jmax (spectrumFloorDb - 20.0, 20.0 * std::log10 (magnitude)) : spectrumFloorDb - 20.0;
    }

    return db;
}

std::vector<double> averageSpectrumDb (const juce::AudioBuffer<float>& audio, int windowSize)
{
    SpectrumAverage average (windowSize);
    average.add (audio, audio.getNumSamples());
    return average.finishDb();
}

WaveformColumns::WaveformColumns (int columnCount, double perColumn, juce::int64 frames)
    : numColumns (columnCount), samplesPerColumn (perColumn), totalFrames (frames)
{
    columns.reserve ((size_t) numColumns);
}

juce::int64 WaveformColumns::beginOf (int column) const
{
    // Truncated: with 37.2 samples per column, column 1 begins at 37 and ends at 75.
    return (juce::int64) (column * samplesPerColumn);
}

juce::int64 WaveformColumns::endOf (int column) const
{
    // Each column reaches one sample into the next, so that no peak falls between two.
    return juce::jmin (totalFrames, (juce::int64) ((column + 1) * samplesPerColumn) + 1);
}

void WaveformColumns::add (const juce::AudioBuffer<float>& block, int numFrames)
{
    // Once every column is built, later audio is ignored.
    if ((int) columns.size() >= numColumns)
        return;

    held.resize ((size_t) block.getNumChannels());

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        held[(size_t) ch].insert (held[(size_t) ch].end(), block.getReadPointer (ch), block.getReadPointer (ch) + numFrames);

    received += numFrames;
    completeColumns();
}

void WaveformColumns::completeColumns()
{
    while ((int) columns.size() < numColumns)
    {
        const auto column = (int) columns.size();
        const auto begin = beginOf (column);
        const auto end = endOf (column);

        // begin reaches end only when begin passes totalFrames, since end is clamped to it. The
        // shorter of input and output stops here, and shrinking numColumns leaves getColumns
        // holding only columns with samples.
        if (begin >= end)
        {
            numColumns = column; // the signal ends before the picture does
            break;
        }

        // Not all of this column's samples have arrived; the next add resumes here.
        if (received < end)
            break;

        Column c;
        double sumOfSquares = 0.0;

        for (const auto& samples : held)
            for (auto i = begin; i < end; ++i)
            {
                // heldStart never passes this column's begin, so the index stays within held.
                const auto v = samples[(size_t) (i - heldStart)];
                c.low = juce::jmin (c.low, v);
                c.high = juce::jmax (c.high, v);
                sumOfSquares += (double) v * v;
            }

        // RMS over every sample of every channel in the column, shared sample included.
        c.rms = (float) std::sqrt (sumOfSquares / (double) ((end - begin) * (juce::int64) held.size()));
        columns.push_back (c);

        // Keeps from the next column's begin, not this one's end, because columns share one
        // sample.
        const auto keepFrom = juce::jmin (beginOf (column + 1), received);

        if (keepFrom > heldStart)
        {
            for (auto& samples : held)
                samples.erase (samples.begin(), samples.begin() + (std::ptrdiff_t) (keepFrom - heldStart));
            heldStart = keepFrom;
        }
    }
}

RenderPlot::RenderPlot (juce::int64 inputFrames, juce::int64 outputFrames, double rate)
    : sampleRate (rate),
      totalSeconds (juce::jmax (1.0 / rate, (double) juce::jmax (inputFrames, outputFrames) / rate)),
      inputColumns (panelWidth, totalSeconds * rate / panelWidth, inputFrames),
      outputColumns (panelWidth, totalSeconds * rate / panelWidth, outputFrames),
      inputSpectrum (fftSize),
      outputSpectrum (fftSize)
{
}

void RenderPlot::addInput (const juce::AudioBuffer<float>& block, int numFrames)
{
    // Only numFrames of the block count as input; addOutput takes the whole block.
    inputColumns.add (block, numFrames);
    inputSpectrum.add (block, numFrames);
}

void RenderPlot::addOutput (const juce::AudioBuffer<float>& block)
{
    outputColumns.add (block, block.getNumSamples());
    outputSpectrum.add (block, block.getNumSamples());
}

juce::Image RenderPlot::draw (const juce::String& title)
{
    juce::Image image (juce::Image::RGB, imageWidth, imageHeight, true);
    juce::Graphics g (image);
    g.fillAll (background);

    g.setColour (textColour);
    g.setFont (20.0f);
    g.drawText (title, leftMargin, 8, imageWidth - leftMargin - rightMargin, 28, juce::Justification::centredLeft);

    // Panels leave 24 pixels above for headings and room below for axis labels within the
    // 1000-pixel height.
    const juce::Rectangle<int> inputArea (leftMargin, 74, panelWidth, 230);
    const juce::Rectangle<int> outputArea (leftMargin, 360, panelWidth, 230);
    const juce::Rectangle<int> spectrumArea (leftMargin, 650, panelWidth, 300);

    drawPanelFrame (g, inputArea, "Input waveform (min/max, RMS inside)");
    drawTimeAxis (g, inputArea, totalSeconds);
    drawWaveform (g, inputArea, inputColumns.getColumns(), inputColour);

    drawPanelFrame (g, outputArea, "Output waveform, both channels");
    drawTimeAxis (g, outputArea, totalSeconds);
    drawWaveform (g, outputArea, outputColumns.getColumns(), outputColour);

    drawPanelFrame (g, spectrumArea, "Average spectrum (Hann, 8192 points; 0 dB = full-scale sine)");
    // finishDb runs here, which is why draw must wait until every frame has been added.
    drawSpectra (g, spectrumArea, inputSpectrum.finishDb(), outputSpectrum.finishDb(), sampleRate);

    return image;
}

void RenderPlot::write (const juce::File& target, const juce::String& title)
{
    juce::MemoryOutputStream png;

    {
        // Renders in parallel draw one picture at a time: the framework's font caches are
        // shared between threads.
        static std::mutex drawing;
        const std::lock_guard<std::mutex> lock (drawing);
        const auto image = draw (title);
        juce::PNGImageFormat format;

        // An encoding failure throws before anything is written to the target.
        if (! format.writeImageToStream (image, png))
            throw fileError ("cannot encode the plot: " + target.getFullPathName());
    }

    // Writing happens after the lock is released, so only drawing and encoding wait for each
    // other.
    writeFileAtomically (target, png.getData(), png.getDataSize());
}
