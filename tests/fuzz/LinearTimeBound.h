#pragma once

#include "FuzzRequire.h"

#include <cstddef>
#include <cstdio>
#include <ctime>

/** The processor time one input may take, measured on this thread (other work on the machine
    does not count): a second plus a microsecond per byte, loose enough for the sanitizers'
    slowdown. A path whose time grows with the square of the input's size breaks it well
    before the largest inputs; libFuzzer's own timeout is fixed and far longer. */
class LinearTimeBound
{
public:
    explicit LinearTimeBound (size_t numBytes) : limit (1.0 + 1.0e-6 * (double) numBytes), start (threadSeconds()) {}

    void check() const
    {
        const auto seconds = threadSeconds() - start;

        if (seconds > limit)
            std::fprintf (stderr, "%.3f s of processor time, more than the %.3f s allowed\n", seconds, limit);

        require (seconds <= limit, "one input took longer than a linear reader needs");
    }

private:
    static double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    double limit, start;
};
