#include "Summary.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace
{
double toDb (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}

juce::String dbText (double db)
{
    return std::isfinite (db) ? juce::String (db, 1) : juce::String ("-inf");
}
} // namespace

Levels measureLevels (const juce::AudioBuffer<float>& audio)
{
    double peak = 0.0, sumOfSquares = 0.0;
    const auto count = (double) audio.getNumSamples() * audio.getNumChannels();

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* samples = audio.getReadPointer (ch);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto x = (double) samples[i];
            peak = std::max (peak, std::abs (x));
            sumOfSquares += x * x;
        }
    }

    Levels levels;
    levels.peakDb = toDb (peak);
    levels.rmsDb = toDb (count > 0.0 ? std::sqrt (sumOfSquares / count) : 0.0);
    return levels;
}

juce::String summaryLine (const juce::String& name, const Levels& levels, double seconds, double sampleRate,
                          double realTimeFactor, int clippedSamples)
{
    juce::String line;
    line << name << ": " << juce::String (seconds, 2) << " s at " << juce::String (juce::roundToInt (sampleRate))
         << " Hz, peak " << dbText (levels.peakDb) << " dBFS, RMS " << dbText (levels.rmsDb) << " dBFS, ";

    if (realTimeFactor >= 10.0)
        line << juce::String (juce::roundToInt (realTimeFactor)) << "x real time";
    else
        line << juce::String (realTimeFactor, 1) << "x real time";

    if (clippedSamples > 0)
        line << " (" << clippedSamples << " samples clipped at full scale in 24-bit)";

    return line;
}

bool stderrIsTerminal()
{
    return isatty (STDERR_FILENO) == 1;
}

ProgressBar::ProgressBar (const juce::String& labelText, double audioSeconds, bool allowed)
    : label (labelText), enabled (allowed && audioSeconds >= minSecondsForBar && stderrIsTerminal())
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update (double fraction)
{
    if (! enabled)
        return;

    const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));

    if (percent != lastPercent)
        draw (percent);
}

void ProgressBar::draw (int percent)
{
    constexpr int width = 30;
    const auto filled = percent * width / 100;
    lastPercent = percent;

    juce::String bar;
    bar << "\r" << label << " [" << juce::String::repeatedString ("#", filled)
        << juce::String::repeatedString (" ", width - filled) << "] " << juce::String (percent).paddedLeft (' ', 3)
        << "%";
    std::fputs (bar.toRawUTF8(), stderr);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    if (! enabled || lastPercent < 0)
        return;

    // Wipe the bar so the summary line that follows starts clean.
    std::fputs ("\r\033[K", stderr);
    std::fflush (stderr);
    lastPercent = -1;
}
