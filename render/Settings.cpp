/*
 * Turns the command line's program, state file and parameter overrides into ProcessorSettings, and
 * applies those settings to a processor. resolveSettings checks every value against a scratch
 * processor first, so bad input fails before any render starts. applySettings then sets the
 * program, loads the state and applies the overrides, in that order, so later steps win.
 * programTable and parameterTable produce the listings, using numberText to print values to their
 * parameter's step.
 */
#include "Settings.h"
#include "NumberText.h"
#include "ParameterTable.h"
#include "RenderError.h"
#include "StateBlock.h"

#include <iostream>
#include <limits>

namespace
{
juce::String quoted (const juce::String& s)
{
    return "\"" + s + "\"";
}

/** The value with as many decimals as the step has (at most 6), trailing zeros dropped:
    -70.4 rather than the float's -70.39999. */
juce::String numberText (float value, float step = 0.00001f)
{
    // Decimals follow the step: 0.1 gives 1 and 0.01 gives 2, so -70.39999 with step 0.1 prints as
    // -70.4; the small offset keeps 0.1 from rounding up to 2.
    const auto decimals = juce::jlimit (0, 6, (int) std::ceil (-std::log10 (step) - 1.0e-6));
    auto text = juce::String (value, decimals);

    // Zeros are trimmed only after a decimal point, so "100" stays and "2.50" becomes "2.5".
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    // A small negative value rounded to zero decimals would print "-0".
    return text == "-0" ? juce::String ("0") : text;
}

bool isSwitch (const juce::RangedAudioParameter& p)
{
    return dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr;
}

// Choices, integers and switches accept only whole numbers.
bool isWholeNumbered (const juce::RangedAudioParameter& p)
{
    return dynamic_cast<const juce::AudioParameterChoice*> (&p) != nullptr
        || dynamic_cast<const juce::AudioParameterInt*> (&p) != nullptr
        || isSwitch (p);
}

juce::MemoryBlock readStateFile (const juce::String& path)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));

    if (file.isDirectory())
        throw fileError ("state file is a folder, not a file: " + path);

    if (! file.existsAsFile())
        throw fileError ("state file not found: " + path);

    // The processor reads a block of at most 2 GB (its size is an int).
    if (file.getSize() > std::numeric_limits<int>::max())
        throw fileError ("cannot use state file " + path + ": it has " + juce::String (file.getSize())
                         + " bytes, far more than a state may hold");

    juce::MemoryBlock block;

    if (! file.loadFileAsData (block))
        throw fileError ("cannot read state file: " + path);

    // The processor reads the block with the same reader and ignores one it cannot use
    // without a word; here that is an error, and what it drops is said.
    const auto reading = readStateBlock (block.getData(), (int) block.getSize());

    if (! reading.tree.isValid())
        throw fileError ("cannot use state file " + path + ": " + reading.refusal);

    for (const auto& warning : reading.warnings)
        std::cerr << "sarvokfx-render: warning: state " << path << ": " << warning << "\n";

    return block;
}
juce::String choiceList (const juce::AudioParameterChoice& choice)
{
    juce::StringArray names;
    for (int i = 0; i < choice.choices.size(); ++i)
        names.add (juce::String (i) + " " + quoted (choice.choices[i]));
    return names.joinIntoString (", ");
}

/** The choice a text names: the whole name, or the start of just one name (a shown name
    may carry a suffix such as " (mono)"), ignoring case. -1 for a number; throws for a name
    that fits none or several. */
int findChoice (const juce::AudioParameterChoice& choice, const juce::String& text)
{
    // indexOf with true ignores case, so an exact name matches in any case.
    const auto exact = choice.choices.indexOf (text, true);

    if (exact >= 0)
        return exact;

    double number = 0.0;

    // A numeric text gives -1, and the caller treats it as an index in the number path.
    if (parseNumberText (text, number))
        return -1;

    juce::Array<int> starting;
    for (int i = 0; i < choice.choices.size(); ++i)
        if (text.isNotEmpty() && choice.choices[i].startsWithIgnoreCase (text))
            starting.add (i);

    if (starting.size() == 1)
        return starting[0];

    const auto id = choice.getParameterID();

    if (starting.size() > 1)
        throw usageError ("value " + quoted (text) + " for " + quoted (id) + " fits several choices; choices are "
                          + choiceList (choice));

    throw usageError ("value " + quoted (text) + " for " + quoted (id) + " is not a number or a choice; choices are "
                      + choiceList (choice));
}
} // namespace

int findProgram (juce::AudioProcessor& processor, const juce::String& numberOrName)
{
    const auto text = numberOrName.trim();
    const auto count = processor.getNumPrograms();
    double number = 0.0;

    if (parseNumberText (text, number))
    {
        // Only whole numbers from 0 to count - 1 are accepted; "1.5" or count itself is rejected.
        if (number == std::floor (number) && number >= 0.0 && number < count)
            return (int) number;

        throw usageError ("unknown program " + text + " (programs are 0 to " + juce::String (count - 1)
                          + ", see --list-programs)");
    }

    // Names are matched only after the number check, so numeric text is always read as an index.
    for (int i = 0; i < count; ++i)
        if (processor.getProgramName (i).equalsIgnoreCase (text))
            return i;

    throw usageError ("unknown program " + quoted (text) + " (see --list-programs)");
}

float parsePlainValue (juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto id = parameter.getParameterID();
    const auto& range = parameter.getNormalisableRange();
    const auto t = text.trim();

    // Choice names are tried first; numeric text falls through to the range check below.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        const auto index = findChoice (*choice, t);

        if (index >= 0)
            return (float) index;
    }

    // Switches also take on/true and off/false in any case; 0 and 1 go through the number path.
    if (isSwitch (parameter))
    {
        if (t.equalsIgnoreCase ("on") || t.equalsIgnoreCase ("true"))
            return 1.0f;
        if (t.equalsIgnoreCase ("off") || t.equalsIgnoreCase ("false"))
            return 0.0f;
    }

    double number = 0.0;

    if (! parseNumberText (t, number))
        throw usageError ("value " + quoted (t) + " for " + quoted (id) + " is not a number");

    const auto value = (float) number;

    // Written as a negated test so that a NaN, which fails both comparisons, is rejected too.
    if (! (value >= range.start && value <= range.end))
        throw usageError ("value " + t + " for " + quoted (id) + " is out of range ("
                          + numberText (range.start, range.interval) + " to " + numberText (range.end, range.interval) + ")");

    if (isWholeNumbered (parameter) && value != std::floor (value))
        throw usageError ("value " + t + " for " + quoted (id) + " must be a whole number");

    return value;
}

ProcessorSettings resolveSettings (const RenderOptions& options)
{
    SarvokFXAudioProcessor scratch;
    ProcessorSettings settings;

    if (options.program.isNotEmpty())
        settings.program = findProgram (scratch, options.program);
    else if (options.stateFile.isEmpty())
        settings.program = 0;

    if (options.stateFile.isNotEmpty())
        settings.state = readStateFile (options.stateFile);

    for (const auto& o : options.overrides)
    {
        auto* parameter = scratch.apvts.getParameter (o.id);

        if (parameter == nullptr)
            throw usageError ("unknown parameter ID " + quoted (o.id) + " (see --list-params)");

        // Stored as plain values, in command-line order, and converted to 0..1 only when applied.
        settings.overrides.emplace_back (o.id, parsePlainValue (*parameter, o.value));
    }

    return settings;
}

// The order matters: a state replaces what the program set, and overrides come last so they win
// over both.
void applySettings (SarvokFXAudioProcessor& processor, const ProcessorSettings& settings)
{
    if (settings.program >= 0)
        processor.setCurrentProgram (settings.program);

    if (! settings.state.isEmpty())
        processor.setStateInformation (settings.state.getData(), (int) settings.state.getSize());

    for (const auto& [id, value] : settings.overrides)
    {
        auto* parameter = processor.apvts.getParameter (id);
        jassert (parameter != nullptr);
        // The plain value is converted through the parameter's own range before it is set.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}

juce::String programTable (juce::AudioProcessor& processor)
{
    juce::String text ("  #  name\n");

    // Indices are right-aligned in three columns under the "#" header.
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        text << juce::String (i).paddedLeft (' ', 3) << "  " << processor.getProgramName (i) << "\n";

    return text;
}

juce::String parameterTable (SarvokFXAudioProcessor& processor)
{
    const auto column = [] (const juce::String& s, int width) { return s.paddedRight (' ', width) + " "; };

    juce::String text;
    text << column ("ID", 21) << column ("name", 20) << column ("range", 13) << column ("step", 8)
         << "default\n";

    // Rows follow kParameters order; each ID is expected to exist in apvts.
    for (const auto& info : kParameters)
    {
        const auto* id = info.id;
        auto* p = processor.apvts.getParameter (id);
        const auto& range = p->getNormalisableRange();
        // The default is held as a 0..1 value and converted back to a plain value for display.
        const auto defaultPlain = p->convertFrom0to1 (p->getDefaultValue());
        const auto rangeText = numberText (range.start, range.interval) + " to " + numberText (range.end, range.interval);

        juce::String detail;

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
        {
            for (int i = 0; i < choice->choices.size(); ++i)
                detail << (i == 0 ? "" : ", ") << i << " " << choice->choices[i];
        }
        else if (isSwitch (*p))
        {
            detail = "0 off, 1 on";
        }

        // Names are cut to 20 characters to fit their column.
        text << column (id, 21) << column (p->getName (20), 20) << column (rangeText, 13)
             << column (numberText (range.interval), 8) << numberText (defaultPlain, range.interval);

        if (detail.isNotEmpty())
            text << "   (" << detail << ")";

        text << "\n";
    }

    text << "\nIDs with spaces need quotes: --set \"out gain=0.5\". Float values snap to their step.\n";
    return text;
}
