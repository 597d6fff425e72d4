#include "Render.h"
#include "AudioFiles.h"
#include "DemoSignal.h"
#include "Plot.h"
#include "RenderError.h"
#include "Resample.h"
#include "Summary.h"

#include <filesystem>

namespace
{
constexpr double demoSampleRate = 48000.0;
const juce::String outputSuffix (".sarvokfx.wav");

/** Same file, also through links or different spellings of the path. */
bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    std::error_code error;
    return a.exists() && b.exists()
        && std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

void checkNotAnInput (const juce::File& target, const juce::String& what, const std::vector<RenderJob>& jobs)
{
    for (const auto& job : jobs)
        if (job.input != juce::File() && sameFile (target, job.input))
            throw usageError (what + " would overwrite input " + job.name);
}

juce::File plotFileFor (const RenderOptions& options, const juce::String& stem, bool severalJobs)
{
    if (options.plotFile.isEmpty())
        return {};

    const auto plot = fileFromArgument (options.plotFile);

    if (! severalJobs)
        return plot;

    return plot.getSiblingFile (plot.getFileNameWithoutExtension() + "-" + stem + plot.getFileExtension());
}

void throwIfStopped (const std::atomic<bool>* stopRequested)
{
    if (stopRequested != nullptr && stopRequested->load())
        throw fileError ("interrupted");
}

juce::AudioBuffer<float> loadInput (const RenderJob& job, const RenderOptions& options, double& sampleRate)
{
    if (job.input == juce::File())
    {
        sampleRate = options.sampleRate > 0.0 ? options.sampleRate : demoSampleRate;
        const auto phrase = makeDemoPhrase (sampleRate);
        juce::AudioBuffer<float> audio (2, (int) phrase.size());

        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom (ch, 0, phrase.data(), (int) phrase.size());

        return audio;
    }

    AudioFileInfo info;
    auto audio = readAudioFileAsStereo (job.input, info);
    sampleRate = info.sampleRate;

    // Resample only when a rate was asked for and the file has another.
    if (options.sampleRate > 0.0 && options.sampleRate != info.sampleRate)
    {
        const auto left = resample (audio.getReadPointer (0), audio.getNumSamples(), info.sampleRate, options.sampleRate);
        const auto right = resample (audio.getReadPointer (1), audio.getNumSamples(), info.sampleRate, options.sampleRate);
        audio.setSize (2, (int) left.size(), false, false, false);
        audio.copyFrom (0, 0, left.data(), (int) left.size());
        audio.copyFrom (1, 0, right.data(), (int) right.size());
        sampleRate = options.sampleRate;
    }

    return audio;
}
/** What was rendered and how, for the top of the picture. */
juce::String plotTitle (const RenderJob& job, const ProcessorSettings& settings, juce::AudioProcessor& processor,
                        double sampleRate, int blockSize)
{
    juce::String title;
    title << "SarvokFX: " << job.name;

    if (settings.program >= 0)
        title << " through program " << settings.program << " \"" << processor.getProgramName (settings.program) << "\"";
    if (! settings.state.isEmpty())
        title << ", saved state";
    if (! settings.overrides.empty())
        title << ", " << (int) settings.overrides.size() << " parameter override(s)";

    title << ", " << juce::roundToInt (sampleRate) << " Hz, blocks of " << blockSize;
    return title;
}
} // namespace

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void processInHostBlocks (SarvokFXAudioProcessor& processor, juce::AudioBuffer<float>& audio, double sampleRate,
                          int blockSize, const std::function<void (double)>& progress,
                          const std::atomic<bool>* stopRequested)
{
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    const auto total = audio.getNumSamples();

    for (int start = 0; start < total; start += blockSize)
    {
        throwIfStopped (stopRequested);

        const auto length = juce::jmin (blockSize, total - start);
        // The host's buffer for this block: the same memory, seen from this block's start.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        processor.processBlock (block, midi);

        if (progress)
            progress ((double) (start + length) / total);
    }

    processor.releaseResources();
}

std::vector<RenderJob> planJobs (const RenderOptions& options)
{
    std::vector<RenderJob> jobs;
    const auto outputFolder = fileFromArgument (options.outputDir);
    const auto severalJobs = options.inputs.size() > 1;

    if (options.inputs.isEmpty())
        jobs.push_back ({ "demo", {}, outputFolder.getChildFile ("demo" + outputSuffix),
                          plotFileFor (options, "demo", false) });

    for (const auto& path : options.inputs)
    {
        const auto input = fileFromArgument (path);
        probeAudioFile (input);
        const auto stem = input.getFileNameWithoutExtension();
        jobs.push_back ({ path, input, outputFolder.getChildFile (stem + outputSuffix),
                          plotFileFor (options, stem, severalJobs) });
    }

    // Every file the run will write, and what writes it: none may be an input, and no two
    // may be the same file.
    std::vector<std::pair<juce::File, juce::String>> targets;

    for (const auto& job : jobs)
    {
        targets.emplace_back (job.output, "the output of " + job.name);

        if (job.plot != juce::File())
            targets.emplace_back (job.plot, "the plot of " + job.name);
    }

    if (options.saveStateFile.isNotEmpty())
        targets.emplace_back (fileFromArgument (options.saveStateFile), "--save-state");

    for (size_t i = 0; i < targets.size(); ++i)
    {
        checkNotAnInput (targets[i].first, targets[i].second, jobs);

        for (size_t j = 0; j < i; ++j)
            if (sameFile (targets[i].first, targets[j].first))
                throw usageError (targets[j].second + " and " + targets[i].second + " would both be written to "
                                  + targets[i].first.getFullPathName());
    }

    checkOutputFolder (outputFolder);

    if (options.plotFile.isNotEmpty())
        checkOutputFolder (fileFromArgument (options.plotFile).getParentDirectory());

    if (options.saveStateFile.isNotEmpty())
        checkOutputFolder (fileFromArgument (options.saveStateFile).getParentDirectory());

    return jobs;
}

JobResult runJob (const RenderJob& job, const RenderOptions& options, const ProcessorSettings& settings,
                  const std::atomic<bool>* stopRequested)
{
    double sampleRate = 0.0;
    const auto input = loadInput (job, options, sampleRate);
    const auto tailSamples = (int) std::llround (options.tailSeconds * sampleRate);

    juce::AudioBuffer<float> audio (2, input.getNumSamples() + tailSamples);
    audio.clear();
    for (int ch = 0; ch < 2; ++ch)
        audio.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());

    SarvokFXAudioProcessor processor;
    applySettings (processor, settings);

    JobResult result;
    result.sampleRate = sampleRate;
    result.seconds = audio.getNumSamples() / sampleRate;

    {
        ProgressBar bar (job.output.getFileName(), result.seconds, ! options.quiet);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        processInHostBlocks (processor, audio, sampleRate, options.blockSize,
                             [&bar] (double fraction) { bar.update (fraction); }, stopRequested);
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        result.realTimeFactor = result.seconds / juce::jmax (elapsed, 1.0e-6);
    }

    throwIfStopped (stopRequested);
    const auto clipped = writeWavFile (job.output, audio, sampleRate, options.format);

    if (job.plot != juce::File())
    {
        throwIfStopped (stopRequested);
        writeRenderPlot (job.plot, input, audio, sampleRate,
                         plotTitle (job, settings, processor, sampleRate, options.blockSize));
    }

    result.summary = summaryLine (job.output.getFullPathName(), measureLevels (audio), result.seconds, sampleRate,
                                  result.realTimeFactor, clipped);
    return result;
}

void saveSettingsAsState (const ProcessorSettings& settings, const juce::File& target)
{
    SarvokFXAudioProcessor processor;
    applySettings (processor, settings);
    // As a host would: the instance is prepared before its state is saved.
    processor.prepareToPlay (demoSampleRate, 512);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    writeFileAtomically (target, block.getData(), block.getSize());
}
