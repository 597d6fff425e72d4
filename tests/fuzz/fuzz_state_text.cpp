// libFuzzer target for the saved-state reader alone, many times faster than going through a
// whole processor. It must never read outside the bytes it is given (the input is copied
// into a buffer of exactly its size) and its time must grow linearly with them; a refusal
// is one line; an accepted tree keeps no value that reads as a number that is not finite,
// and is one the framework writes out again and the reader reads back as the same tree.

#include "FuzzRequire.h"
#include "LinearTimeBound.h"
#include "StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) 2 << 20)
        return 0;

    const std::vector<uint8_t> exact (data, data + size);
    const LinearTimeBound bound (size);
    const auto reading = readStateBlock (exact.data(), (int) exact.size());
    bound.check();

    require (reading.tree.isValid() == reading.refusal.isEmpty(), "a tree and a refusal, or neither");
    require (! reading.refusal.containsAnyOf ("\r\n"), "a refusal of more than one line");

    if (! reading.tree.isValid())
        return 0;

    for (const auto& child : reading.tree)
        require (! child.hasProperty ("value") || std::isfinite ((double) child["value"]), "a value kept that is not finite");

    const auto xml = reading.tree.createXml();
    juce::MemoryBlock again;
    juce::AudioProcessor::copyXmlToBinary (*xml, again);

    const auto reread = readStateBlock (again.getData(), (int) again.getSize());
    require (reread.tree.isValid(), "an accepted tree, written out, is refused");
    require (reread.tree.isEquivalentTo (reading.tree), "an accepted tree, written out, reads back differently");
    return 0;
}
