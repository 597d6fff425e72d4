#include "StateBlock.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace
{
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

/** Reads the text of a state block into elements, without the framework's XML reader:
    that reader has read past the end of its text and looped for ever on inputs from files
    people share. This one knows only what a state block can hold: an optional XML
    declaration, one root element with attributes and child elements (to any reasonable
    depth), XML's escapes, whitespace and comments. Anything else (a DTD, instructions, a
    malformed tag, a close tag that does not match, text after the root) is refused.
    Character data between elements is allowed and dropped, as the tree drops it anyway.

    Every access goes through at(), which gives -1 past the end: it never reads beyond the
    bytes it was given. */
class StateTextReader
{
public:
    StateTextReader (const char* textToRead, size_t numBytes) : text (textToRead), length (numBytes) {}

    std::unique_ptr<juce::XmlElement> read()
    {
        skipWhitespace();

        // The text may open with the XML declaration or, in its place, one processing
        // instruction; instructions anywhere else are refused.
        if (startsWith ("<?xml") && isSpace (at (5)))
        {
            if (! readDeclaration())
                return {};
        }
        else if (startsWith ("<?") && ! skipInstruction())
        {
            return {};
        }

        if (! skipMisc())
            return {};

        auto root = readElement (0);

        if (root == nullptr || ! skipMisc() || pos != length)
            return {};

        return root;
    }

private:
    static constexpr int maxDepth = 32;

    const char* text;
    size_t length;
    size_t pos = 0;

    int at (size_t offset = 0) const
    {
        return offset < length - pos ? (int) (unsigned char) text[pos + offset] : -1;
    }

    bool startsWith (std::string_view s) const
    {
        return s.size() <= length - pos && std::string_view (text + pos, s.size()) == s;
    }

    static bool isSpace (int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isNameStart (int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
    static bool isNameChar (int c) { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

    /** The characters XML allows in a document (the text is already checked to be UTF-8). */
    static bool isXmlChar (juce::uint32 c)
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
            || (c >= 0x10000 && c <= 0x10ffff);
    }

    bool skipWhitespace()
    {
        const auto start = pos;

        while (isSpace (at()))
            ++pos;

        return pos != start;
    }

    /** Whitespace and comments, as between and around elements. */
    bool skipMisc()
    {
        for (;;)
        {
            skipWhitespace();

            if (! startsWith ("<!--"))
                return true;

            pos += 4;

            // "--" may appear only as the start of the comment's end.
            while (! startsWith ("--"))
            {
                if (at() < 0)
                    return false;

                ++pos;
            }

            if (at (2) != '>')
                return false;

            pos += 3;
        }
    }

    /** version="...", then optionally encoding="..." and standalone="...", in that order. */
    bool readDeclaration()
    {
        static constexpr std::string_view names[] = { "version", "encoding", "standalone" };
        pos += 5;
        size_t next = 0; // the first name still allowed
        std::string name, value;

        for (;;)
        {
            const auto hadSpace = skipWhitespace();

            if (startsWith ("?>"))
            {
                pos += 2;
                return next > 0;
            }

            if (! hadSpace || ! readName (name) || ! readEquals() || ! readAttributeValue (value))
                return false;

            size_t index = 0;

            while (index < std::size (names) && name != names[index])
                ++index;

            if (index == std::size (names) || index < next || (next == 0 && index != 0))
                return false;

            next = index + 1;
        }
    }

    /** <?target ...?>, where the target is not the declaration's. */
    bool skipInstruction()
    {
        pos += 2;
        std::string target;

        if (! readName (target) || juce::String (target).equalsIgnoreCase ("xml"))
            return false;

        if (! skipWhitespace() && ! startsWith ("?>"))
            return false;

        while (! startsWith ("?>"))
            if (! readCharacter (nullptr))
                return false;

        pos += 2;
        return true;
    }

    bool readName (std::string& name)
    {
        if (! isNameStart (at()))
            return false;

        const auto start = pos;

        while (isNameChar (at()))
            ++pos;

        name.assign (text + start, pos - start);
        return true;
    }

    bool readEquals()
    {
        skipWhitespace();

        if (at() != '=')
            return false;

        ++pos;
        skipWhitespace();
        return true;
    }

    static void appendUtf8 (std::string& out, juce::uint32 c)
    {
        char bytes[4];
        const auto n = juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) c);
        juce::CharPointer_UTF8 (bytes).write ((juce::juce_wchar) c);
        out.append (bytes, n);
    }

    /** After the '&': one of the five named escapes or a character reference. */
    bool readReference (std::string& out)
    {
        struct Named { std::string_view name; char c; };
        static constexpr Named named[] = { { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' } };

        for (const auto& n : named)
            if (startsWith (n.name))
            {
                pos += n.name.size();
                out += n.c;
                return true;
            }

        if (at() != '#')
            return false;

        ++pos;
        const auto hex = at() == 'x';
        pos += hex ? 1 : 0;
        juce::uint32 code = 0;
        int digits = 0;

        for (;; ++pos, ++digits)
        {
            const auto c = at();
            const auto value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) juce::jmax (0, c))
                                   : (c >= '0' && c <= '9' ? c - '0' : -1);

            if (value < 0 || code > 0x10ffff)
                break;

            code = code * (hex ? 16u : 10u) + (juce::uint32) value;
        }

        if (digits == 0 || at() != ';' || ! isXmlChar (code))
            return false;

        ++pos;
        appendUtf8 (out, code);
        return true;
    }

    bool readAttributeValue (std::string& out)
    {
        const auto quote = at();

        if (quote != '"' && quote != '\'')
            return false;

        ++pos;
        out.clear();

        for (;;)
        {
            const auto c = at();

            if (c == quote)
            {
                ++pos;
                return true;
            }

            if (c < 0 || c == '<')
                return false;

            if (c == '&')
            {
                ++pos;

                if (! readReference (out))
                    return false;

                continue;
            }

            if (! readCharacter (&out))
                return false;
        }
    }

    /** One character of text, checked to be one XML allows; copied to out if given. */
    bool readCharacter (std::string* out)
    {
        const auto lead = at();

        if (lead < 0)
            return false;

        const auto size = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        juce::uint32 code = (juce::uint32) lead;

        if (size > 1)
        {
            if ((size_t) size > length - pos)
                return false;

            code = (juce::uint32) juce::CharPointer_UTF8 (text + pos).getAndAdvance();
        }

        if (! isXmlChar (code))
            return false;

        if (out != nullptr)
            out->append (text + pos, (size_t) size);

        pos += (size_t) size;
        return true;
    }

    std::unique_ptr<juce::XmlElement> readElement (int depth)
    {
        std::string tag, name, value;

        if (depth > maxDepth || at() != '<')
            return {};

        ++pos;

        if (! readName (tag))
            return {};

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (tag.data(), (int) tag.size()));

        for (;;)
        {
            const auto hadSpace = skipWhitespace();

            if (startsWith ("/>"))
            {
                pos += 2;
                return element;
            }

            if (at() == '>')
            {
                ++pos;
                return readContent (*element, tag, depth) ? std::move (element) : nullptr;
            }

            if (! hadSpace || ! readName (name) || ! readEquals() || ! readAttributeValue (value))
                return {};

            const auto attributeName = juce::String::fromUTF8 (name.data(), (int) name.size());

            // A repeated attribute is not well-formed; which one counts would be a guess.
            if (element->hasAttribute (attributeName))
                return {};

            element->setAttribute (attributeName, juce::String::fromUTF8 (value.data(), (int) value.size()));
        }
    }

    /** Child elements, comments and character data up to the close tag. */
    bool readContent (juce::XmlElement& parent, const std::string& tag, int depth)
    {
        std::string ignored;

        for (;;)
        {
            const auto c = at();

            if (c < 0)
                return false;

            if (startsWith ("</"))
            {
                pos += 2;
                std::string closing;

                if (! readName (closing) || closing != tag)
                    return false;

                skipWhitespace();

                if (at() != '>')
                    return false;

                ++pos;
                return true;
            }

            if (startsWith ("<!--"))
            {
                if (! skipMisc())
                    return false;

                continue;
            }

            if (startsWith ("<![CDATA["))
            {
                pos += 9;

                while (! startsWith ("]]>"))
                    if (! readCharacter (nullptr))
                        return false;

                pos += 3;
                continue;
            }

            if (c == '<')
            {
                auto child = readElement (depth + 1);

                if (child == nullptr)
                    return false;

                parent.addChildElement (child.release());
                continue;
            }

            if (c == '&')
            {
                ++pos;
                ignored.clear();

                if (! readReference (ignored))
                    return false;

                continue;
            }

            if (startsWith ("]]>") || ! readCharacter (nullptr))
                return false;
        }
    }
};

} // namespace

/** Unwraps the framework's binary XML block (magic, length, text) as the framework does,
    and reads the text with the reader above: saved states come from files people share. */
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

    if (! isStrictUtf8 (text, numBytes))
        return {};

    // The text ends at the block's length or at a zero byte, whichever comes first (the
    // framework writes one after the text).
    const auto end = std::find (text, text + numBytes, '\0');
    return StateTextReader (text, (size_t) (end - text)).read();
}
