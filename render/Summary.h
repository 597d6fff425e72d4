#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Peak and RMS over every sample of every channel, in dBFS (-inf for silence). */
struct Levels
{
    double peakDb = 0.0;
    double rmsDb = 0.0;
};

/** Peak and RMS built as the audio passes. */
class LevelMeter
{
public:
    void add (const juce::AudioBuffer<float>& block);
    Levels getLevels() const;

private:
    double peak = 0.0;
    std::vector<double> sumOfSquares; // per channel
    juce::int64 frames = 0;
};

Levels measureLevels (const juce::AudioBuffer<float>& audio);

/** What one render produced, for its summary line. */
struct RenderFigures
{
    Levels levels;
    double seconds = 0.0;           // of output, tail included
    double sampleRate = 0.0;
    double realTimeFactor = 0.0;
    juce::int64 inputFrames = 0;
    juce::int64 overFullScale = 0;  // samples beyond full scale
    bool floatFile = true;
};

/** "name: 9.60 s at 48000 Hz, peak -1.2 dBFS, RMS -17.9 dBFS, 180x real time", with a note
    for samples beyond full scale (clipped in 24-bit, kept in float) and for an empty input. */
juce::String summaryLine (const juce::String& name, const RenderFigures& figures);

/** A one-line bar on stderr, redrawn in place; silent when stderr is not a terminal or the
    audio is short, so logs and pipes get only the summary. */
class ProgressBar
{
public:
    ProgressBar (const juce::String& label, double audioSeconds, bool allowed);
    ~ProgressBar();

    void update (double fraction);

    /** Audio shorter than this renders too fast for a bar to mean anything. */
    static constexpr double minSecondsForBar = 5.0;

private:
    void draw (int percent);
    void finish();

    juce::String label;
    bool enabled = false;
    int lastPercent = -1;
};

/** Whether standard error is a terminal. */
bool stderrIsTerminal();
