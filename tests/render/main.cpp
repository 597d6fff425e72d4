#include "RequestedTarget.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The processor needs JUCE's message manager, as inside a host or the renderer.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The processor in this process, the tests' reference, runs the best copy; the
    // renderer they start inherits SARVOKFX_SIMD_TARGET, so with it set every bit-exact
    // comparison holds one instruction set against another.
    simd::resetActiveTarget();

    if (! requestedTargetRuns ("the renderer"))
        return kSkippedExitCode;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
