#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The XML inside a saved state block (magic 0x21324356, length, UTF-8 text), read with
    the framework's rules, or null when the block is not one or its text cannot be trusted
    to the framework's XML reader. Saved states come from files people share. */
std::unique_ptr<juce::XmlElement> xmlFromStateBlock (const void* data, int sizeInBytes);
