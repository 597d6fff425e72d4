#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The processor needs JUCE's message manager, as inside a host or the renderer.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
