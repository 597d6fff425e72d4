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

void LevelMeter::add (const juce::AudioBuffer<float>& block)
{
    sumOfSquares.resize ((size_t) juce::jmax ((int) sumOfSquares.size(), block.getNumChannels()), 0.0);

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* samples = block.getReadPointer (ch);
        auto& sum = sumOfSquares[(size_t) ch];

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto x = (double) samples[i];
            peak = std::max (peak, std::abs (x));
            sum += x * x;
        }
    }

    frames += block.getNumSamples();
}

Levels LevelMeter::getLevels() const
{
    double total = 0.0;
    for (const auto sum : sumOfSquares)
        total += sum;

    const auto count = (double) frames * (double) sumOfSquares.size();
    Levels levels;
    levels.peakDb = toDb (peak);
    levels.rmsDb = toDb (count > 0.0 ? std::sqrt (total / count) : 0.0);
    return levels;
}

Levels measureLevels (const juce::AudioBuffer<float>& audio)
{
    LevelMeter meter;
    meter.add (audio);
    return meter.getLevels();
}

juce::String summaryLine (const juce::String& name, const Levels& levels, double seconds, double sampleRate,
                          double realTimeFactor, juce::int64 clippedSamples)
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
