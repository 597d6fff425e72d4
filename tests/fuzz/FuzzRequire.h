#pragma once

#include <cstdio>
#include <cstdlib>

/** A fuzz target's invariant: when it breaks, say which and stop, so libFuzzer keeps the input. */
inline void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "broken: %s\n", what);
        std::abort();
    }
}
