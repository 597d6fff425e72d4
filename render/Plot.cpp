#include "Plot.h"
#include "AudioFiles.h"
#include "RenderError.h"

#include <complex>

namespace
{
constexpr int imageWidth = 1400;
constexpr int imageHeight = 1000;
constexpr int leftMargin = 80;
constexpr int rightMargin = 30;
constexpr double spectrumFloorDb = -120.0;
constexpr double lowestFrequency = 20.0;

const juce::Colour background (0xfff7f7f4);
const juce::Colour gridColour (0xffd8d8d0);
const juce::Colour textColour (0xff303030);
const juce::Colour inputColour (0xff2f6fb0);
const juce::Colour outputColour (0xffd2691e);

/** In-place iterative radix-2 FFT. */
void fft (std::vector<std::complex<double>>& data)
{
    const auto n = data.size();

    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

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
                w *= step;
            }
        }
    }
}

float mid (const juce::AudioBuffer<float>& audio, int index)
{
    float sum = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        sum += audio.getSample (ch, index);
    return sum / (float) juce::jmax (1, audio.getNumChannels());
}

juce::String secondsLabel (double t)
{
    return juce::String (t, t == std::floor (t) ? 0 : 1) + " s";
}

juce::String frequencyLabel (double f)
{
    return f >= 1000.0 ? juce::String (f / 1000.0, 0) + "k" : juce::String ((int) f);
}

/** A "nice" spacing for about maxTicks ticks over span. */
double tickStep (double span, int maxTicks)
{
    for (const auto step : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 120.0, 300.0, 600.0 })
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
    g.drawText (heading, area.getX(), area.getY() - 24, area.getWidth(), 22, juce::Justification::bottomLeft);
}

void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> area, double totalSeconds)
{
    const auto step = tickStep (totalSeconds, 12);
    g.setFont (13.0f);

    for (double t = 0.0; t <= totalSeconds + 1.0e-9; t += step)
    {
        const auto x = area.getX() + (int) std::lround (t / totalSeconds * area.getWidth());
        g.setColour (gridColour);
        g.drawVerticalLine (x, (float) area.getY(), (float) area.getBottom());
        g.setColour (textColour);
        g.drawText (secondsLabel (t), x - 40, area.getBottom() + 2, 80, 16, juce::Justification::centredTop);
    }
}

/** Min/max of every pixel column over all channels, with the column's RMS inside it. */
void drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, const juce::AudioBuffer<float>& audio,
                   double totalSeconds, double sampleRate, juce::Colour colour)
{
    const auto centre = (float) area.getCentreY();
    const auto halfHeight = (float) area.getHeight() * 0.5f;
    const auto toY = [&] (float v) { return centre - juce::jlimit (-1.0f, 1.0f, v) * halfHeight; };

    g.setColour (gridColour);
    for (const auto level : { -0.5f, 0.0f, 0.5f })
        g.drawHorizontalLine ((int) toY (level), (float) area.getX(), (float) area.getRight());

    g.setColour (textColour);
    g.setFont (13.0f);
    for (const auto level : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        g.drawText (juce::String (level, 1), area.getX() - 46, (int) toY (level) - 8, 40, 16,
                    juce::Justification::centredRight);

    const auto samplesPerColumn = totalSeconds * sampleRate / area.getWidth();

    for (int column = 0; column < area.getWidth(); ++column)
    {
        const auto begin = (int) (column * samplesPerColumn);
        const auto end = juce::jmin (audio.getNumSamples(), (int) ((column + 1) * samplesPerColumn) + 1);

        if (begin >= end)
            break;

        float low = 0.0f, high = 0.0f;
        double sumOfSquares = 0.0;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = begin; i < end; ++i)
            {
                const auto v = audio.getSample (ch, i);
                low = juce::jmin (low, v);
                high = juce::jmax (high, v);
                sumOfSquares += (double) v * v;
            }

        const auto rms = (float) std::sqrt (sumOfSquares / ((end - begin) * audio.getNumChannels()));
        const auto x = area.getX() + column;
        g.setColour (colour.withAlpha (0.45f));
        g.drawVerticalLine (x, toY (high), toY (low) + 1.0f);
        g.setColour (colour);
        g.drawVerticalLine (x, toY (rms), toY (-rms) + 1.0f);
    }
}

void drawSpectra (juce::Graphics& g, juce::Rectangle<int> area, const juce::AudioBuffer<float>& input,
                  const juce::AudioBuffer<float>& output, double sampleRate)
{
    constexpr int fftSize = 8192;
    const auto nyquist = sampleRate * 0.5;
    const auto logSpan = std::log (nyquist / lowestFrequency);
    const auto xOf = [&] (double f) { return area.getX() + (float) (std::log (f / lowestFrequency) / logSpan) * area.getWidth(); };
    const auto yOf = [&] (double db)
    { return area.getY() + (float) (juce::jlimit (spectrumFloorDb, 0.0, db) / spectrumFloorDb) * area.getHeight(); };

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
        if (f > nyquist)
            break;

        const auto x = (int) xOf (f);
        g.setColour (gridColour);
        g.drawVerticalLine (x, (float) area.getY(), (float) area.getBottom());
        g.setColour (textColour);
        g.drawText (frequencyLabel (f) + " Hz", x - 40, area.getBottom() + 2, 80, 16, juce::Justification::centredTop);
    }

    const auto drawOne = [&] (const juce::AudioBuffer<float>& audio, juce::Colour colour)
    {
        const auto spectrum = averageSpectrumDb (audio, fftSize);
        const auto binWidth = sampleRate / fftSize;
        juce::Path path;

        // One point per pixel column: the loudest bin in it, or the nearest one below it.
        for (int column = 0; column <= area.getWidth(); ++column)
        {
            const auto f0 = lowestFrequency * std::exp (logSpan * column / area.getWidth());
            const auto f1 = lowestFrequency * std::exp (logSpan * (column + 1) / area.getWidth());
            auto first = (size_t) std::floor (f0 / binWidth);
            const auto last = juce::jmax (first, (size_t) std::floor (f1 / binWidth));
            auto db = spectrumFloorDb;

            for (; first <= last && first < spectrum.size(); ++first)
                db = juce::jmax (db, spectrum[first]);

            const auto point = juce::Point<float> ((float) (area.getX() + column), yOf (db));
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

std::vector<double> averageSpectrumDb (const juce::AudioBuffer<float>& audio, int fftSize)
{
    jassert (juce::isPowerOfTwo (fftSize));
    const auto numBins = (size_t) fftSize / 2 + 1;
    std::vector<double> power (numBins, 0.0);
    std::vector<double> window ((size_t) fftSize);
    double windowSum = 0.0;

    for (int i = 0; i < fftSize; ++i)
    {
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / fftSize);
        windowSum += window[(size_t) i];
    }

    std::vector<std::complex<double>> frame ((size_t) fftSize);
    const auto hop = fftSize / 2;
    int frames = 0;

    // A signal shorter than one frame is zero-padded into a single frame.
    for (int start = 0; frames == 0 || start + fftSize <= audio.getNumSamples(); start += hop)
    {
        for (int i = 0; i < fftSize; ++i)
        {
            const auto index = start + i;
            const auto v = index < audio.getNumSamples() ? (double) mid (audio, index) : 0.0;
            frame[(size_t) i] = { v * window[(size_t) i], 0.0 };
        }

        fft (frame);

        for (size_t k = 0; k < numBins; ++k)
            power[k] += std::norm (frame[k]);

        ++frames;
    }

    // A full-scale sine's peak bin is windowSum / 2 in magnitude: that reads 0 dB.
    const auto reference = windowSum * 0.5;
    std::vector<double> db (numBins);

    for (size_t k = 0; k < numBins; ++k)
    {
        const auto magnitude = std::sqrt (power[k] / frames) / reference;
        db[k] = magnitude > 0.0 ? juce::jmax (spectrumFloorDb - 20.0, 20.0 * std::log10 (magnitude)) : spectrumFloorDb - 20.0;
    }

    return db;
}

juce::Image drawRenderPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                            double sampleRate, const juce::String& title)
{
    juce::Image image (juce::Image::RGB, imageWidth, imageHeight, true);
    juce::Graphics g (image);
    g.fillAll (background);

    g.setColour (textColour);
    g.setFont (20.0f);
    g.drawText (title, leftMargin, 8, imageWidth - leftMargin - rightMargin, 28, juce::Justification::centredLeft);

    const auto panelWidth = imageWidth - leftMargin - rightMargin;
    const juce::Rectangle<int> inputArea (leftMargin, 74, panelWidth, 230);
    const juce::Rectangle<int> outputArea (leftMargin, 360, panelWidth, 230);
    const juce::Rectangle<int> spectrumArea (leftMargin, 650, panelWidth, 300);

    const auto totalSeconds = juce::jmax (1.0 / sampleRate, juce::jmax (input.getNumSamples(), output.getNumSamples()) / sampleRate);

    drawPanelFrame (g, inputArea, "Input waveform (min/max, RMS inside)");
    drawTimeAxis (g, inputArea, totalSeconds);
    drawWaveform (g, inputArea, input, totalSeconds, sampleRate, inputColour);

    drawPanelFrame (g, outputArea, "Output waveform, both channels");
    drawTimeAxis (g, outputArea, totalSeconds);
    drawWaveform (g, outputArea, output, totalSeconds, sampleRate, outputColour);

    drawPanelFrame (g, spectrumArea, "Average spectrum (Hann, 8192 points; 0 dB = full-scale sine)");
    drawSpectra (g, spectrumArea, input, output, sampleRate);

    return image;
}

void writeRenderPlot (const juce::File& target, const juce::AudioBuffer<float>& input,
                      const juce::AudioBuffer<float>& output, double sampleRate, const juce::String& title)
{
    const auto image = drawRenderPlot (input, output, sampleRate, title);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;

    if (! format.writeImageToStream (image, png))
        throw fileError ("cannot encode the plot: " + target.getFullPathName());

    writeFileAtomically (target, png.getData(), png.getDataSize());
}
