/*
 * Turns the argument list into RenderOptions, checking only syntax and ranges. ArgumentReader
 * walks the arguments and remembers a value split off a "--name=value" argument, so valueFor can
 * hand it out instead of consuming the next argument. Small helpers check numbers, the format, the
 * plot name and --set pairs, each raising a usage error on bad input. parseCommandLine dispatches
 * on each option, switching to inputs only after "--". helpText returns the fixed usage text.
 */
#include "CommandLine.h"
#include "RenderError.h"
#include "NumberText.h"

namespace
{
// These bounds are inclusive and are the ranges quoted by the usage errors and the help text.
constexpr int maxBlockSize = 65536;
constexpr int maxJobs = 64;
constexpr double minRate = 8000.0;
constexpr double maxRate = 384000.0;
constexpr double maxTailSeconds = 600.0;

/** Walks the arguments; "--name=value" and "--name value" both give a value. */
class ArgumentReader
{
public:
    // Keeps a reference, so the array must outlive the reader.
    explicit ArgumentReader (const juce::StringArray& a) : args (a) {}

    bool atEnd() const { return index >= args.size(); }

    /** The next argument; a long option is split at its first '=' unless only inputs
        follow (after "--"). */
    juce::String next (bool onlyInputsFollow)
    {
        // The pending value is reset on every call, so a value split from one option never carries
        // over to the next. "--rate=44100" returns "--rate" with "44100" pending. "-r=44100" is
        // left whole and later reported as an unknown option.
        auto arg = args[index++];
        pendingValue = {};
        hasPendingValue = false;

        if (! onlyInputsFollow && arg.startsWith ("--") && arg.containsChar ('='))
        {
            pendingValue = arg.fromFirstOccurrenceOf ("=", false, false);
            hasPendingValue = true;
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
        }

        return arg;
    }

    // Without a split value this consumes the following argument whatever it is, so "-o -x" sets
    // the folder to "-x".
    juce::String valueFor (const juce::String& option)
    {
        if (hasPendingValue)
        {
            hasPendingValue = false;
            return pendingValue;
        }

        if (atEnd())
            throw usageError (option + " needs a value");

        return args[index++];
    }

    /** True when a flag was written as "--flag=something". */
    bool flagHasValue() const { return hasPendingValue; }

private:
    const juce::StringArray& args;
    int index = 0;
    juce::String pendingValue;
    bool hasPendingValue = false;
};

// The bounds are inclusive; "--tail 700" fails as out of range (0 to 600).
double numberInRange (const juce::String& option, const juce::String& text, double low, double high)
{
    double value = 0.0;

    if (! parseNumberText (text, value))
        throw usageError (option + " needs a number, not \"" + text + "\"");

    if (value < low || value > high)
        throw usageError (option + " " + text + " is out of range (" + juce::String (low) + " to "
                          + juce::String (high) + ")");

    return value;
}

int wholeNumberInRange (const juce::String& option, const juce::String& text, int low, int high)
{
    // Range is checked before wholeness: "-j 2.5" gets the whole-number error, "-j 100.5" the
    // range error. The cast to int is then in range.
    const auto value = numberInRange (option, text, low, high);

    if (value != std::floor (value))
        throw usageError (option + " needs a whole number, not \"" + text + "\"");

    return (int) value;
}

SampleFormat parseFormat (const juce::String& text)
{
    // Comparison is case-insensitive, so "FLOAT" and "Int24" are accepted.
    const auto t = text.toLowerCase();

    if (t == "24" || t == "int24" || t == "pcm24")
        return SampleFormat::int24;

    if (t == "float" || t == "float32" || t == "f32" || t == "32")
        return SampleFormat::float32;

    throw usageError ("--format must be 24 or float, not \"" + text + "\"");
}

/** The picture is always a PNG; a name that says otherwise would mislead. */
juce::String checkPlotName (const juce::String& name)
{
    // Only the name is examined; nothing on disk is touched.
    if (! juce::File::createFileWithoutCheckingPath (name).hasFileExtension ("png"))
        throw usageError ("--plot writes a PNG picture: give a name ending in .png, not \"" + name + "\"");

    return name;
}

ParameterOverride parseOverride (const juce::String& text)
{
    if (! text.containsChar ('='))
        throw usageError ("--set needs ID=VALUE, not \"" + text + "\"");

    ParameterOverride o;
    // The split is at the first '=', so "a=b=c" gives ID "a" and value "b=c". Only the value is
    // trimmed; the ID keeps its spaces as typed. An empty value passes here.
    o.id = text.upToFirstOccurrenceOf ("=", false, false);
    o.value = text.fromFirstOccurrenceOf ("=", false, false).trim();

    if (o.id.isEmpty())
        throw usageError ("--set needs ID=VALUE, not \"" + text + "\"");

    return o;
}
} // namespace

RenderOptions parseCommandLine (const juce::StringArray& args)
{
    RenderOptions options;
    ArgumentReader reader (args);
    bool onlyInputsFollow = false;

    while (! reader.atEnd())
    {
        const auto arg = reader.next (onlyInputsFollow);

        // Without this, "-" would fall through to the unknown-option error. After "--" a file
        // named "-" is accepted.
        if (arg == "-" && ! onlyInputsFollow)
            throw usageError ("reading audio from standard input (-) is not supported: give the input as a file "
                              "(a file named - as ./-)");

        // After "--" every argument is an input, even "--plot".
        if (onlyInputsFollow || ! arg.startsWith ("-"))
        {
            options.inputs.add (arg);
            continue;
        }

        // Rejects a flag written with a value, such as "--quiet=yes".
        const auto flag = [&] (bool& target)
        {
            if (reader.flagHasValue())
                throw usageError (arg + " takes no value");

            target = true;
        };

        if (arg == "--")
            onlyInputsFollow = true;
        else if (arg == "-h" || arg == "--help")
            flag (options.showHelp);
        else if (arg == "--list-programs")
            flag (options.listPrograms);
        else if (arg == "--list-params")
            flag (options.listParams);
        else if (arg == "-q" || arg == "--quiet")
            flag (options.quiet);
        else if (arg == "-p" || arg == "--program")
            options.program = reader.valueFor (arg).trim();
        else if (arg == "-s" || arg == "--set")
            options.overrides.push_back (parseOverride (reader.valueFor (arg)));
        else if (arg == "--state")
            options.stateFile = reader.valueFor (arg);
        else if (arg == "--save-state")
            options.saveStateFile = reader.valueFor (arg);
        else if (arg == "-b" || arg == "--block")
            options.blockSize = wholeNumberInRange (arg, reader.valueFor (arg), 1, maxBlockSize);
        else if (arg == "-j" || arg == "--jobs")
            options.jobs = wholeNumberInRange (arg, reader.valueFor (arg), 1, maxJobs);
        else if (arg == "-r" || arg == "--rate")
            options.sampleRate = numberInRange (arg, reader.valueFor (arg), minRate, maxRate);
        else if (arg == "--tail")
            options.tailSeconds = numberInRange (arg, reader.valueFor (arg), 0.0, maxTailSeconds);
        else if (arg == "-f" || arg == "--format")
            options.format = parseFormat (reader.valueFor (arg));
        else if (arg == "-o" || arg == "--output-dir")
        {
            options.outputDir = reader.valueFor (arg);
            // Records an explicit -o even when its value matches the default ".".
            options.outputDirGiven = true;
        }
        else if (arg == "--plot")
            options.plotFile = checkPlotName (reader.valueFor (arg));
        else
            throw usageError ("unknown option " + arg + " (see --help)");
    }

    // The default is ".", so this is reached only by an explicitly empty value such as
    // "--output-dir=".
    if (options.outputDir.isEmpty())
        throw usageError ("-o needs a folder name");

    return options;
}

juce::String helpText()
{
    // The ranges quoted for --block and --jobs restate maxBlockSize and maxJobs, so changing
    // either needs the text changed too.
    return
        "Usage: sarvokfx-render [options] [INPUT...]\n"
        "\n"
        "Runs SarvokFX offline, exactly as a host runs it: the same processor, parameters,\n"
        "programs and saved states, in host-sized blocks. Each INPUT (WAV, AIFF, FLAC or Ogg\n"
        "Vorbis; mono or stereo) becomes OUTDIR/NAME.sarvokfx.wav. A mono input is played into\n"
        "both channels. With no INPUT the built-in demo phrase (a synthesised DI guitar) is\n"
        "rendered to OUTDIR/demo.sarvokfx.wav.\n"
        "\n"
        "Settings (applied in this order: program, state, then --set):\n"
        "  -p, --program N|NAME   factory program by number or name (default 0, \"Very Metal\",\n"
        "                         unless --state is given)\n"
        "      --state FILE       load a saved state block\n"
        "  -s, --set ID=VALUE     set a parameter by its ID to a plain value in its range; a\n"
        "                         choice also takes its name or the start of just one name\n"
        "                         (--set \"cab_ir=Thrash V30\"), a switch on/off. IDs with\n"
        "                         spaces need quotes: --set \"out gain=0.5\". Repeat as needed.\n"
        "      --save-state FILE  write the resulting state block (loadable with --state); with\n"
        "                         no INPUT, -o or --plot, only the state is written\n"
        "\n"
        "Rendering:\n"
        "  -b, --block N          block size the host announces, 1 to 65536 (default 512);\n"
        "                         the last block of a file may be shorter\n"
        "  -r, --rate HZ          run at this sample rate, resampling inputs that differ\n"
        "                         (default: each input's own rate; the demo's is 48000)\n"
        "      --tail SECONDS     silence appended so a reverb can ring out (default 0)\n"
        "  -j, --jobs N           render up to N inputs at once, 1 to 64 (default: one per\n"
        "                         core); the files are the same as one at a time\n"
        "\n"
        "Output:\n"
        "  -o, --output-dir DIR   folder for the rendered files (default: current folder;\n"
        "                         created if missing). An input is never overwritten.\n"
        "  -f, --format 24|float  24-bit integer or 32-bit float WAV (default float)\n"
        "      --plot FILE.png    draw input and output waveforms and spectra; with several\n"
        "                         inputs, FILE-NAME.png per input\n"
        "  -q, --quiet            no progress bar and no summary lines\n"
        "\n"
        "Information:\n"
        "      --list-programs    the factory programs\n"
        "      --list-params      every parameter: ID, name, range, step, default\n"
        "  -h, --help             this text\n"
        "\n"
        "Exit status: 0 on success, 1 when a file cannot be read or written, 2 for a\n"
        "command line that asks for something unknown or out of range.\n";
}
