#include "StateBlock.h"

#include "ParameterTable.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace
{
/** A name or value for a one-line message: control characters as '?', at most 40 characters. */
juce::String shown (const juce::String& text)
{
    juce::String line;
    auto c = text.getCharPointer();

    for (int n = 0; n < 40 && ! c.isEmpty(); ++n)
    {
        const auto character = c.getAndAdvance();
        line += character < 0x20 ? (juce::juce_wchar) '?' : character;
    }

    return c.isEmpty() ? line : line + "...";
}

/** 6 significant digits, trailing zeros dropped: -70.4 rather than the float's -70.400002. */
juce::String numberText (float value)
{
    auto text = juce::String::toDecimalStringWithSignificantFigures (value, 6);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}

struct ParserFree
{
    void operator() (XML_Parser parser) const { XML_ParserFree (parser); }
};

/** Builds the tree from expat's callbacks, as the framework builds a ValueTree from XML
    (tag as type, attributes as properties, text dropped), and stops expat at the first
    shape a state cannot have. */
class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetStartDoctypeDeclHandler (parser, startDoctype);
        XML_SetProcessingInstructionHandler (parser, instruction);
    }

    juce::ValueTree root;
    juce::String refusal;
    int numElements = 0, numAttributes = 0;

private:
    XML_Parser parser;
    std::vector<juce::ValueTree> open; // the root first

    void refuse (const juce::String& reason)
    {
        if (refusal.isEmpty())
            refusal = reason;

        XML_StopParser (parser, XML_FALSE);
    }

    static TreeBuilder& from (void* userData) { return *static_cast<TreeBuilder*> (userData); }

    // Nothing may be thrown through expat's C frames.
    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = from (userData);

        try
        {
            self.start (name, attributes);
        }
        catch (const std::bad_alloc&)
        {
            self.refuse ("there is not enough memory to read it");
        }
    }

    // expat may still report the end of an empty element it was stopped in.
    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        auto& self = from (userData);

        if (self.refusal.isEmpty())
            self.open.pop_back();
    }

    // A DTD could declare entities (expanded or fetched); a state never needs one.
    static void XMLCALL startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        from (userData).refuse ("its text holds a document type declaration");
    }

    // Allowed before the root, as some editors write one; the tree has no place for them.
    static void XMLCALL instruction (void* userData, const XML_Char*, const XML_Char*)
    {
        auto& self = from (userData);

        if (self.root.isValid())
            self.refuse ("its text holds a processing instruction inside or after the root element");
    }

    void start (const XML_Char* name, const XML_Char** attributes)
    {
        using namespace StateBlockLimits;

        if ((int) open.size() > maxDepth)
            return refuse ("its elements nest more than " + juce::String (maxDepth) + " levels below the root");

        if (++numElements > maxElements)
            return refuse ("it has more than " + juce::String (maxElements) + " elements");

        int count = 0;

        while (attributes[2 * count] != nullptr)
            ++count;

        numAttributes += count;

        if (numAttributes > maxAttributes)
            return refuse ("it has more than " + juce::String (maxAttributes) + " attributes");

        juce::ValueTree element { juce::Identifier (juce::String::fromUTF8 (name)) };

        for (int i = 0; i < count; ++i)
        {
            auto attributeName = juce::String::fromUTF8 (attributes[2 * i]);
            juce::var value (juce::String::fromUTF8 (attributes[2 * i + 1]));

            // The framework writes a binary property "x" as the attribute "base64:x", its
            // value the byte count, '.', and the bytes in its own base64.
            if (attributeName.startsWith ("base64:") && attributeName.length() > 7 && value.toString().containsChar ('.'))
            {
                // Its reader allocates whatever count the text gives (a negative one throws):
                // the count must be one the characters that follow can hold.
                const auto text = value.toString();
                const auto announced = text.upToFirstOccurrenceOf (".", false, false);
                const auto numCharacters = (juce::int64) text.length() - announced.length() - 1;

                if (announced.isEmpty() || announced.length() > 10 || ! announced.containsOnly ("0123456789")
                    || announced.getLargeIntValue() > numCharacters * 6 / 8)
                    return refuse ("its attribute \"" + shown (attributeName) + "\" announces more bytes than it holds");

                juce::MemoryBlock bytes;
                bytes.fromBase64Encoding (text);
                attributeName = attributeName.substring (7);
                value = std::move (bytes);
            }

            const juce::Identifier property (attributeName);

            // expat refuses a repeated attribute; "x" next to "base64:x" repeats it too.
            if (element.hasProperty (property))
                return refuse ("an element <" + shown (element.getType().toString()) + "> has the attribute \""
                               + shown (attributeName) + "\" twice");

            element.setProperty (property, value, nullptr);
        }

        if (open.empty())
            root = element;
        else
            open.back().appendChild (element, nullptr);

        open.push_back (element);
    }
};

/** A "value" that reads as a number that is not finite (nan, inf, 1e999, ...) is dropped,
    as if the child had none: its parameter takes its default. A player loses one knob,
    not the whole state, and the default is the same everywhere; a NaN kept would silence
    the output and be saved again with every later save. */
void dropValuesThatAreNotFinite (juce::ValueTree& tree, juce::StringArray& warnings)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value");

    for (auto child : tree)
    {
        if (! child.hasProperty (valueProperty) || std::isfinite ((double) child[valueProperty]))
            continue;

        const auto id = child[idProperty].toString();
        const auto message = (id.isEmpty() ? "<" + shown (child.getType().toString()) + "> without an id" : shown (id))
                             + ": value \"" + shown (child[valueProperty].toString()) + "\" is not a finite number; ";
        child.removeProperty (valueProperty, nullptr);

        const auto known = std::find_if (kParameters.begin(), kParameters.end(), [&id] (const ParameterInfo& p)
                                         { return id == p.id; });
        const auto outcome = known != kParameters.end() ? "it takes its default " + numberText (known->defaultValue())
                                                        : juce::String ("it is dropped");
        warnings.add (message + outcome);
    }
}
/** A tree accepted now must load again once the plug-in has saved it, which adds a child
    for each parameter it lacks, a value to each child of a parameter that has none, the
    program on the root, and the framework's escapes to the text. */
juce::String refusalOnceSaved (const juce::ValueTree& tree, int numElements, int numAttributes, size_t numTextBytes)
{
    using namespace StateBlockLimits;
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), programProperty ("program");

    std::array<bool, kNumParameters> present {};
    int addedAttributes = tree.hasProperty (programProperty) ? 0 : 1;

    for (const auto& child : tree)
    {
        const auto id = child[idProperty].toString();
        const auto known = std::find_if (kParameters.begin(), kParameters.end(), [&id] (const ParameterInfo& p)
                                         { return id == p.id; });

        if (known != kParameters.end())
        {
            present[(size_t) (known - kParameters.begin())] = true;
            addedAttributes += child.hasProperty (valueProperty) ? 0 : 1;
        }
    }

    const auto addedElements = (int) std::count (present.begin(), present.end(), false);
    addedAttributes += 2 * addedElements;

    if (numElements + addedElements > maxElements)
        return "it has " + juce::String (numElements) + " elements, more than " + juce::String (maxElements)
               + " with the " + juce::String (addedElements) + " added for the parameters it lacks";

    if (numAttributes + addedAttributes > maxAttributes)
        return "it has " + juce::String (numAttributes) + " attributes, more than " + juce::String (maxAttributes)
               + " with the " + juce::String (addedAttributes) + " added for the parameters and the program";

    // The text written is at most 6 times as long as the text read ("'" becomes "&apos;"),
    // plus what the plug-in adds: 24 children of under 68 bytes, or values of under 34, and
    // the program.
    if (numTextBytes * 6 + textReserveBytes <= (size_t) maxTextBytes)
        return {};

    juce::MemoryOutputStream written;

    if (const auto xml = tree.createXml())
        xml->writeTo (written, juce::XmlElement::TextFormat().singleLine());

    if (written.getDataSize() + textReserveBytes > (size_t) maxTextBytes)
        return "saved again, its text would have more than the " + juce::String (maxTextBytes >> 20) + " MiB a state may hold";

    return {};
}
} // namespace

StateBlockReading readStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    StateBlockReading result;

    const auto refused = [&result] (const juce::String& reason)
    {
        result.refusal = reason;
        result.warnings.clear();
        return result;
    };

    if (data == nullptr || sizeInBytes < 9)
        return refused ("it has " + juce::String (data == nullptr ? 0 : juce::jmax (0, sizeInBytes))
                        + " bytes, fewer than a state block's 9");

    if (juce::ByteOrder::littleEndianInt (data) != magic)
        return refused ("it does not begin with a state block's \"VC2!\"");

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (storedLength <= 0)
        return refused ("its header gives a text length of " + juce::String (storedLength));

    // The text is the stored length's bytes or as many as there are, and ends early at a
    // zero byte (the framework writes one after it).
    const auto* text = static_cast<const char*> (data) + 8;
    const auto* end = std::find (text, text + juce::jmin (sizeInBytes - 8, storedLength), '\0');

    if (end - text > StateBlockLimits::maxTextBytes)
        return refused ("its text has " + juce::String ((juce::int64) (end - text)) + " bytes, more than the "
                        + juce::String (StateBlockLimits::maxTextBytes >> 20) + " MiB a state may hold");

    // Whitespace before the XML declaration is let through, as it always was.
    const auto* start = std::find_if (text, end, [] (char c)
                                      { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });

    // Always UTF-8, whatever the declaration names; the text goes to expat in one piece,
    // which keeps its work linear in the text's length.
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser (XML_ParserCreate ("UTF-8"));

    if (parser == nullptr)
        return refused ("there is not enough memory to read it");

    TreeBuilder builder (parser.get());

    if (XML_Parse (parser.get(), start, (int) (end - start), XML_TRUE) != XML_STATUS_OK)
    {
        if (builder.refusal.isNotEmpty())
            return refused (builder.refusal);

        const auto offset = (juce::int64) (start - text) + (juce::int64) XML_GetCurrentByteIndex (parser.get());
        return refused ("its text is not well-formed XML: " + juce::String (XML_ErrorString (XML_GetErrorCode (parser.get())))
                        + " at byte " + juce::String (offset));
    }

    // Letter case ignored, so a hand-edited "params" still loads.
    if (! builder.root.getType().toString().equalsIgnoreCase ("PARAMS"))
        return refused ("its root element is <" + shown (builder.root.getType().toString()) + ">, not <PARAMS>");

    auto tree = builder.root;
    dropValuesThatAreNotFinite (tree, result.warnings);

    if (const auto reason = refusalOnceSaved (tree, builder.numElements, builder.numAttributes, (size_t) (end - start));
        reason.isNotEmpty())
        return refused (reason);

    result.tree = tree;
    return result;
}
