/*
 * Measures rendered audio and reports on it. LevelMeter keeps one running peak across all channels
 * and a sum of squares per channel, block by block; getLevels turns these into dBFS. summaryLine
 * formats those levels together with the duration, speed, clipping count and empty-input notes
 * into one line. ProgressBar decides once, at construction, whether it may draw. It then redraws a
 * 30-cell bar on stderr only when the whole percentage changes, and wipes it in its destructor so
 * the summary line that follows prints cleanly.
 */
#include "Summary.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace
{
// Silence (zero) maps straight to -inf instead of going through log10; for example 0.5 gives
// 20·log10(0.5) ≈ -6.02 dB.
double toDb (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}

// One decimal for finite values (-6.0206 gives "-6.0"); an infinite level prints as "-inf".
juce::String dbText (double db)
{
    return std::isfinite (db) ? juce::String (db, 1) : juce::String ("-inf");
}
} // namespace

void LevelMeter::add (const juce::AudioBuffer<float>& block)
{
    // The per-channel sums grow to the widest block seen and never shrink; new channels start at
    // 0.
    sumOfSquares.resize ((size_t) juce::jmax ((int) sumOfSquares.size(), block.getNumChannels()), 0.0);

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* samples = block.getReadPointer (ch);
        auto& sum = sumOfSquares[(size_t) ch];

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto x = (double) samples[i];
            // The peak is the largest magnitude over every channel together, not per channel.
            peak = std::max (peak, std::abs (x));
            sum += x * x;
        }
    }

    // Counts frames once per block, not once per channel; getLevels multiplies by the channel
    // count.
    frames += block.getNumSamples();
}

Levels LevelMeter::getLevels() const
{
    double total = 0.0;
    for (const auto sum : sumOfSquares)
        total += sum;

    // Mean square over frames × channels: 100 stereo frames all at 0.5 give a total of 50 over a
    // count of 200, so RMS 0.5, about -6.0 dB.
    const auto count = (double) frames * (double) sumOfSquares.size();
    Levels levels;
    levels.peakDb = toDb (peak);
    // With nothing added the count is 0, the RMS falls to 0, and the level comes out as -inf.
    levels.rmsDb = toDb (count > 0.0 ? std::sqrt (total / count) : 0.0);
    return levels;
}

Levels measureLevels (const juce::AudioBuffer<float>& audio)
{
    LevelMeter meter;
    meter.add (audio);
    return meter.getLevels();
}

juce::String summaryLine (const juce::String& name, const RenderFigures& figures)
{
    juce::String line;
    line << name << ": ";

    // No input and no output seconds means nothing was rendered, so the line skips levels and
    // speed.
    if (figures.inputFrames == 0 && figures.seconds <= 0.0)
        return line << "the input is empty: nothing to render (an empty "
                    << juce::String (juce::roundToInt (figures.sampleRate)) << " Hz file was written)";

    line << juce::String (figures.seconds, 2) << " s at " << juce::String (juce::roundToInt (figures.sampleRate))
         << " Hz, peak " << dbText (figures.levels.peakDb) << " dBFS, RMS " << dbText (figures.levels.rmsDb) << " dBFS, ";

    // Factors of 10 and above are rounded to whole numbers ("180x"); smaller ones keep one decimal
    // ("2.5x").
    if (figures.realTimeFactor >= 10.0)
        line << juce::String (juce::roundToInt (figures.realTimeFactor)) << "x real time";
    else
        line << juce::String (figures.realTimeFactor, 1) << "x real time";

    // The wording depends on the output format: float keeps such samples, 24-bit clips them.
    if (figures.overFullScale > 0 && figures.floatFile)
        line << " (" << figures.overFullScale << " samples above full scale, kept in the float file; "
             << "a 24-bit file would clip them)";
    else if (figures.overFullScale > 0)
        line << " (" << figures.overFullScale << " samples clipped at full scale in 24-bit)";

    // Empty input that still has output seconds means only the effect tail was rendered.
    if (figures.inputFrames == 0)
        line << " (the input is empty: only the tail was rendered)";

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

    // Truncates and clamps: 0.999 gives 99, negative values give 0, and anything above 1 gives
    // 100.
    const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));

    if (percent != lastPercent)
        draw (percent);
}

void ProgressBar::draw (int percent)
{
    constexpr int width = 30;
    // For example, 50 % fills 15 of the 30 cells.
    const auto filled = percent * width / 100;
    lastPercent = percent;

    juce::String bar;
    // The leading carriage return overwrites the previous bar, and the padded percentage keeps the
    // line the same width.
    bar << "\r" << label << " [" << juce::String::repeatedString ("#", filled)
        << juce::String::repeatedString (" ", width - filled) << "] " << juce::String (percent).paddedLeft (' ', 3)
        << "%";
    std::fputs (bar.toRawUTF8(), stderr);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    // If nothing was ever drawn there is nothing to wipe; resetting lastPercent makes a second
    // call do nothing.
    if (! enabled || lastPercent < 0)
        return;

    // Wipe the bar so the summary line that follows starts clean.
    std::fputs ("\r\033[K", stderr);
    std::fflush (stderr);
    lastPercent = -1;
}
