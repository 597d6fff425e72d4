#pragma once

#include "CommandLine.h"
#include "FrameSource.h"
#include "Settings.h"

#include <atomic>
#include <functional>
#include <vector>

/** What a render does with each block on its way through the processor. */
struct BlockHandlers
{
    /** A block as it enters the processor; its first inputFrames frames come from the
        source, the rest is the tail's silence. */
    std::function<void (const juce::AudioBuffer<float>& block, int inputFrames)> input;
    std::function<void (const juce::AudioBuffer<float>& block)> output;
    std::function<void (double fraction)> progress;
};

/** Runs a source, then tailFrames of silence, through a processor the way a host does: it
    announces one block size and the rate, prepares, then hands over consecutive blocks of
    that size (the last one may be shorter), one block of memory at a time whatever the
    length. Set stopRequested to end early; that throws a RenderError. */
void processInHostBlocks (SarvokFXAudioProcessor& processor, FrameSource& source, juce::int64 tailFrames,
                          double sampleRate, int blockSize, const BlockHandlers& handlers,
                          const std::atomic<bool>* stopRequested = nullptr);

/** One input (or the demo) and where its results go. */
struct RenderJob
{
    juce::String name;    // as shown in messages: the input as typed, or "demo"
    juce::File input;     // juce::File() for the built-in demo
    juce::File output;
    juce::File plot;      // juce::File() for no picture
    double seconds = 0.0; // audio it will render, tail included (for a batch's progress)
    juce::int64 inputFrames = -1; // the input's real length, once the plan has learnt it
};

/** Checks every input and output before anything is rendered: inputs exist and decode,
    outputs land in a usable folder with room for them, and no output would replace an
    input or another output. Throws a RenderError; "interrupted" once stopRequested is set. */
std::vector<RenderJob> planJobs (const RenderOptions& options, const std::atomic<bool>* stopRequested = nullptr);

struct JobResult
{
    double seconds = 0.0;        // rendered length, tail included
    double sampleRate = 0.0;
    double realTimeFactor = 0.0; // rendered seconds per second of processing
    juce::String summary;
};

/** Reads (or synthesises) the input, renders it through a fresh, configured processor
    and writes the WAV and, if asked, the picture, all as the audio streams past. */
JobResult runJob (const RenderJob& job, const RenderOptions& options, const ProcessorSettings& settings,
                  const std::atomic<bool>* stopRequested = nullptr,
                  const std::function<void (double fraction)>& progress = {});

/** Writes the state block a processor holds once the settings are applied. */
void saveSettingsAsState (const ProcessorSettings& settings, const juce::File& target);

/** A file given on the command line, relative to the current folder. */
juce::File fileFromArgument (const juce::String& path);
