#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The shape a saved state may have, counted as the plug-in will save it again (with a child
    and a value for every parameter, and the program on the root), so that a state accepted
    once always loads again. A state holds 24 PARAM children; the bounds leave room for far
    more, and the text's for an embedded 2 s, stereo, 192 kHz impulse response in base64
    (about 4.1 MB). */
namespace StateBlockLimits
{
constexpr int maxElements = 4096;      // the root and every element inside it
constexpr int maxAttributes = 4096;    // over all elements
constexpr int maxDepth = 32;           // levels of elements below the root
constexpr int maxTextBytes = 8 << 20;  // as read, and as saved again with textReserveBytes to spare
constexpr int textReserveBytes = 2048; // for what the plug-in adds when it saves
} // namespace StateBlockLimits

/** What reading a saved state block gave: the tree, or why it was refused. */
struct StateBlockReading
{
    juce::ValueTree tree;       // invalid when refused
    juce::String refusal;       // one line, empty when accepted
    juce::StringArray warnings; // one line each: what was dropped from an accepted block
};

/** Reads a saved state block (magic 0x21324356, length, UTF-8 text) the way the framework
    unwraps it, parses its text with expat and builds the "PARAMS" tree. Saved states come
    from files people share: a block that is not well-formed XML, holds a DTD or an
    instruction inside the tree, is larger or deeper than the limits above, or whose root is
    not PARAMS (letter case ignored) is refused. A "value" that reads as a number that is not
    finite is dropped from an accepted tree, so that parameter takes its default, with a
    warning. Time and memory grow linearly with the block's size. */
StateBlockReading readStateBlock (const void* data, int sizeInBytes);
