/*
 * Renders a list of jobs either one after another on the calling thread or on a pool of worker
 * threads. Workers claim job indices from a shared atomic counter, run each job into its own Slot
 * and mark it done under a shared mutex. Meanwhile the calling thread wakes on a condition
 * variable, or every 100 ms, to pass stops on to running jobs, print finished summaries in input
 * order and redraw one progress line. Once every slot is done it joins the workers and rethrows
 * the earliest failure in input order, or reports an interruption.
 */
#include "Batch.h"
#include "RenderError.h"
#include "Summary.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <ostream>
#include <thread>

namespace
{
// jobsToRun never returns more than this, whatever -j or the core count ask for.
constexpr int maxJobs = 64;

/** One input's render as the batch follows it. */
struct Slot
{
    // Set only by the watching thread and handed to runJob as that render's stop flag.
    std::atomic<bool> stop { false };
    // Latest value from the render's progress callback; the watcher weights the job's seconds by
    // it.
    std::atomic<double> fraction { 0.0 };
    bool done = false;         // guarded by the batch's mutex
    // True only when runJob was actually called, so a skipped slot prints no summary; set under
    // the batch's mutex.
    bool started = false;
    // Filled only when runJob returns; read by the watcher only after it sees done under the
    // mutex.
    JobResult result;
    // Holds whatever runJob threw; stays null for success and for skipped slots.
    std::exception_ptr error;
};

// Rounds to whole seconds first: 125.4 gives "2 min 05 s", 42.6 gives "43 s".
juce::String durationText (double seconds)
{
    const auto s = juce::roundToInt (seconds);
    return s >= 60 ? juce::String (s / 60) + " min " + juce::String (s % 60).paddedLeft ('0', 2) + " s"
                   : juce::String (s) + " s";
}

/** One line on stderr for the whole batch, redrawn in place, only on a terminal. */
class BatchProgress
{
public:
    // Drawing needs both the caller's permission and stderrIsTerminal(); the total is the sum of
    // every job's seconds.
    BatchProgress (const std::vector<RenderJob>& jobs, bool allowed)
        : enabled (allowed && stderrIsTerminal())
    {
        for (const auto& job : jobs)
            totalSeconds += job.seconds;
    }

    // Clears on destruction so a drawn line never outlives the object.
    ~BatchProgress() { clear(); }

    void draw (int filesDone, int files, double audioSecondsDone, double wallSeconds)
    {
        if (! enabled)
            return;

        juce::String line;
        // "\r" returns to column 0 and ESC[K erases the rest of the line, so each draw overwrites
        // the last.
        line << "\r\033[K" << filesDone << "/" << files << " files, " << juce::String (audioSecondsDone, 1) << " of "
             << juce::String (totalSeconds, 1) << " s of audio";

        // The estimate waits for half a second and some audio, avoiding a division by zero and
        // wild early speeds. For example, 30 of 120 s done in 10 s gives 3.0x and 90 / 3 = 30 s
        // left.
        if (wallSeconds > 0.5 && audioSecondsDone > 0.0)
        {
            const auto speed = audioSecondsDone / wallSeconds;
            line << ", " << juce::String (speed, 1) << "x real time, about "
                 << durationText ((totalSeconds - audioSecondsDone) / speed) << " left";
        }

        std::fputs (line.toRawUTF8(), stderr);
        std::fflush (stderr);
        // Lets clear() write only when a line is actually on screen.
        shown = true;
    }

    /** Wipes the line so that a summary can take its place. */
    void clear()
    {
        if (! shown)
            return;

        std::fputs ("\r\033[K", stderr);
        std::fflush (stderr);
        shown = false;
    }

private:
    bool enabled = false;
    bool shown = false;
    double totalSeconds = 0.0;
};

void printSummary (std::ostream& out, const RenderJob& job, const JobResult& result)
{
    out << result.summary << "\n";
    // A default-constructed File means no plot was asked for.
    if (job.plot != juce::File())
        out << "  plot: " << job.plot.getFullPathName() << "\n";
    out << std::flush;
}
} // namespace

int jobsToRun (const RenderOptions& options, size_t numInputs)
{
    // hardware_concurrency may report 0, hence the floor of 1.
    const auto wanted = options.jobs > 0 ? options.jobs : (int) std::max (1u, std::thread::hardware_concurrency());
    // With jobs 0, 8 cores and 3 inputs: wanted 8, capped to 8, then limited to 1..3, giving 3.
    // With no inputs the upper bound is still 1.
    return juce::jlimit (1, juce::jmax (1, (int) numInputs), juce::jmin (wanted, maxJobs));
}

void renderBatch (const std::vector<RenderJob>& jobs, const RenderOptions& options, const ProcessorSettings& settings,
                  int parallel, const std::atomic<bool>& stopRequested, std::ostream& out)
{
    // Here no progress callback is passed, and a throw from runJob leaves at once, ending the
    // batch at the first failure.
    if (parallel <= 1)
    {
        // One at a time, each with its own progress bar.
        for (const auto& job : jobs)
        {
            const auto result = runJob (job, options, settings, &stopRequested);

            if (! options.quiet)
                printSummary (out, job, result);
        }

        return;
    }

    const auto count = jobs.size();
    std::vector<Slot> slots (count);
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<size_t> next { 0 };
    // count means no failure yet; any real index is smaller.
    std::atomic<size_t> firstFailure { count };

    const auto work = [&]
    {
        // The atomic post-increment hands each index to exactly one worker.
        for (size_t i; (i = next++) < count;)
        {
            auto& slot = slots[i];
            // Jobs after the earliest known failure are skipped; jobs before it still run.
            const auto skip = stopRequested.load() || firstFailure.load() < i;

            if (! skip)
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    slot.started = true;
                }

                try
                {
                    // The result is written without the lock; taking the lock later to set done
                    // orders this write before the watcher's read.
                    slot.result = runJob (jobs[i], options, settings, &slot.stop,
                                          [&slot] (double fraction) { slot.fraction = fraction; });
                }
                catch (...)
                {
                    slot.error = std::current_exception();

                    // Only the earliest failure in the list counts; later files stop.
                    for (auto earliest = firstFailure.load(); i < earliest && ! firstFailure.compare_exchange_weak (earliest, i);)
                    {
                    }
                }
            }

            {
                const std::lock_guard<std::mutex> lock (mutex);
                // Skipped slots are marked done too, so in-order printing can move past them.
                slot.done = true;
            }
            changed.notify_all();
        }
    };

    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w)
        workers.emplace_back (work);

    BatchProgress progress (jobs, ! options.quiet);
    const auto started = std::chrono::steady_clock::now();
    size_t printed = 0;
    std::exception_ptr firstError;

    // The watcher holds the mutex except while waiting; the timeout keeps stops and redraws going
    // even when no job finishes.
    for (std::unique_lock<std::mutex> lock (mutex);;)
    {
        changed.wait_for (lock, std::chrono::milliseconds (100));

        // A stop, or a failure earlier in the list, reaches the renders it concerns.
        for (size_t i = 0; i < count; ++i)
            if (stopRequested.load() || firstFailure.load() < i)
                slots[i].stop = true;

        // Summaries in input order, as soon as every file before them is through.
        for (; printed < count && slots[printed].done; ++printed)
        {
            auto& slot = slots[printed];

            if (slot.error != nullptr)
            {
                // Scanning in order makes this the failure earliest in the list.
                if (firstError == nullptr)
                    firstError = slot.error;
            }
            else if (slot.started && ! options.quiet)
            {
                // The progress line is wiped before each summary so the two never share a line.
                progress.clear();
                printSummary (out, jobs[printed], slot.result);
            }
        }

        if (printed == count)
            break;

        int filesDone = 0;
        double secondsDone = 0.0;
        for (size_t i = 0; i < count; ++i)
        {
            filesDone += slots[i].done ? 1 : 0;
            // Finished and skipped slots count their full seconds; a running 10 s job at fraction
            // 0.4 adds 4 s.
            secondsDone += jobs[i].seconds * (slots[i].done ? 1.0 : slots[i].fraction.load());
        }

        progress.draw (filesDone, (int) count, secondsDone,
                       std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
    }

    // The loop ends only once every slot is done, so each worker is finishing its last pass.
    for (auto& worker : workers)
        worker.join();

    progress.clear();

    // A failure takes precedence over an interruption.
    if (firstError == nullptr && stopRequested.load())
        throw fileError ("interrupted");

    if (firstError != nullptr)
        std::rethrow_exception (firstError);
}
