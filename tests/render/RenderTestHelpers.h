/*
 * Helpers for tests that run the sarvokfx-render executable as a child process and check its
 * output against the processor run in-process. A test makes a TempFolder, writes a synthetic input
 * with makeTestSignal and writeAudioFile, then launches the renderer. runRenderer captures stdout
 * and stderr separately, can send a timed signal, and records timing and peak memory;
 * runRendererOnTerminal runs it on a pseudo-terminal instead. The output is decoded with
 * readAudioFile and compared bit for bit, using firstBitDifference, against referenceRender of the
 * same input and settings. The process helpers depend on POSIX calls: posix_spawn, forkpty and
 * wait4.
 */
#pragma once

#include "BitCompare.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so the renderer inherits this process's environment.
extern char** environ;

/** A fresh folder for one test, removed with everything in it afterwards. */
struct TempFolder
{
    // The name joins the process id with a random hex suffix, and getNonexistentChildFile changes
    // it further if that name exists, so concurrent test processes get separate folders.
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("sarvokfx-render-test-" + juce::String (getpid()) + "-"
                                                    + juce::String::toHexString (juce::Random().nextInt()),
                                                "", false))
    {
        folder.createDirectory();
    }

    // Removes the folder and anything the renderer left in it when the TempFolder goes out of
    // scope.
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File operator[] (const juce::String& name) const { return folder.getChildFile (name); }
    std::string path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    juce::File folder;
};

/** Every file and folder under a folder, hidden ones (temporary files) included. */
inline juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    // The walk is recursive and does not follow symlinks. Names are relative to the folder and
    // sorted case-sensitively, so two listings compare equal whatever order the iterator returns
    // them in.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

struct ProcessResult
{
    // Stays -1 if the spawn fails, because the child is then never waited for.
    int exitCode = -1;
    std::string out;
    std::string err;
    long peakMemoryKb = 0; // the renderer's peak resident memory
    double seconds = 0.0;  // wall-clock time it ran
    double secondsAfterSignal = 0.0; // from the signal to the renderer's exit
};

/** Runs sarvokfx-render as a user would, from workingDir, with separate stdout and
    stderr; optionally sends a signal (Ctrl-C's SIGINT unless another is named) after a delay. */
inline ProcessResult runRenderer (const std::vector<std::string>& args, const juce::File& workingDir,
                                  int interruptAfterMs = -1, int signalNumber = SIGINT)
{
    // Streams go to files rather than pipes, so a renderer that writes a lot cannot block while
    // the parent is only waiting.
    const auto outFile = juce::File::createTempFile (".out");
    const auto errFile = juce::File::createTempFile (".err");

    std::vector<std::string> argv { SARVOKFX_RENDER_EXE };
    argv.insert (argv.end(), args.begin(), args.end());
    // cargv points into the strings owned by argv, so argv must stay alive until posix_spawn
    // returns.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back (a.data());
    cargv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // stdin is /dev/null, so a renderer that reads input gets end-of-file instead of waiting on
    // the test's terminal.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    // The child changes directory before exec, so relative paths in args resolve against
    // workingDir.
    posix_spawn_file_actions_addchdir_np (&actions, workingDir.getFullPathName().toRawUTF8());

    pid_t pid = 0;
    ProcessResult result;
    const auto started = std::chrono::steady_clock::now();

    if (posix_spawn (&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), environ) == 0)
    {
        // A negative delay sends no signal. The delay counts from the spawn.
        if (interruptAfterMs >= 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (interruptAfterMs));
            kill (pid, signalNumber);
        }

        // With no signal sent, secondsAfterSignal is just the waiting time, close to seconds.
        const auto signalled = std::chrono::steady_clock::now();
        int status = 0;
        rusage usage {};
        // wait4 reaps the child and fills its resource usage; on Linux ru_maxrss is in kilobytes.
        wait4 (pid, &status, 0, &usage);
        result.secondsAfterSignal = std::chrono::duration<double> (std::chrono::steady_clock::now() - signalled).count();
        // Death by a signal is reported as 128 plus the signal number, as shells do. SIGINT (2)
        // gives 130.
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        result.peakMemoryKb = usage.ru_maxrss;
        result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    }

    // The files are read and deleted even when the spawn failed; the strings are then empty and
    // exitCode is -1.
    posix_spawn_file_actions_destroy (&actions);
    result.out = outFile.loadFileAsString().toStdString();
    result.err = errFile.loadFileAsString().toStdString();
    outFile.deleteFile();
    errFile.deleteFile();
    return result;
}

/** Runs sarvokfx-render on a pseudo-terminal, as from an interactive shell; returns all
    it wrote there (stdout and stderr together) and sets exitCode. */
inline std::string runRendererOnTerminal (const std::vector<std::string>& args, const juce::File& workingDir,
                                          int& exitCode)
{
    // argv is built before the fork, so the child only calls chdir, execv and _exit.
    std::vector<std::string> argv { SARVOKFX_RENDER_EXE };
    argv.insert (argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back (a.data());
    cargv.push_back (nullptr);
    const auto dir = workingDir.getFullPathName().toStdString();

    int master = -1;
    // The child's stdin, stdout and stderr become the terminal's slave side, so the renderer sees
    // an interactive terminal. If forkpty fails, the function returns empty text and leaves
    // exitCode unchanged.
    const auto pid = forkpty (&master, nullptr, nullptr, nullptr);

    if (pid == 0)
    {
        if (chdir (dir.c_str()) == 0)
            execv (cargv[0], cargv.data());
        // Reached only if chdir or execv fails. _exit skips the parent's copied exit handlers and
        // buffers.
        _exit (127);
    }

    std::string text;
    char chunk[4096];

    if (pid > 0)
    {
        // Reading ends with an error (EIO) once the child has closed the terminal.
        for (ssize_t n; (n = read (master, chunk, sizeof chunk)) > 0;)
            text.append (chunk, (size_t) n);

        int status = 0;
        waitpid (pid, &status, 0);
        // Uses the same 128-plus-signal convention as runRenderer.
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        close (master);
    }

    return text;
}

/** A short guitar-like test input: decaying harmonic notes, a loud burst, then near
    silence with a faint noise floor so the gate closes. Fixed seed. */
inline juce::AudioBuffer<float> makeTestSignal (int numChannels, double sampleRate, double seconds)
{
    // The sample count is truncated: 2 s at 48000 Hz gives 96000 samples.
    const auto n = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> audio (numChannels, n);
    // The fixed seed makes the noise, and so every render of this input, the same on each run.
    juce::Random random (1234);

    for (int i = 0; i < n; ++i)
    {
        const auto t = i / sampleRate;
        double v = 0.0;

        // Up to 0.7 s: six harmonics of 98 Hz at amplitude 0.3/h, decaying as exp(-4t). From 0.7
        // to 0.9 s: a 196 Hz tone at 0.6, decaying from its start. After 0.9 s only noise remains.
        if (t < 0.7)
            for (int h = 1; h <= 6; ++h)
                v += 0.3 / h * std::sin (2.0 * juce::MathConstants<double>::pi * 98.0 * h * t) * std::exp (-4.0 * t);
        else if (t < 0.9)
            v = 0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * t) * std::exp (-8.0 * (t - 0.7));

        for (int ch = 0; ch < numChannels; ++ch)
            audio.setSample (ch, i, (float) (v * (ch == 0 ? 1.0 : 0.8)) + 2.0e-5f * (random.nextFloat() - 0.5f));
    }

    return audio;
}

enum class TestFormat
{
    wav16,
    wavFloat,
    aiff24,
    flac24,
    ogg
};

inline void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                            TestFormat format)
{
    std::unique_ptr<juce::AudioFormat> fmt;
    int bits = 16;

    switch (format)
    {
        case TestFormat::wav16:    fmt = std::make_unique<juce::WavAudioFormat>(); bits = 16; break;
        // For WAV, 32 bits makes JUCE's writer store floating-point samples.
        case TestFormat::wavFloat: fmt = std::make_unique<juce::WavAudioFormat>(); bits = 32; break;
        case TestFormat::aiff24:   fmt = std::make_unique<juce::AiffAudioFormat>(); bits = 24; break;
        case TestFormat::flac24:   fmt = std::make_unique<juce::FlacAudioFormat>(); bits = 24; break;
        case TestFormat::ogg:      fmt = std::make_unique<juce::OggVorbisAudioFormat>(); bits = 16; break;
    }

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // On failure the ASSERT macros record a fatal failure and return from this void function.
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        fmt->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bits, {},
                              format == TestFormat::ogg ? 5 : 0));
    ASSERT_NE (writer, nullptr);
    // The writer now owns the stream. If creation failed, the unique_ptr still deletes the stream.
    // The writer flushes and closes the file when destroyed at the end of the function.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** The file's samples as JUCE decodes them (what the renderer sees), and its format. */
inline juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* sampleRate = nullptr, int* bits = nullptr)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        // Returns an empty buffer after a non-fatal failure, so later comparisons fail instead of
        // crashing.
        return {};
    }

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;

    return audio;
}

/** The processor's own output for an input, driven directly: a fresh instance, configured,
    prepared for blockSize, then blocks of that size (the last one shorter) in separate
    buffers; tailSamples of silence follow the input. A mono input feeds both channels. */
inline juce::AudioBuffer<float> referenceRender (const juce::AudioBuffer<float>& input, double sampleRate,
                                                 int blockSize, int tailSamples,
                                                 const std::function<void (SarvokFXAudioProcessor&)>& configure)
{
    SarvokFXAudioProcessor processor;
    // configure runs before prepareToPlay, so its parameter changes are in place when the
    // processor prepares.
    configure (processor);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto total = input.getNumSamples() + tailSamples;
    juce::AudioBuffer<float> output (2, total);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const auto length = std::min (blockSize, total - start);
        // Only the last block shrinks: with 1000 input samples, a 200-sample tail and blockSize
        // 512, the blocks are 512, 512 and 176. Every sample is overwritten, so nothing is kept or
        // cleared.
        block.setSize (2, length, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                const auto index = start + i;
                // A mono input supplies channel 0 to both outputs. Inputs with more than two
                // channels have only their first two used.
                const auto sourceChannel = std::min (ch, input.getNumChannels() - 1);
                // Past the end of the input the processor gets zeros, so output it still produces
                // after the input ends is captured.
                block.setSample (ch, i, index < input.getNumSamples() ? input.getSample (sourceChannel, index) : 0.0f);
            }

        processor.processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, length);
    }

    return output;
}

/** Index (channel * length + frame) of the first sample whose bits differ, or -1; a size
    mismatch counts as a difference at 0. */
inline long long firstBitDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A size mismatch returns 0, the same value as a difference at the first sample, so any
    // non-negative result means the buffers differ.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (const auto i = firstMismatch (a.getReadPointer (ch), b.getReadPointer (ch), (size_t) a.getNumSamples()); i >= 0)
            return (long long) ch * a.getNumSamples() + i;

    return -1;
}

inline void setPlainValue (SarvokFXAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    // Converts a plain value to the 0..1 range that setValueNotifyingHost expects. An unknown id
    // makes the ASSERT return early.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline int countLines (const std::string& text)
{
    // Counts newline characters only, so "a\nb" gives 1.
    return (int) std::count (text.begin(), text.end(), '\n');
}
