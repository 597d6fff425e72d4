/*
 * Exercises the plug-in's saved state as a byte block: an 8-byte header (a 32-bit magic, then a
 * 32-bit text length), a single-line XML text and a terminating zero. Tests build blocks by hand
 * or through the helpers' saveState and restoreState, then check either the processor (its
 * parameter values, current program and hasRestoredState) or readStateBlock's verdict directly (a
 * tree, a one-line refusal, or warnings). Rejected blocks must leave a processor exactly as it
 * was, accepted ones follow fixed rules for missing, unknown, out-of-range and non-finite values,
 * and prepareToPlay or a host writing its program back must never reload a program over restored
 * values. Size and shape bounds from StateBlockLimits are probed just within and just beyond, and
 * oversized presets must be refused in well under a second of this thread's CPU time.
 */
#include "TestHelpers.h"
#include "ParameterIDs.h"
#include "StateBlock.h"

#include <ctime>

namespace
{
// Returns the XML text of a block by skipping the 8-byte header and dropping the terminating zero:
// a 100-byte block gives the 91 bytes starting at offset 8. Callers pass blocks that saveState
// produced, so the size is at least 9.
juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

/** A state block around text given byte for byte (not necessarily valid UTF-8). */
juce::MemoryBlock blockFromRawText (const std::string& text)
{
    juce::MemoryBlock b;
    // The length field counts the text alone, not the header and not the zero appended below,
    // matching what the layout test expects of saved blocks.
    const juce::uint32 header[] = { 0x21324356, (juce::uint32) text.size() };
    b.append (header, 8);
    // std::string::data() is followed by a zero byte, so size() + 1 copies the text together with
    // the terminator the format ends with.
    b.append (text.data(), text.size() + 1);
    return b;
}

/** Saves a processor with a few non-default values, so a restore is visible. */
juce::MemoryBlock editedState()
{
    SarvokFXAudioProcessor source;
    // Later tests read these values back from restored copies (drive 0.5, curve 4, width 0.25, cab
    // off), so a change here must be mirrored there.
    setPlain (source, "drive", 0.5f);
    setPlain (source, "curve", 4.0f);
    setPlain (source, "width", 0.25f);
    setPlain (source, "enable cab sim", 0.0f);
    setPlain (source, "modAmount", 0.00123f);
    return saveState (source);
}

TEST (State, BlockHasTheBinaryXmlLayout)
{
    SarvokFXAudioProcessor processor;
    // The block starts with 16 bytes of other content: if getStateInformation appended rather than
    // replaced, the first four bytes would not be the magic and the length check would be off by
    // 16.
    juce::MemoryBlock block ("previous content", 16);
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // Assembles bytes 4 to 7 as a little-endian 32-bit length, independent of the machine running
    // the test.
    const auto length = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8) | ((juce::uint32) bytes[6] << 16)
                        | ((juce::uint32) bytes[7] << 24);
    // Header (8 bytes) and terminating zero (1 byte) are excluded from the stored length, hence
    // the 9.
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    // The saved text is one line: the declaration, a single space, then a root that names the
    // current program, 0 for a new instance.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS program=\"0\">")) << text;
    EXPECT_FALSE (text.containsChar ('\n'));
    // Program 0's out gain is 0.691, written with seven decimals; the choice-of-program test
    // expects the same value after loading program 0.
    EXPECT_TRUE (text.contains ("<PARAM id=\"out gain\" value=\"0.6910000")) << text;

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // One PARAM child per parameter, 24 in all, each carrying exactly an id then a value attribute
    // in that order.
    EXPECT_EQ (xml->getNumChildElements(), 24);
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
    }
}

TEST (State, RoundTripReproducesEveryValue)
{
    SarvokFXAudioProcessor source;
    // The program is chosen first and the edits come after, so the saved values differ from
    // program 6 as it loads and a restore that reloaded the program would lose them.
    source.setCurrentProgram (6);
    setPlain (source, "enable cab sim", 0.0f);
    setPlain (source, "modAmount", 0.00987f);

    SarvokFXAudioProcessor target;
    restoreState (target, saveState (source));

    for (auto* id : ParameterIDs::all)
        EXPECT_EQ (plainValue (target, id), plainValue (source, id)) << id;

    // The target is a fresh instance on program 0, so reporting 6 can only come from the program
    // attribute in the block.
    EXPECT_TRUE (target.hasRestoredState());
    EXPECT_EQ (target.getCurrentProgram(), 6) << "the state names the program its values came from";
    // Saving the restored copy must give the very same bytes, not just equal values: same order,
    // same formatting, same program.
    EXPECT_EQ (saveState (target), saveState (source));
}

/** Blocks that must be ignored: nothing may change and nothing may crash. */
TEST (State, RejectedBlocksChangeNothing)
{
    const auto good = editedState();

    // Copies the good block and overwrites only its length field (bytes 4 to 7), so each case
    // differs from a valid state in that one place.
    auto withLength = [&good] (juce::uint32 length)
    {
        juce::MemoryBlock block (good);
        block.copyFrom (&length, 4, 4);
        return block;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    // Each case is a block readStateBlock must refuse; the ones built with blockFromXmlText get a
    // correct header, so only their text is at fault.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock (good.getData(), 8) },
        { "header only plus zero", juce::MemoryBlock (good.getData(), 9) },
        { "wrong magic", [&good] { juce::MemoryBlock b (good); static_cast<char*> (b.getData())[0] = 'X'; return b; }() },
        { "length 0", withLength (0) },
        { "negative length", withLength (0x80000001u) },
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "not XML", blockFromXmlText ("this is not xml at all") },
        { "binary noise", [] { juce::MemoryBlock b; for (int i = 0; i < 300; ++i) b.append (&i, 1); return b; }() },
        { "factory program tree", blockFromXmlText ("<?xml version=\"1.0\"?><STATE drive=\"0.1\"/>") },
        { "other root", blockFromXmlText ("<PRESET><PARAM id=\"drive\" value=\"0.1\"/></PRESET>") },
        { "unclosed root", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"0.1\"/>") },
        // The framework's reader would run past the end of a cut-off multi-byte character.
        { "truncated UTF-8 character", [] {
              // Starts from a valid tree, then replaces the terminating zero with the first two
              // bytes of a three-byte UTF-8 sequence, so the text ends mid-character.
              juce::MemoryBlock b = blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"0.1\"/></PARAMS>");
              const char cut[] = { (char) 0xe2, (char) 0x82 };
              b.removeSection (b.getSize() - 1, 1);
              b.append (cut, 2);
              // The length is rewritten to cover every byte after the header; with no terminating
              // zero left, the cut character is the very last thing in the block.
              const auto length = (juce::uint32) b.getSize() - 8;
              b.copyFrom (&length, 4, 4);
              return b; }() },
        // The framework's reader would loop for ever on this one.
        { "an instruction followed by text inside the tree",
          blockFromXmlText ("<?xml version=\"1.0\"?> <PARAMS><?x y?>text<PARAM id=\"drive\" value=\"0.1\"/></PARAMS>") },
        { "an attribute given twice", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"0.1\" value=\"0.9\"/></PARAMS>") },
        { "an overlong UTF-8 form in a name", [] {
              // 0xC0 0xB2 is an overlong two-byte form, which UTF-8 does not allow, placed inside
              // an element name.
              const std::string text = "<PARAMS><PAR\xc0\xb2 id=\"drive\" value=\"0.1\"/></PARAMS>";
              juce::MemoryBlock b;
              const juce::uint32 header[] = { 0x21324356, (juce::uint32) text.size() };
              b.append (header, 8);
              b.append (text.data(), text.size() + 1);
              return b; }() },
        // Shapes that are not well-formed XML: the framework's reader took each of them in
        // and loaded what it could guess.
        { "close tag that does not match", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"0.1\"></PARAMS></PARAM>") },
        { "text after the root", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"0.1\"/></PARAMS>1920929\"/></PARAMS>") },
        { "second root", blockFromXmlText ("<PARAMS/><PARAMS><PARAM id=\"drive\" value=\"0.1\"/></PARAMS>") },
        { "unquoted value", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=0.1/></PARAMS>") },
        { "value quote misplaced", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=4\"\"/></PARAMS>") },
        { "attributes run together", blockFromXmlText ("<PARAMS><PARAM id=\"drive\"value=\"0.1\"/></PARAMS>") },
        { "space before the tag name", blockFromXmlText ("<PARAMS>< PARAM id=\"drive\" value=\"0.1\"/></PARAMS>") },
        { "name starting with a digit", blockFromXmlText ("<PARAMS><PARAM 1d=\"drive\" value=\"0.1\"/></PARAMS>") },
        { "unknown escape", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"&half;\"/></PARAMS>") },
        { "escape in capitals", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"0&AMP;1\"/></PARAMS>") },
        { "escape without its semicolon", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"&#49\"/></PARAMS>") },
        { "reference to a character XML forbids", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"&#1;\"/></PARAMS>") },
        { "control character in a value", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"0.1\x01\"/></PARAMS>") },
        { "'<' in a value", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"<0.1\"/></PARAMS>") },
        { "a DTD", blockFromXmlText ("<!DOCTYPE PARAMS [<!ENTITY v \"0.1\">]><PARAMS><PARAM id=\"drive\" value=\"&v;\"/></PARAMS>") },
        { "declaration without a version", blockFromXmlText ("<?xml encoding=\"UTF-8\"?><PARAMS/>") },
        { "unterminated comment", blockFromXmlText ("<PARAMS><!-- <PARAM id=\"drive\" value=\"0.1\"/></PARAMS>") },
        { "nested a hundred deep", blockFromXmlText ("<PARAMS>" + juce::String::repeatedString ("<a>", 100)
                                                     + juce::String::repeatedString ("</a>", 100) + "</PARAMS>") },
        // Found by fuzzing: the framework's reader read past the end of this one's text.
        { "fuzzed block that overran the reader", [] {
              juce::MemoryBlock b;
              // SARVOKFX_FUZZ_CORPUS names a directory given to the build; the size check makes
              // sure the expected 1108-byte file was the one loaded, since an empty block would be
              // refused for another reason.
              juce::File (SARVOKFX_FUZZ_CORPUS).getChildFile ("state-xml-overread.bin").loadFileAsData (b);
              EXPECT_EQ (b.getSize(), 1108u);
              return b; }() },
        { "a DTD naming an outside file", blockFromXmlText ("<!DOCTYPE PARAMS SYSTEM \"file:///etc/passwd\"><PARAMS/>") },
        { "an instruction after the root", blockFromXmlText ("<PARAMS><PARAM id=\"drive\" value=\"0.1\"/></PARAMS><?x y?>") },
        // The framework's own reader would allocate the count given (2 GB, or throw for -1).
        { "a binary attribute announcing 2 GB", blockFromXmlText ("<PARAMS base64:ir=\"2000000000.AAAA\"/>") },
        { "a binary attribute announcing -1 bytes", blockFromXmlText ("<PARAMS base64:ir=\"-1.AAAA\"/>") },
        { "a binary attribute next to a plain one of its name", blockFromXmlText ("<PARAMS ir=\"1\" base64:ir=\"3.AAAA\"/>") },
        { "an overlong UTF-8 form in a comment", blockFromRawText ("<PARAMS><!-- \xc0\xaf --><PARAM id=\"drive\" value=\"0.1\"/></PARAMS>") },
        { "a UTF-16 surrogate in a comment", blockFromRawText ("<PARAMS><!-- \xed\xa0\x80 --><PARAM id=\"drive\" value=\"0.1\"/></PARAMS>") },
        { "a code point beyond U+10FFFF in a comment", blockFromRawText ("<PARAMS><!-- \xf4\x90\x80\x80 --><PARAM id=\"drive\" value=\"0.1\"/></PARAMS>") },
        { "invalid UTF-8 in a value", [] {
              const std::string text = "<PARAMS><PARAM id=\"drive\" value=\"0.1\xff\xfe\"/></PARAMS>";
              juce::MemoryBlock b;
              const juce::uint32 header[] = { 0x21324356, (juce::uint32) text.size() };
              b.append (header, 8);
              b.append (text.data(), text.size() + 1);
              return b; }() },
    };

    // Every case starts from a fresh instance on program 2 with its state saved, so any change the
    // restore makes, to a value or to the program, shows up in the comparison.
    for (const auto& c : cases)
    {
        SarvokFXAudioProcessor processor;
        processor.setCurrentProgram (2);
        const auto before = saveState (processor);

        restoreState (processor, c.block);

        EXPECT_EQ (saveState (processor), before) << c.name;
        // The reader is asked directly as well, so a refusal is proven to come from the block's
        // content and to carry a non-empty reason on a single line.
        const auto reading = readStateBlock (c.block.getData(), (int) c.block.getSize());
        EXPECT_FALSE (reading.tree.isValid()) << c.name;
        EXPECT_TRUE (reading.refusal.isNotEmpty() && ! reading.refusal.containsAnyOf ("\r\n")) << c.name << ": " << reading.refusal;
        EXPECT_FALSE (processor.hasRestoredState()) << c.name;
        EXPECT_EQ (processor.getCurrentProgram(), 2) << c.name;
    }

    // A null pointer with a size of 0, as some hosts send for "no state".
    SarvokFXAudioProcessor processor;
    const auto before = saveState (processor);
    // A null pointer with size 0 must be treated like the empty block above and change nothing.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (saveState (processor), before);
    EXPECT_FALSE (processor.hasRestoredState());
}

TEST (State, AcceptedBlocksFollowTheirRules)
{
    // Wraps children in the declaration and a root, whose name can be changed to test case rules.
    const auto full = [] (const juce::String& inner, const juce::String& root = "PARAMS")
    {
        return blockFromXmlText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + inner + "</" + root + ">");
    };

    SarvokFXAudioProcessor reference;
    // Builds children for every parameter except width, each at the value a fresh instance holds,
    // so restoring them changes nothing but what the case is about.
    const auto allButWidth = [&reference]
    {
        juce::String inner;
        for (auto* id : ParameterIDs::all)
            if (juce::String (id) != "width")
                inner << "<PARAM id=\"" << id << "\" value=\"" << juce::String (plainValue (reference, id)) << "\"/>";
        return inner;
    }();

    {
        SCOPED_TRACE ("root named in lower case is accepted");
        SarvokFXAudioProcessor p;
        // The root name is matched without regard to case: "params" loads as "PARAMS" does.
        restoreState (p, full ("<PARAM id=\"drive\" value=\"0.25\"/>", "params"));
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 0.25f);
        EXPECT_TRUE (p.hasRestoredState());
    }
    {
        SCOPED_TRACE ("a parameter without a child keeps its value, and the next save holds it");
        SarvokFXAudioProcessor p;
        setPlain (p, "width", 0.3f);
        setPlain (p, "drive", 0.9f);
        // drive goes from 0.9 back to the fresh value 1.0 that allButWidth carries, while width,
        // absent from the block, stays at 0.3.
        restoreState (p, full (allButWidth));
        EXPECT_FLOAT_EQ (plainValue (p, "width"), 0.3f);
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 1.0f);

        const auto saved = saveState (p);
        const auto xml = juce::parseXML (xmlTextOf (saved));
        auto* widthChild = xml->getChildByAttribute ("id", "width");
        ASSERT_NE (widthChild, nullptr);
        EXPECT_FLOAT_EQ ((float) widthChild->getDoubleAttribute ("value", -1.0), 0.3f);
        // Child 23 is the last of 24: the kept parameter is added after the 23 that the block
        // held.
        EXPECT_EQ (xml->getChildElement (23), widthChild) << "appended at the end";

        // Saving and restoring again must not lose the kept value.
        SarvokFXAudioProcessor q;
        restoreState (q, saved);
        EXPECT_FLOAT_EQ (plainValue (q, "width"), 0.3f);
    }
    {
        SCOPED_TRACE ("a child without value sets the default");
        SarvokFXAudioProcessor p;
        setPlain (p, "width", 0.3f);
        // A width child with no value attribute resets width from 0.3 to its default of 1.0 rather
        // than keeping it.
        restoreState (p, full (allButWidth + "<PARAM id=\"width\"/>"));
        EXPECT_FLOAT_EQ (plainValue (p, "width"), 1.0f);
    }
    {
        SCOPED_TRACE ("out-of-range values are clamped and snapped; non-numbers read as 0");
        SarvokFXAudioProcessor p;
        // Trace: drive 7 clamps to 1, gate -500 to its floor -120, decay 1.23456 snaps to 1.23,
        // curve 9 clamps to 5, mix "loud" reads as 0, and size "abc" reads as 0 but ends at 0.5,
        // its lowest allowed value.
        restoreState (p, full ("<PARAM id=\"drive\" value=\"7\"/>"
                               "<PARAM id=\"gate\" value=\"-500\"/>"
                               "<PARAM id=\"decay\" value=\"1.23456\"/>"
                               "<PARAM id=\"curve\" value=\"9\"/>"
                               "<PARAM id=\"size\" value=\"abc\"/>"
                               "<PARAM id=\"mix\" value=\"loud\"/>"));
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 1.0f);
        EXPECT_FLOAT_EQ (plainValue (p, "gate"), -120.0f);
        EXPECT_NEAR (plainValue (p, "decay"), 1.23f, 1e-6f);
        EXPECT_FLOAT_EQ (plainValue (p, "curve"), 5.0f);
        EXPECT_FLOAT_EQ (plainValue (p, "size"), 0.5f);
        EXPECT_FLOAT_EQ (plainValue (p, "mix"), 0.0f);
    }
    {
        SCOPED_TRACE ("unknown children stay in the tree and are saved again");
        SarvokFXAudioProcessor p;
        // An id no parameter knows is kept in the tree and written again on save, while known ids
        // still load.
        restoreState (p, full ("<PARAM id=\"drive\" value=\"0.5\"/><PARAM id=\"future knob\" value=\"3\"/>"));
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 0.5f);
        EXPECT_TRUE (xmlTextOf (saveState (p)).contains ("future knob"));
    }
    {
        SCOPED_TRACE ("text beyond ASCII loads and saves again");
        SarvokFXAudioProcessor p;
        // The bytes after "gr" are the UTF-8 for three characters beyond ASCII; the round trip
        // below must keep the block byte for byte.
        restoreState (p, full (juce::String::fromUTF8 ("<PARAM id=\"drive\" value=\"0.5\"/><PARAM id=\"gr\xc3\xb6\xc3\x9f\xe2\x82\xac\" value=\"1\"/>")));
        EXPECT_TRUE (p.hasRestoredState());
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 0.5f);
        SarvokFXAudioProcessor q;
        restoreState (q, saveState (p));
        EXPECT_TRUE (q.hasRestoredState());
        EXPECT_EQ (saveState (q), saveState (p));
    }
    {
        SCOPED_TRACE ("XML's escapes, quotes, comments, text and spacing are read as XML has them");
        SarvokFXAudioProcessor p;
        // Uses single quotes, spaces around '=', a processing instruction and comments outside the
        // root, CRLF, character references in an id and values, a CDATA section and a close tag
        // broken over a line.
        restoreState (p, blockFromXmlText ("<?pi before the tree?>\n<!-- a preset -->\n<PARAMS >\n"
                                           "  <PARAM id='drive' value = '0.25' />\r\n"
                                           "  text &amp; <![CDATA[<PARAM id=\"mix\" value=\"0\"/>]]>\n"
                                           "  <PARAM id=\"g&#97;te\" value=\"&#x2D;60\"><!-- kept --></PARAM  >\n"
                                           "  <PARAM id=\"width\" value=\"&#48;.5\"/>\n"
                                           "</PARAMS\n>\n<!-- after -->\t"));
        EXPECT_TRUE (p.hasRestoredState());
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 0.25f);
        // "g&#97;te" becomes "gate" and "&#x2D;60" becomes "-60", so references are expanded
        // before ids are matched and values read.
        EXPECT_FLOAT_EQ (plainValue (p, "gate"), -60.0f);
        EXPECT_FLOAT_EQ (plainValue (p, "width"), 0.5f);
        // The CDATA holds a PARAM for mix that would set it to 0; since CDATA is text, mix keeps
        // the value a fresh instance has.
        EXPECT_FLOAT_EQ (plainValue (p, "mix"), plainValue (reference, "mix")) << "CDATA is text, not a child";
    }
    {
        SCOPED_TRACE ("a stored length beyond the data parses the bytes present");
        auto block = editedState();
        // 0x7fff0000 is roughly 2 GB, far past the block's real end: the reader parses the bytes
        // actually present instead of refusing.
        const juce::uint32 huge = 0x7fff0000u;
        block.copyFrom (&huge, 4, 4);
        SarvokFXAudioProcessor p;
        restoreState (p, block);
        EXPECT_FLOAT_EQ (plainValue (p, "width"), 0.25f);
    }
    {
        SCOPED_TRACE ("trailing bytes after the stated length are ignored");
        auto block = editedState();
        // The garbage lands after the terminating zero, beyond the stated length, so the reader
        // never looks at it.
        block.append ("garbage that is not xml", 23);
        SarvokFXAudioProcessor p;
        restoreState (p, block);
        EXPECT_FLOAT_EQ (plainValue (p, "curve"), 4.0f);
        EXPECT_FLOAT_EQ (plainValue (p, "enable cab sim"), 0.0f);
    }
}

TEST (State, PrepareNeverOverridesValuesAHostOrPlayerSet)
{
    // A new instance starts on program 0; hosts prepare before or after restoring a session,
    // and again on rate, block-size and bypass changes: none of that may bring program 0 back.
    {
        SCOPED_TRACE ("edits before and between prepares are kept");
        SarvokFXAudioProcessor p;
        // A new instance starts on program 0; each later prepareToPlay must leave the values set
        // by hand alone.
        EXPECT_EQ (p.getCurrentProgram(), 0);
        setPlain (p, "drive", 0.2f);
        p.prepareToPlay (48000.0, 256);
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 0.2f);

        setPlain (p, "drive", 0.3f);
        setPlain (p, "eqmid", 0.5f);
        // Two more prepares with different rates and block sizes, as hosts do on a settings
        // change.
        p.prepareToPlay (96000.0, 512);
        p.prepareToPlay (44100.0, 64);
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 0.3f);
        EXPECT_FLOAT_EQ (plainValue (p, "eqmid"), 0.5f);
    }
    {
        SCOPED_TRACE ("a state restored before the first prepare is kept");
        SarvokFXAudioProcessor p;
        restoreState (p, editedState());
        p.prepareToPlay (48000.0, 256);
        // editedState was saved from an instance on program 0, so 0 here is the restored program,
        // and the checks below show its values were not reloaded over the edits.
        EXPECT_EQ (p.getCurrentProgram(), 0);
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 0.5f);
        EXPECT_FLOAT_EQ (plainValue (p, "width"), 0.25f);
    }
    {
        SCOPED_TRACE ("a state restored after prepare survives later prepares");
        SarvokFXAudioProcessor p;
        p.prepareToPlay (48000.0, 256);
        restoreState (p, editedState());
        p.prepareToPlay (48000.0, 1024);
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 0.5f);
        EXPECT_FLOAT_EQ (plainValue (p, "curve"), 4.0f);
    }
    {
        SCOPED_TRACE ("a program chosen before the first prepare is kept");
        SarvokFXAudioProcessor p;
        p.setCurrentProgram (7);
        p.prepareToPlay (48000.0, 256);
        EXPECT_EQ (p.getCurrentProgram(), 7);
        // Program 7's curve is 0, unlike the default state, which shows the chosen program really
        // loaded and stayed loaded through prepare.
        EXPECT_FLOAT_EQ (plainValue (p, "curve"), 0.0f);
    }
}

/** Hosts write their program parameter back after a restore, as the JUCE wrappers do with
    the index getCurrentProgram reports. Whatever the block says, that must not load a program
    over the restored values. */
TEST (State, RestoredStateNamesTheProgramAHostWritesBack)
{
    // Builds a block whose root carries the given attributes and which sets drive to 0.25 and
    // width to 0.5.
    const auto withRoot = [] (const juce::String& rootAttributes)
    {
        return blockFromXmlText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS" + rootAttributes
                                 + "><PARAM id=\"drive\" value=\"0.25\"/><PARAM id=\"width\" value=\"0.5\"/></PARAMS>");
    };

    struct Case
    {
        const char* name;
        juce::String rootAttributes;
        int programBefore; // -1: a fresh instance
        int expected;
    };

    // Only a whole number from 0 to 9 is taken: 10, 2.5 and text fall back to 0 on a fresh
    // instance, a negative index keeps the current program, and 4294967299 (2^32 + 3) is refused
    // rather than wrapped to 3.
    const Case cases[] = {
        { "names program 3", " program=\"3\"", -1, 3 },
        { "names program 9 over program 5", " program=\"9\"", 5, 9 },
        { "older block, new instance", "", -1, 0 },
        { "older block, instance on program 7", "", 7, 7 },
        { "index out of range", " program=\"10\"", -1, 0 },
        { "negative index", " program=\"-1\"", 4, 4 },
        { "not a whole number", " program=\"2.5\"", -1, 0 },
        { "not a number", " program=\"Very Metal\"", -1, 0 },
        { "huge number", " program=\"4294967299\"", -1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SarvokFXAudioProcessor p;
        if (c.programBefore >= 0)
            p.setCurrentProgram (c.programBefore);

        restoreState (p, withRoot (c.rootAttributes));
        ASSERT_TRUE (p.hasRestoredState());
        EXPECT_EQ (p.getCurrentProgram(), c.expected);

        // What the framework's wrappers do with a program parameter the host writes.
        const auto hostWritesProgram = [&p] (int index)
        {
            if (index != p.getCurrentProgram())
                p.setCurrentProgram (index);
        };
        hostWritesProgram (std::max (0, c.expected));
        // A prepare after the write must not bring the program's own values back either.
        p.prepareToPlay (48000.0, 256);
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 0.25f);
        EXPECT_FLOAT_EQ (plainValue (p, "width"), 0.5f);
    }
}

TEST (State, SavedProgramSurvivesTwoSavesAndAPlayerCanStillChooseAnother)
{
    SarvokFXAudioProcessor session;
    session.prepareToPlay (48000.0, 256);
    // Chosen after prepare, then edited, so the saved values differ from program 4 as it loads.
    session.setCurrentProgram (4);
    setPlain (session, "out gain", 0.2f);
    setPlain (session, "decay", 10.05f);

    // Save, reload, save again: the second block equals the first.
    const auto firstSave = saveState (session);
    EXPECT_TRUE (xmlTextOf (firstSave).contains ("<PARAMS program=\"4\">")) << xmlTextOf (firstSave);
    SarvokFXAudioProcessor reloaded;
    restoreState (reloaded, firstSave);
    reloaded.prepareToPlay (48000.0, 256);
    EXPECT_EQ (reloaded.getCurrentProgram(), 4);
    EXPECT_FLOAT_EQ (plainValue (reloaded, "out gain"), 0.2f);
    EXPECT_FLOAT_EQ (plainValue (reloaded, "decay"), 10.05f);
    // Saving the reloaded instance reproduces the first save byte for byte, program attribute
    // included.
    EXPECT_EQ (saveState (reloaded), firstSave);

    // A different program is a real choice and loads.
    reloaded.setCurrentProgram (0);
    EXPECT_EQ (reloaded.getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ (plainValue (reloaded, "out gain"), 0.691f);
}
juce::MemoryBlock stateFile (const char* name)
{
    juce::MemoryBlock b;
    // SARVOKFX_STATE_DATA names a directory given to the build; a missing file fails this check
    // and returns an empty block, which the caller's checks then reject.
    EXPECT_TRUE (juce::File (SARVOKFX_STATE_DATA).getChildFile (name).loadFileAsData (b)) << name;
    return b;
}

/** The processor time a restore takes on this thread: what the host's message thread waits,
    without the time other work on a shared machine takes from it. */
double secondsToRestore (SarvokFXAudioProcessor& p, const juce::MemoryBlock& block)
{
    // CLOCK_THREAD_CPUTIME_ID counts CPU time of the calling thread alone, so the measurement does
    // not grow when other processes or threads share the machine.
    const auto threadSeconds = []
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        // Seconds plus nanoseconds as one double: 2 s and 500000000 ns give 2.5.
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    };

    const auto start = threadSeconds();
    restoreState (p, block);
    return threadSeconds() - start;
}

/** Presets shared as files, far larger than a state, that once took seconds to minutes to
    load: the time grew with the square of their elements or attributes, and a host
    restores on its message thread. */
TEST (State, OversizedPresetsAreRefusedAtOnce)
{
    struct Case
    {
        const char* file;
        const char* reason;
    };

    // 50000 children carry two attributes each (id and value), 100000 in all, so every file fails
    // on the attribute bound of 4096 before its elements are counted.
    const Case cases[] = {
        { "state-20000-attributes.state", "it has more than 4096 attributes" },
        { "state-50000-children.state", "it has more than 4096 attributes" }, // two per child
        { "state-100000-attributes.state", "it has more than 4096 attributes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto block = stateFile (c.file);
        SarvokFXAudioProcessor p;
        setPlain (p, "drive", 0.3f);
        const auto before = saveState (p);

        // Loose enough for the sanitizers: each takes milliseconds (it took 2 to 50 s).
        EXPECT_LT (secondsToRestore (p, block), 1.0);
        EXPECT_FALSE (p.hasRestoredState());
        EXPECT_EQ (saveState (p), before);
        // The refusal reason is compared word for word, so a change to its wording needs these
        // strings changed too.
        EXPECT_EQ (readStateBlock (block.getData(), (int) block.getSize()).refusal, c.reason);
    }
}

/** Each bound of a state's shape, just within it and just beyond. The bounds count the state
    as the plug-in saves it again, with every parameter and the program: a state accepted
    once always loads again. */
TEST (State, ShapeLimitsJustWithinAndJustBeyond)
{
    using namespace StateBlockLimits;

    // Every parameter as the framework writes it (24 elements, 48 attributes), drive at 0.25.
    const auto parameters = []
    {
        // Saves an instance with drive at 0.25 and keeps the text from the first "<PARAM " up to
        // the closing root tag: all 24 parameter children, 48 attributes.
        SarvokFXAudioProcessor p;
        setPlain (p, "drive", 0.25f);
        const auto text = xmlTextOf (saveState (p));
        return text.fromFirstOccurrenceOf ("<PARAM ", true, false).upToLastOccurrenceOf ("</PARAMS>", false, false);
    }();
    // A root with program="0" (one attribute), the given extra attributes, the full parameter
    // children and then any further content.
    const auto complete = [&parameters] (const juce::String& rootAttributes, const juce::String& inside)
    { return "<PARAMS program=\"0\"" + rootAttributes + ">" + parameters + inside + "</PARAMS>"; };
    const auto repeated = [] (const char* text, int times) { return juce::String::repeatedString (text, times); };
    // n empty attributes named a0, a1 and so on, so each name is unique.
    const auto attributes = [] (int n)
    {
        juce::String s;
        for (int i = 0; i < n; ++i)
            s << " a" << i << "=\"\"";
        return s;
    };
    // Text of the given size, as the framework writes it but for the declaration
    // ("<?xml version="1.0" encoding="UTF-8"?> ", 39 bytes) that saving adds.
    const auto ofTextSize = [&complete] (int bytes)
    {
        // Measures the text with an empty pad attribute, then fills the pad with 'A' to reach the
        // size asked for: if the bare text is 2000 bytes and 2100 are wanted, the pad gets 100
        // characters.
        const auto bare = complete (" pad=\"\"", {});
        return complete (" pad=\"" + juce::String::repeatedString ("A", bytes - bare.length()) + "\"", {});
    };
    // The declaration and the space after it that saving adds, counted so that a state's saved
    // size can be computed from the text given here.
    const int declaration = 39;

    struct Case
    {
        const char* name;
        juce::String text;
        const char* refusal; // null: accepted
    };

    // Counts include the root, the 24 parameter elements and 49 attributes (program plus 48):
    // maxElements - 25 extra elements give exactly 4096, one more gives 4097. A tree lacking
    // parameters is counted with the 24 it would gain on save (4072 + 24 = 4096 passes, 4073 + 24
    // fails), and a root without program counts the one attribute saving adds.
    const Case cases[] = {
        { "4096 elements", complete ({}, repeated ("<x/>", maxElements - 25)), nullptr },
        { "4097 elements", complete ({}, repeated ("<x/>", maxElements - 24)), "it has more than 4096 elements" },
        { "4072 elements, 24 parameters missing", "<PARAMS>" + repeated ("<x/>", maxElements - 25) + "</PARAMS>", nullptr },
        { "4073 elements, 24 parameters missing", "<PARAMS>" + repeated ("<x/>", maxElements - 24) + "</PARAMS>",
          "it has 4073 elements, more than 4096 with the 24 added for the parameters it lacks" },
        { "4096 attributes, most on the root", complete (attributes (maxAttributes - 49), {}), nullptr },
        { "4097 attributes, most on the root", complete (attributes (maxAttributes - 48), {}), "it has more than 4096 attributes" },
        { "4096 attributes over many elements", complete ({}, repeated ("<x a=\"\"/>", maxAttributes - 49)), nullptr },
        { "4097 attributes over many elements", complete ({}, repeated ("<x a=\"\"/>", maxAttributes - 48)),
          "it has more than 4096 attributes" },
        { "4096 attributes with the program still to come",
          "<PARAMS" + attributes (maxAttributes - 48) + ">" + parameters + "</PARAMS>",
          "it has 4096 attributes, more than 4096 with the 1 added for the parameters and the program" },
        { "32 levels below the root", complete ({}, repeated ("<a>", maxDepth) + repeated ("</a>", maxDepth)), nullptr },
        { "33 levels below the root", complete ({}, repeated ("<a>", maxDepth + 1) + repeated ("</a>", maxDepth + 1)),
          "its elements nest more than 32 levels below the root" },
        { "text that saves to 8 MiB less the reserve", ofTextSize (maxTextBytes - textReserveBytes - declaration), nullptr },
        { "text that saves to a byte more", ofTextSize (maxTextBytes - textReserveBytes - declaration + 1),
          "saved again, its text would have more than the 8 MiB a state may hold" },
        { "8 MiB of text", ofTextSize (maxTextBytes), "saved again, its text would have more than the 8 MiB a state may hold" },
        { "8 MiB and one byte of text", ofTextSize (maxTextBytes + 1), "its text has 8388609 bytes, more than the 8 MiB a state may hold" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto block = blockFromXmlText (c.text);
        const auto reading = readStateBlock (block.getData(), (int) block.getSize());
        // Readability and refusal must agree: accepted means a valid tree and an empty reason,
        // refused means no tree and exactly the expected reason.
        EXPECT_EQ (reading.tree.isValid(), c.refusal == nullptr);
        EXPECT_EQ (reading.refusal, c.refusal == nullptr ? juce::String() : juce::String (c.refusal));

        SarvokFXAudioProcessor p;
        restoreState (p, block);
        EXPECT_EQ (p.hasRestoredState(), c.refusal == nullptr);

        // Only texts built by complete carry the parameter children that set drive; the ones with
        // parameters missing leave it at its default.
        if (c.refusal == nullptr && c.text.startsWith ("<PARAMS program"))
        {
            EXPECT_FLOAT_EQ (plainValue (p, "drive"), 0.25f);
        }

        // What is accepted once loads again once saved.
        if (c.refusal == nullptr)
        {
            // Proves the bounds count the saved form: a state accepted once, then saved with its
            // added parameters and program, must be accepted again.
            SarvokFXAudioProcessor again;
            restoreState (again, saveState (p));
            EXPECT_TRUE (again.hasRestoredState());
        }
    }
}

/** A state may soon carry a player's own cabinet response: 2 s of stereo at 192 kHz in
    32-bit floats fits, is kept as the bytes it was, and is saved again unchanged. */
TEST (State, CarriesAnEmbeddedImpulseResponse)
{
    // 2 s × 2 channels × 192000 frames × 4 bytes = 3,072,000 bytes of random data, so any change
    // to the bytes on the way through would show.
    juce::MemoryBlock response (2 * 2 * 192000 * sizeof (float));
    juce::Random random (18);
    random.fillBitsRandomly (response.getData(), response.getSize());

    SarvokFXAudioProcessor source;
    setPlain (source, "width", 0.25f);
    // Stored as a binary property on the state tree next to the parameters; the tests above show a
    // binary attribute is checked for its announced size.
    source.apvts.state.setProperty ("response", response, nullptr);
    const auto block = saveState (source);
    // The saved block, response included, stays below the 8 MiB a state may hold.
    EXPECT_LT (block.getSize(), (size_t) StateBlockLimits::maxTextBytes);

    SarvokFXAudioProcessor target;
    EXPECT_LT (secondsToRestore (target, block), 1.0);
    ASSERT_TRUE (target.hasRestoredState());
    EXPECT_FLOAT_EQ (plainValue (target, "width"), 0.25f);
    const auto* kept = target.apvts.state["response"].getBinaryData();
    ASSERT_NE (kept, nullptr);
    // The response comes back with the exact bytes it had, and the next save equals the block that
    // was loaded.
    EXPECT_EQ (*kept, response);
    EXPECT_EQ (saveState (target), block);
}

/** A value that reads as a number that is not finite takes the parameter's default, as a
    child without a value does, with a warning; the rest of the state loads, and no later
    save holds such a number. Finite values out of range are still clamped. */
TEST (State, ValuesThatAreNotFiniteTakeTheirDefault)
{
    // A block whose gate value is the given text, with width at 0.25 to show that the rest of the
    // state still loads.
    const auto withGate = [] (const juce::String& value)
    {
        return blockFromXmlText ("<PARAMS><PARAM id=\"gate\" value=\"" + value + "\"/><PARAM id=\"width\" value=\"0.25\"/></PARAMS>");
    };

    // Parses the saved text again and fails if it cannot be parsed or if any value attribute reads
    // as NaN or infinity.
    const auto savedValuesAreFinite = [] (SarvokFXAudioProcessor& p)
    {
        const auto block = saveState (p);
        const auto xml = juce::parseXML (xmlTextOf (block));

        if (xml == nullptr)
            return false;

        for (auto* child : xml->getChildIterator())
            if (child->hasAttribute ("value") && ! std::isfinite (child->getDoubleAttribute ("value")))
                return false;

        return true;
    };

    // Covers NaN and infinity in several spellings, plus 1e999 and -1e400, which are too large for
    // a double and so read as infinity.
    for (const auto* text : { "nan", "NaN", "-nan", " nan", "nan(1)", "inf", "-inf", "+Inf", "infinity", "1e999", "-1e400" })
    {
        SCOPED_TRACE (text);
        const auto block = withGate (text);
        const auto reading = readStateBlock (block.getData(), (int) block.getSize());
        ASSERT_TRUE (reading.tree.isValid()) << reading.refusal;
        EXPECT_EQ (reading.warnings.joinIntoString ("|"),
                   "gate: value \"" + juce::String (text) + "\" is not a finite number; it takes its default -70.4");

        SarvokFXAudioProcessor p;
        // gate starts at -100, so ending at -70.4 shows the default replaced it rather than the
        // old value being kept.
        setPlain (p, "gate", -100.0f);
        restoreState (p, block);
        EXPECT_TRUE (p.hasRestoredState());
        EXPECT_FLOAT_EQ (plainValue (p, "gate"), -70.4f);
        EXPECT_FLOAT_EQ (plainValue (p, "width"), 0.25f);
        EXPECT_TRUE (savedValuesAreFinite (p));
    }

    struct Clamped
    {
        const char* text;
        float expected;
    };

    // These stay finite as doubles and are clamped silently to gate's range of -120 to -20; 3.5e38
    // is above the largest float yet still clamps to -20 with no warning.
    for (const auto& c : { Clamped { "1e300", -20.0f }, Clamped { "-1e300", -120.0f }, Clamped { "3.5e38", -20.0f } })
    {
        SCOPED_TRACE (c.text);
        const auto block = withGate (c.text);
        EXPECT_TRUE (readStateBlock (block.getData(), (int) block.getSize()).warnings.isEmpty());
        SarvokFXAudioProcessor p;
        restoreState (p, block);
        EXPECT_FLOAT_EQ (plainValue (p, "gate"), c.expected);
        EXPECT_TRUE (savedValuesAreFinite (p));
    }

    {
        SCOPED_TRACE ("a child no parameter knows loses its value too");
        // An unknown child cannot take a default, so its non-finite value is dropped and it is
        // saved again as an id alone.
        const auto block = blockFromXmlText ("<PARAMS><PARAM id=\"future knob\" value=\"nan\"/></PARAMS>");
        EXPECT_EQ (readStateBlock (block.getData(), (int) block.getSize()).warnings.joinIntoString ("|"),
                   "future knob: value \"nan\" is not a finite number; it is dropped");
        SarvokFXAudioProcessor p;
        restoreState (p, block);
        EXPECT_TRUE (p.hasRestoredState());
        EXPECT_TRUE (xmlTextOf (saveState (p)).contains ("<PARAM id=\"future knob\"/>"));
    }
    {
        SCOPED_TRACE ("the shared preset that set drive to nan");
        // A preset file that sets drive to nan; drive goes from 0.3 to its default of 1, and the
        // warning reads the same as for a hand-built block.
        const auto block = stateFile ("state-nan-drive.state");
        EXPECT_EQ (readStateBlock (block.getData(), (int) block.getSize()).warnings.joinIntoString ("|"),
                   "drive: value \"nan\" is not a finite number; it takes its default 1");
        SarvokFXAudioProcessor p;
        setPlain (p, "drive", 0.3f);
        restoreState (p, block);
        EXPECT_TRUE (p.hasRestoredState());
        EXPECT_FLOAT_EQ (plainValue (p, "drive"), 1.0f);
        EXPECT_TRUE (savedValuesAreFinite (p));
    }
}

} // namespace

