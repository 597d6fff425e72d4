/*
 * Checks and plans the render jobs, then renders each one: planJobs turns the options into jobs,
 * one per input or a single demo job. Before anything is written it rejects outputs that would
 * replace an input or each other, and checks the output folders and the free space. runJob opens
 * the job's input: the file, the file resampled to the asked rate, or the synthesised demo.
 * processInHostBlocks then feeds that input in host-sized blocks through a freshly configured
 * processor. Handler callbacks write the WAV, meter the levels, fill the optional plot and report
 * progress as each block passes. saveSettingsAsState writes the state block of a processor with
 * the settings applied.
 */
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
// Rate of the demo when no --sample-rate is given; saveSettingsAsState also prepares its processor
// at this rate.
constexpr double demoSampleRate = 48000.0;
// Appended to the input's stem in the output folder, so "song.wav" renders to "song.sarvokfx.wav"
// and the demo to "demo.sarvokfx.wav".
const juce::String outputSuffix (".sarvokfx.wav");

/** Same file, also through links or different spellings of the path. */
bool sameFile (const juce::File& a, const juce::File& b)
{
    // Equal File objects match without touching the disk; otherwise both files must exist, and a
    // filesystem error makes the answer false instead of throwing.
    if (a == b)
        return true;

    // The error_code overload keeps std::filesystem::equivalent from throwing on paths it cannot
    // resolve.
    std::error_code error;
    return a.exists() && b.exists()
        && std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

void checkNotAnInput (const juce::File& target, const juce::String& what, const std::vector<RenderJob>& jobs)
{
    // The demo job has no input file (juce::File()), so it is skipped.
    for (const auto& job : jobs)
        if (job.input != juce::File() && sameFile (target, job.input))
            throw usageError (what + " would overwrite input " + job.name);
}

juce::File plotFileFor (const RenderOptions& options, const juce::String& stem, bool severalJobs)
{
    // An empty --plot means no picture, signalled by juce::File().
    if (options.plotFile.isEmpty())
        return {};

    const auto plot = fileFromArgument (options.plotFile);

    if (! severalJobs)
        return plot;

    // With several jobs, each picture gets its job's stem, e.g. "out.png" with stem "a" becomes
    // "out-a.png" in the same folder.
    return plot.getSiblingFile (plot.getFileNameWithoutExtension() + "-" + stem + plot.getFileExtension());
}

void throwIfStopped (const std::atomic<bool>* stopRequested)
{
    // A null pointer means the run cannot be stopped; a stop is reported as a file error, so it
    // exits with ExitCode::failed.
    if (stopRequested != nullptr && stopRequested->load())
        throw fileError ("interrupted");
}

/** The input as it will be rendered: the file or the demo, at the rate asked for. */
std::unique_ptr<FrameSource> openInput (const RenderJob& job, const RenderOptions& options,
                                        std::vector<float>& demoPhrase, double& sampleRate,
                                        const std::atomic<bool>* stopRequested)
{
    // demoPhrase belongs to the caller because the MemorySource only points into it; the same
    // pointer given twice plays the mono phrase on both channels.
    if (job.input == juce::File())
    {
        sampleRate = options.sampleRate > 0.0 ? options.sampleRate : demoSampleRate;
        demoPhrase = makeDemoPhrase (sampleRate);
        return std::make_unique<MemorySource> (std::vector<const float*> { demoPhrase.data(), demoPhrase.data() },
                                               (juce::int64) demoPhrase.size());
    }

    // The frame count the plan learnt is passed on to the file source.
    auto file = std::make_unique<AudioFileSource> (job.input, job.inputFrames, stopRequested);
    sampleRate = file->getInfo().sampleRate;

    // Resample only when a rate was asked for and the file has another.
    if (options.sampleRate > 0.0 && options.sampleRate != sampleRate)
    {
        // The file's rate is kept before sampleRate is overwritten, so the caller always gets the
        // rate the audio is rendered at.
        const auto fileRate = sampleRate;
        sampleRate = options.sampleRate;
        return std::make_unique<ResampledSource> (std::move (file), fileRate, options.sampleRate);
    }

    return file;
}

/** The frames a job writes: the input at the rate it is rendered at, then the tail. */
juce::int64 outputFramesOf (juce::int64 inputFrames, double inputRate, const RenderOptions& options)
{
    // Mirrors the length rule of ResampledSource: 44100 frames at 44100 Hz rendered at 48000 Hz
    // give 48000 frames, and a 2 s tail adds 96000 more.
    const auto rate = options.sampleRate > 0.0 ? options.sampleRate : inputRate;
    const auto frames = rate == inputRate ? inputFrames : (juce::int64) std::llround ((double) inputFrames * rate / inputRate);
    return frames + (juce::int64) std::llround (options.tailSeconds * rate);
}

/** What was rendered and how, for the top of the picture. */
juce::String plotTitle (const RenderJob& job, const ProcessorSettings& settings, juce::AudioProcessor& processor,
                        double sampleRate, int blockSize)
{
    juce::String title;
    title << "SarvokFX: " << job.name;

    // A negative program means none was chosen, so the title names none.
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
    // Relative paths resolve against the current working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void processInHostBlocks (SarvokFXAudioProcessor& processor, FrameSource& source, juce::int64 tailFrames,
                          double sampleRate, int blockSize, const BlockHandlers& handlers,
                          const std::atomic<bool>* stopRequested)
{
    // The source must be stereo, because the block storage always has two channels.
    jassert (source.getNumChannels() == 2);
    // The same order a host uses: non-realtime mode, then rate and block size, then prepareToPlay.
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    // Allocated once; each block below wraps these pointers, so no block allocates.
    juce::AudioBuffer<float> storage (2, blockSize);
    const auto inputFrames = source.getNumFrames();
    const auto total = inputFrames + tailFrames;

    // Example: 1000 input frames, a 200-frame tail and blocks of 512 give blocks of 512, 512 and
    // 176; the second takes 488 frames from the source, and the third takes none.
    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        throwIfStopped (stopRequested);

        const auto length = (int) juce::jmin ((juce::int64) blockSize, total - start);
        const auto fromSource = (int) juce::jlimit ((juce::int64) 0, (juce::int64) length, inputFrames - start);
        // The host's buffer for this block: exactly its length.
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, length);

        if (fromSource > 0)
            source.readNext (block.getArrayOfWritePointers(), fromSource);

        // Clears what the source did not fill, because storage still holds the previous block's
        // output.
        for (int ch = 0; ch < 2; ++ch)
            block.clear (ch, fromSource, length - fromSource);

        // The input handler sees the block before processBlock overwrites it in place.
        if (handlers.input)
            handlers.input (block, fromSource);

        processor.processBlock (block, midi);

        if (handlers.output)
            handlers.output (block);

        if (handlers.progress)
            handlers.progress ((double) (start + length) / (double) total);
    }

    processor.releaseResources();
}

std::vector<RenderJob> planJobs (const RenderOptions& options, const std::atomic<bool>* stopRequested)
{
    std::vector<RenderJob> jobs;
    const auto outputFolder = fileFromArgument (options.outputDir);
    // With more than one input, the plot files get the input's stem (see plotFileFor).
    const auto severalJobs = options.inputs.size() > 1;

    // Saving a state with nothing to render but the demo writes only the state, unless an
    // output folder or a picture asks for the demo too.
    const auto onlyTheState = options.inputs.isEmpty() && options.saveStateFile.isNotEmpty()
                           && ! options.outputDirGiven && options.plotFile.isEmpty();

    // What the WAV files will take on disk, from the inputs' real lengths.
    juce::int64 bytesNeeded = 0;

    // With no inputs the demo is rendered, unless only a state is being saved.
    if (options.inputs.isEmpty() && ! onlyTheState)
    {
        jobs.push_back ({ "demo", {}, outputFolder.getChildFile ("demo" + outputSuffix),
                          plotFileFor (options, "demo", false), demoPhraseSeconds + options.tailSeconds });
        const auto rate = options.sampleRate > 0.0 ? options.sampleRate : demoSampleRate;
        // The demo's frame count is estimated as the phrase length rounded up, at the render rate;
        // with equal rates, outputFramesOf adds only the tail.
        bytesNeeded += wavFileBytes (outputFramesOf ((juce::int64) std::ceil (demoPhraseSeconds * rate), rate, options),
                                     2, options.format);
    }

    for (const auto& path : options.inputs)
    {
        const auto input = fileFromArgument (path);
        // Reads each input's length and rate up front, so the job's seconds and the disk estimate
        // come from the real files.
        const auto info = probeAudioFile (input, stopRequested);
        const auto stem = input.getFileNameWithoutExtension();
        jobs.push_back ({ path, input, outputFolder.getChildFile (stem + outputSuffix),
                          plotFileFor (options, stem, severalJobs),
                          (double) info.numFrames / info.sampleRate + options.tailSeconds, info.numFrames });
        // The estimate is made for the rendered length at the rendered rate, in two channels.
        bytesNeeded += wavFileBytes (outputFramesOf (info.numFrames, info.sampleRate, options), 2, options.format);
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

    // Each pair is compared once (j < i), and the message names the earlier writer first.
    for (size_t i = 0; i < targets.size(); ++i)
    {
        checkNotAnInput (targets[i].first, targets[i].second, jobs);

        for (size_t j = 0; j < i; ++j)
            if (sameFile (targets[i].first, targets[j].first))
                throw usageError (targets[j].second + " and " + targets[i].second + " would both be written to "
                                  + targets[i].first.getFullPathName());
    }

    // The job list is empty only when just a state is saved, so no output folder is needed then.
    if (! jobs.empty())
    {
        checkOutputFolder (outputFolder);
        checkFreeSpace (outputFolder, bytesNeeded, jobs.size() > 1 ? "the outputs" : "the output");
    }

    // With several jobs the pictures are siblings of the --plot path, so checking its parent
    // folder covers them all.
    if (options.plotFile.isNotEmpty())
    {
        const auto plot = fileFromArgument (options.plotFile);
        checkOutputFolder (plot.getParentDirectory(), "--plot file " + plot.getFullPathName());
    }

    if (options.saveStateFile.isNotEmpty())
    {
        const auto state = fileFromArgument (options.saveStateFile);
        checkOutputFolder (state.getParentDirectory(), "--save-state file " + state.getFullPathName());
    }

    return jobs;
}

JobResult runJob (const RenderJob& job, const RenderOptions& options, const ProcessorSettings& settings,
                  const std::atomic<bool>* stopRequested, const std::function<void (double)>& progress)
{
    double sampleRate = 0.0;
    std::vector<float> demoPhrase;
    // Declared after demoPhrase, so the source that points into it is destroyed first.
    const auto source = openInput (job, options, demoPhrase, sampleRate, stopRequested);
    const auto inputFrames = source->getNumFrames();
    // The tail is counted at the rendered rate, as in outputFramesOf.
    const auto tailFrames = (juce::int64) std::llround (options.tailSeconds * sampleRate);
    const auto totalFrames = inputFrames + tailFrames;

    // Each job gets a fresh processor, so no state carries over from one file to the next.
    SarvokFXAudioProcessor processor;
    applySettings (processor, settings);

    JobResult result;
    result.sampleRate = sampleRate;
    result.seconds = (double) totalFrames / sampleRate;

    // The writer is given the full length, tail included, before any audio arrives.
    WavFileWriter writer (job.output, sampleRate, 2, options.format, totalFrames);
    LevelMeter levels;
    std::unique_ptr<RenderPlot> plot;

    if (job.plot != juce::File())
        plot = std::make_unique<RenderPlot> (inputFrames, totalFrames, sampleRate);

    {
        // A batch shows one progress display of its own instead of a bar per file.
        ProgressBar bar (job.output.getFileName(), result.seconds, ! options.quiet && ! progress);
        // The handlers capture locals by reference, so they live only inside this scope.
        BlockHandlers handlers;

        if (plot != nullptr)
            handlers.input = [&plot] (const juce::AudioBuffer<float>& block, int fromInput) { plot->addInput (block, fromInput); };

        // Every processed block goes, in order, to the WAV, the level meter and the picture.
        handlers.output = [&] (const juce::AudioBuffer<float>& block)
        {
            writer.write (block);
            levels.add (block);

            if (plot != nullptr)
                plot->addOutput (block);
        };

        // Updates this job's bar and forwards the fraction to a batch's own progress display when
        // one is given.
        handlers.progress = [&bar, &progress] (double fraction)
        {
            bar.update (fraction);

            if (progress)
                progress (fraction);
        };

        const auto started = juce::Time::getMillisecondCounterHiRes();
        processInHostBlocks (processor, *source, tailFrames, sampleRate, options.blockSize, handlers, stopRequested);
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        // Rendered seconds per second of wall time: 10 s rendered in 0.5 s gives 20; the floor of
        // a microsecond keeps the division finite.
        result.realTimeFactor = result.seconds / juce::jmax (elapsed, 1.0e-6);
    }

    // Checked again after the last block, so a stop stops the job before the WAV is finished and
    // before the picture is written.
    throwIfStopped (stopRequested);
    // The writer reports whether any sample went over full scale; that goes into the summary.
    const auto overFullScale = writer.finish();

    if (plot != nullptr)
    {
        throwIfStopped (stopRequested);
        // The title is read from the processor the job rendered with.
        plot->write (job.plot, plotTitle (job, settings, processor, sampleRate, options.blockSize));
    }

    RenderFigures figures;
    figures.levels = levels.getLevels();
    figures.seconds = result.seconds;
    figures.sampleRate = sampleRate;
    figures.realTimeFactor = result.realTimeFactor;
    figures.inputFrames = inputFrames;
    figures.overFullScale = overFullScale;
    // Float files go into the summary as a flag of their own, next to the over-full-scale result.
    figures.floatFile = options.format == SampleFormat::float32;
    result.summary = summaryLine (job.output.getFullPathName(), figures);
    return result;
}

void saveSettingsAsState (const ProcessorSettings& settings, const juce::File& target)
{
    // A fresh processor gets the same settings a render would use, so the saved state matches what
    // a render loads.
    SarvokFXAudioProcessor processor;
    applySettings (processor, settings);
    // As a host would: the instance is prepared before its state is saved.
    processor.prepareToPlay (demoSampleRate, 512);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    writeFileAtomically (target, block.getData(), block.getSize());
}
