#pragma once

#include "SimdTarget.h"

#include <cstdio>
#include <cstdlib>

/** For the bit-exact tests run once per instruction set: the copy the code under test
    was asked to use by SARVOKFX_SIMD_TARGET. Returns false, saying why, when the CPU does
    not run it; the caller then exits with kSkippedExitCode, which the test registration
    counts as skipped rather than passed. */
inline constexpr int kSkippedExitCode = 77;

inline bool requestedTargetRuns (const char* underTest)
{
    const char* requested = std::getenv ("SARVOKFX_SIMD_TARGET");

    if (requested == nullptr)
        return true;

    simd::Target t;

    if (! simd::targetFromId (requested, t) || ! simd::cpuRuns (t))
    {
        std::printf ("SARVOKFX_SIMD_TARGET=%s: this CPU has no such copy; skipped\n", requested);
        return false;
    }

    std::printf ("%s on %s, the reference on %s\n", underTest, simd::targetName (t),
                 simd::targetName (simd::runnableTargets().back()));
    return true;
}
