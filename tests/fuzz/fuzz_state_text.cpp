// libFuzzer target for the saved-state text reader alone, many times faster than going
// through a whole processor. What it accepts must be a tree the framework writes out again
// and reads back, through the same reader, as the same tree; and it must never read
// outside the bytes it is given (the input is copied into a buffer of exactly its size).

#include "StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "broken: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) 1 << 20)
        return 0;

    const std::vector<uint8_t> exact (data, data + size);
    const auto xml = xmlFromStateBlock (exact.data(), (int) exact.size());

    if (xml == nullptr)
        return 0;

    juce::MemoryBlock again;
    juce::AudioProcessor::copyXmlToBinary (*xml, again);
    const auto reread = xmlFromStateBlock (again.getData(), (int) again.getSize());
    require (reread != nullptr, "an accepted tree, written out, is refused");
    require (reread->isEquivalentTo (xml.get(), false), "an accepted tree, written out, reads back differently");
    require (reread->getTagName() == xml->getTagName(), "the root's name changed");
    return 0;
}
