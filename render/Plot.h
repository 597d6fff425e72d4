#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <complex>
#include <vector>

/** Average power spectrum of a signal (channels summed to mid), in dB relative to a
    full-scale sine, from Hann-windowed frames of fftSize (a power of two) overlapping by
    half, built as the audio passes. Bin k is at k x sampleRate / fftSize Hz; fftSize / 2 + 1
    bins. A signal shorter than one frame is zero-padded into a single frame. */
class SpectrumAverage
{
public:
    explicit SpectrumAverage (int fftSize);

    void add (const juce::AudioBuffer<float>& block, int numFrames);

    /** The average of every frame so far (the first one zero-padded if it never filled). */
    std::vector<double> finishDb();

private:
    void addFrame();

    int fftSize;
    std::vector<double> window;
    double windowSum = 0.0;
    std::vector<float> pending; // mid samples of the frame being filled
    int pendingCount = 0;
    std::vector<std::complex<double>> frame;
    std::vector<double> power;
    int frames = 0;
};

std::vector<double> averageSpectrumDb (const juce::AudioBuffer<float>& audio, int fftSize);

/** Min/max of every pixel column over all channels, with the column's RMS, built as the
    audio passes. Column c covers samples [c x perColumn, (c + 1) x perColumn] of the
    signal's totalFrames; only the samples of the column being built are held. */
class WaveformColumns
{
public:
    struct Column
    {
        float low = 0.0f, high = 0.0f, rms = 0.0f;
    };

    WaveformColumns (int numColumns, double samplesPerColumn, juce::int64 totalFrames);

    void add (const juce::AudioBuffer<float>& block, int numFrames);

    /** Every column with samples in it, left to right. */
    const std::vector<Column>& getColumns() const { return columns; }

private:
    juce::int64 beginOf (int column) const;
    juce::int64 endOf (int column) const;
    void completeColumns();

    int numColumns;
    double samplesPerColumn;
    juce::int64 totalFrames;
    std::vector<Column> columns;
    std::vector<std::vector<float>> held; // per channel, from heldStart on
    juce::int64 heldStart = 0;
    juce::int64 received = 0;
};

/** One picture: the input waveform, the output waveform (same time scale) and both spectra
    on a log-frequency axis. Fed as the audio passes; the image is drawn at the end. */
class RenderPlot
{
public:
    RenderPlot (juce::int64 inputFrames, juce::int64 outputFrames, double sampleRate);

    void addInput (const juce::AudioBuffer<float>& block, int numFrames);
    void addOutput (const juce::AudioBuffer<float>& block);

    /** Once every frame has been added. */
    juce::Image draw (const juce::String& title);

    /** Draws the picture and writes it as PNG (temporary file, then rename). */
    void write (const juce::File& target, const juce::String& title);

private:
    double sampleRate;
    double totalSeconds;
    WaveformColumns inputColumns, outputColumns;
    SpectrumAverage inputSpectrum, outputSpectrum;
};
