// sarvokfx-render: runs the SarvokFX processor offline over audio files or a built-in demo.

#include "AudioFiles.h"
#include "Batch.h"
#include "CommandLine.h"
#include "Render.h"
#include "RenderError.h"
#include "Settings.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>
#include <sys/time.h>
#include <unistd.h>

namespace
{
std::atomic<bool> stopRequested { false };

/** How long a stop may take once asked for: the render checks between blocks, the plan
    between decoded blocks; whatever else is running (a library call, a state being read)
    ends here. */
constexpr suseconds_t stopDeadlineMicroseconds = 800000;

/** The first Ctrl-C or SIGTERM stops the render at the next block and cleans up, and arms
    the deadline; a second one ends the program at once, removing the files still being
    written. */
extern "C" void onInterrupt (int signalNumber);
extern "C" void onStopDeadline (int signalNumber);

extern "C" void onInterrupt (int signalNumber)
{
    if (stopRequested.exchange (true))
    {
        removeUnfinishedFilesNow();
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
        return;
    }

    itimerval deadline {};
    deadline.it_value.tv_usec = stopDeadlineMicroseconds;
    setitimer (ITIMER_REAL, &deadline, nullptr);
}

extern "C" void onStopDeadline (int)
{
    removeUnfinishedFilesNow();
    static constexpr char message[] = "sarvokfx-render: error: interrupted\n";
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, message, sizeof (message) - 1);
    _exit (ExitCode::failed);
}

/** The one error line. A stop that got this far needs no deadline: it would say the same
    again. */
int reportError (const char* message, int exitCode)
{
    std::signal (SIGALRM, SIG_IGN);
    std::cerr << "sarvokfx-render: error: " << message << "\n";
    return exitCode;
}

int run (const juce::StringArray& args)
{
    const auto options = parseCommandLine (args);

    if (options.showHelp)
    {
        std::cout << helpText() << std::flush;
        return ExitCode::ok;
    }

    if (options.listPrograms || options.listParams)
    {
        SarvokFXAudioProcessor processor;
        if (options.listPrograms)
            std::cout << programTable (processor);
        if (options.listPrograms && options.listParams)
            std::cout << "\n";
        if (options.listParams)
            std::cout << parameterTable (processor);
        std::cout << std::flush;
        return ExitCode::ok;
    }

    // Everything is checked before the first sample is rendered.
    const auto settings = resolveSettings (options);
    const auto jobs = planJobs (options, &stopRequested);

    renderBatch (jobs, options, settings, jobsToRun (options, jobs.size()), stopRequested, std::cout);

    if (options.saveStateFile.isNotEmpty())
    {
        if (stopRequested.load())
            throw fileError ("interrupted");

        const auto target = fileFromArgument (options.saveStateFile);
        saveSettingsAsState (settings, target);

        if (! options.quiet)
            std::cout << "state: " << target.getFullPathName() << "\n" << std::flush;
    }

    return ExitCode::ok;
}
} // namespace

int main (int argc, char* argv[])
{
    // The processor's parameters notify through JUCE's message machinery, as in a host.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::signal (SIGINT, onInterrupt);
    std::signal (SIGTERM, onInterrupt);
    std::signal (SIGALRM, onStopDeadline);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const RenderError& e)
    {
        return reportError (e.what(), e.exitCode);
    }
    catch (const std::exception& e)
    {
        return reportError (e.what(), ExitCode::failed);
    }
}
