#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Average power spectrum of a buffer (channels summed to mid), in dB relative to a
    full-scale sine, from Hann-windowed frames of fftSize (a power of two) overlapping by
    half. Bin k is at k x sampleRate / fftSize Hz; fftSize / 2 + 1 bins. */
std::vector<double> averageSpectrumDb (const juce::AudioBuffer<float>& audio, int fftSize);

/** One picture: the input waveform, the output waveform (same time scale) and both spectra
    on a log-frequency axis. */
juce::Image drawRenderPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                            double sampleRate, const juce::String& title);

/** Draws the picture and writes it as PNG (temporary file, then rename). */
void writeRenderPlot (const juce::File& target, const juce::AudioBuffer<float>& input,
                      const juce::AudioBuffer<float>& output, double sampleRate, const juce::String& title);
