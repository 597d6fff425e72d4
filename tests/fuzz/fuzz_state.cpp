// libFuzzer target for the one input that comes from files people share: a saved state.
// A rejected block must change nothing; an accepted one must leave every parameter in its
// range and save again to a block that restores the same values; and a restore's time must
// grow linearly with the block's size.

#include "FuzzRequire.h"
#include "LinearTimeBound.h"
#include "PluginProcessor.h"
#include "ParameterIDs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
juce::MemoryBlock save (SarvokFXAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Initialised once for the whole run and never shut down: the fuzzer ends with exit().
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) 2 << 20)
        return 0;

    SarvokFXAudioProcessor processor;
    const auto before = save (processor);

    const LinearTimeBound bound (size);
    processor.setStateInformation (data, (int) size);
    bound.check();

    if (! processor.hasRestoredState())
    {
        require (save (processor) == before, "a rejected block changed the state");
        return 0;
    }

    for (auto* id : ParameterIDs::all)
    {
        const auto value = processor.apvts.getParameter (id)->getValue();
        require (value >= 0.0f && value <= 1.0f, id);
    }

    const auto again = save (processor);
    SarvokFXAudioProcessor copy;
    copy.setStateInformation (again.getData(), (int) again.getSize());
    require (copy.hasRestoredState(), "a saved state was refused");

    for (auto* id : ParameterIDs::all)
        require (copy.apvts.getRawParameterValue (id)->load() == processor.apvts.getRawParameterValue (id)->load(),
                 "a saved state restores other values");

    return 0;
}
