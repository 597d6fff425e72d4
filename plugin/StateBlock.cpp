#include "StateBlock.h"

#include <string_view>

namespace
{
/** An element that repeats an attribute is not well-formed XML. The framework's reader
    keeps both, the tree reads the first and a later save writes the last, so a state that
    was loaded would save differently from how it plays. */
bool repeatsAnAttribute (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        for (int j = i + 1; j < element.getNumAttributes(); ++j)
            if (element.getAttributeName (i) == element.getAttributeName (j))
                return true;

    for (const auto* child : element.getChildIterator())
        if (repeatsAnAttribute (*child))
            return true;

    return false;
}

/** Strict UTF-8 up to the first zero byte: no cut-off, overlong or surrogate sequences
    and nothing above U+10FFFF. The framework's own check lets overlong forms through,
    and its writer then saves them cut short, so the saved state would not load again. */
bool isStrictUtf8 (const char* text, int numBytes)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (int i = 0; i < numBytes && bytes[i] != 0;)
    {
        const auto lead = bytes[i];
        int length = 1;
        juce::uint32 minimum = 0, codePoint = lead;

        if (lead >= 0x80)
        {
            if (lead >= 0xc2 && lead <= 0xdf)      { length = 2; minimum = 0x80;    codePoint = lead & 0x1fu; }
            else if (lead >= 0xe0 && lead <= 0xef) { length = 3; minimum = 0x800;   codePoint = lead & 0x0fu; }
            else if (lead >= 0xf0 && lead <= 0xf4) { length = 4; minimum = 0x10000; codePoint = lead & 0x07u; }
            else return false;

            if (i + length > numBytes)
                return false;

            for (int k = 1; k < length; ++k)
            {
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
            }

            if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;
        }

        i += length;
    }

    return true;
}

/** A processing instruction ("<?...?>") anywhere but at the very start. The framework's
    reader loops for ever on one that is followed by text inside an element, and a saved
    state never holds one beyond its XML declaration. */
bool hasInstructionAfterDeclaration (const char* text, int numBytes)
{
    const std::string_view view (text, (size_t) numBytes);
    const auto start = view.find_first_not_of (" \t\r\n");
    const auto first = view.find ("<?");

    if (first == std::string_view::npos)
        return false;

    const auto searchFrom = first == start ? first + 2 : first;
    return view.find ("<?", searchFrom) != std::string_view::npos;
}

} // namespace

/** Unwraps the framework's binary XML block (magic, length, text) as the framework does,
    with checks first: saved states come from files people share, and the framework's
    text and XML readers read past the end of a cut-off multi-byte character and loop
    for ever on some instructions, so such text is refused before it is parsed. */
std::unique_ptr<juce::XmlElement> xmlFromStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (storedLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto numBytes = juce::jmin (sizeInBytes - 8, storedLength);

    if (! isStrictUtf8 (text, numBytes) || hasInstructionAfterDeclaration (text, numBytes))
        return {};

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, numBytes));

    if (xml != nullptr && repeatsAnAttribute (*xml))
        return {};

    return xml;
}
