#pragma once

#include <juce_core/juce_core.h>

#include <vector>

enum class SampleFormat
{
    int24,
    float32
};

/** One --set ID=VALUE, as typed; checked against the processor's parameters later. */
struct ParameterOverride
{
    juce::String id;
    juce::String value;
};

/** Everything the command line asked for, before any of it is checked against the
    processor or the file system. */
struct RenderOptions
{
    juce::StringArray inputs;                // empty: render the built-in demo signal
    juce::String program;                    // number or name; empty: none given
    juce::String stateFile;
    juce::String saveStateFile;
    std::vector<ParameterOverride> overrides;
    int blockSize = 512;
    int jobs = 0;                            // inputs rendered at once; 0: one per core
    double sampleRate = 0.0;                 // 0: each input's own rate (the demo's is 48 kHz)
    double tailSeconds = 0.0;
    SampleFormat format = SampleFormat::float32;
    juce::String outputDir = ".";
    bool outputDirGiven = false;
    juce::String plotFile;
    bool quiet = false;
    bool showHelp = false;
    bool listPrograms = false;
    bool listParams = false;
};

/** Reads the arguments (without the program name). Throws a usage RenderError for an
    unknown option, a missing value or a number that is not a number or out of range. */
RenderOptions parseCommandLine (const juce::StringArray& args);

juce::String helpText();
