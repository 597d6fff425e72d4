// Prints, for each saved-state file given, whether the processor loads it and the value of
// every parameter after it has. Run it on the same inputs with two builds and compare the
// outputs to see whether a change to state loading changed what any input does.

#include "PluginProcessor.h"
#include "ParameterIDs.h"

#include <cstdio>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (int i = 1; i < argc; ++i)
    {
        juce::MemoryBlock block;
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));

        if (! file.loadFileAsData (block))
        {
            std::printf ("%s unreadable\n", argv[i]);
            continue;
        }

        SarvokFXAudioProcessor processor;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        std::printf ("%s %s", file.getFileName().toRawUTF8(), processor.hasRestoredState() ? "loaded" : "refused");

        for (auto* id : ParameterIDs::all)
            std::printf (" %s=%.9g", id, (double) processor.apvts.getRawParameterValue (id)->load());

        std::printf ("\n");
    }

    return 0;
}
