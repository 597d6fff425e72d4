#include "RequestedTarget.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // A loaded plug-in takes SARVOKFX_SIMD_TARGET; the renderer that gives the reference
    // output is started without it, on the best copy.
    if (! requestedTargetRuns ("the plug-in"))
        return kSkippedExitCode;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
