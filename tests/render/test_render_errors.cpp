// Every way a command line or a file can be wrong: one line on stderr, the right exit code,
// and nothing written.

#include "RenderTestHelpers.h"

namespace
{
// One row of the parameterised table below: the command line, the exit code it must end with, and
// a fragment of the single error line it must print.
struct ErrorCase
{
    const char* label;
    // The arguments are passed as they stand, so relative paths like a/x.wav resolve inside the
    // fresh temporary folder the renderer is run in; quad.wav, with four channels, is there too
    // for FourChannels.
    std::vector<std::string> args; // run in a folder holding good.wav, mono.wav, notaudio.wav, afile,
                                   // bad.state and a/x.wav, b/x.aiff
    int exitCode;
    // Matched with find, not equality, so a fragment is enough: "input not found" passes whatever
    // path follows it.
    const char* message;           // expected within the error line
};

// Lets googletest print a failing case by its label rather than as raw bytes.
std::ostream& operator<< (std::ostream& os, const ErrorCase& c)
{
    return os << c.label;
}

// Empty on purpose: the fixture only binds ErrorCase as the parameter, and every case does its
// setup inside the one test body.
class RenderErrors : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P (RenderErrors, OneLineExitCodeAndNoOutput)
{
    // Each case gets the same setup and the same five checks; only the arguments and the expected
    // code and message differ.
    const auto& c = GetParam();
    // A fresh folder per case, so files one case leaves can never make another pass or fail.
    TempFolder temp;
    writeAudioFile (temp["good.wav"], makeTestSignal (2, 48000.0, 0.3), 48000.0, TestFormat::wav16);
    writeAudioFile (temp["mono.wav"], makeTestSignal (1, 48000.0, 0.3), 48000.0, TestFormat::wav16);
    temp["a"].createDirectory();
    temp["b"].createDirectory();
    // Two inputs with the same base name in different folders, so that TwoInputsOneOutput can show
    // both mapping to one output name.
    writeAudioFile (temp["a/x.wav"], makeTestSignal (1, 48000.0, 0.2), 48000.0, TestFormat::wav16);
    writeAudioFile (temp["b/x.aiff"], makeTestSignal (1, 48000.0, 0.2), 48000.0, TestFormat::aiff24);
    writeAudioFile (temp["quad.wav"], makeTestSignal (4, 48000.0, 0.2), 48000.0, TestFormat::wav16);
    // Named .wav but holding text, so UnreadableInput expects a refusal that the extension alone
    // cannot prevent.
    temp["notaudio.wav"].replaceWithText ("RIFF? no, just text\n");
    temp["afile"].replaceWithText ("a plain file\n");
    // Well-formed text that lacks the "VC2!" start, which StateNotAState expects to be refused.
    temp["bad.state"].replaceWithText ("<PARAMS/>");
    // The listing below would not notice an input rewritten under the same name; comparing its
    // contents does.
    const auto goodBytes = temp["good.wav"].loadFileAsString();
    // Taken after all the setup, so any difference afterwards can only come from the renderer,
    // hidden temporary files included.
    const auto before = filesIn (temp.folder);

    const auto run = runRenderer (c.args, temp.folder);

    EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
    // No summary at all, even for an input ahead of the failing one: in
    // MissingSecondInputStopsTheFirst, good.wav must not be rendered first.
    EXPECT_EQ (run.out, "");
    EXPECT_EQ (countLines (run.err), 1) << run.err;
    // rfind with position 0 only looks for a match at the very start, so this checks that the line
    // begins with the prefix.
    EXPECT_EQ (run.err.rfind ("sarvokfx-render: error: ", 0), 0u) << run.err;
    // For example, for AboveRange the line must hold "value 1.5 for \"drive\" is out of range (0
    // to 1)" somewhere after the prefix.
    EXPECT_NE (run.err.find (c.message), std::string::npos) << run.err;

    // Nothing new anywhere (temporary files included), and the inputs untouched.
    EXPECT_EQ (filesIn (temp.folder), before);
    EXPECT_EQ (temp["good.wav"].loadFileAsString(), goodBytes);
}

// Exit codes the table expects: 1 when a file, folder or state fails at run time, 2 when the
// command line itself is wrong, conflicting output names included, which must be caught before
// anything is written.
constexpr int failed = 1;
constexpr int badUsage = 2;

// The name generator uses each label as the test name, so labels must be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P (
    Renderer, RenderErrors,
    ::testing::Values (
        ErrorCase { "MissingInput", { "-o", "out", "nothere.wav" }, failed, "input not found: " },
        ErrorCase { "MissingSecondInputStopsTheFirst", { "-o", "out", "good.wav", "nothere.wav" }, failed, "input not found" },
        ErrorCase { "InputIsAFolder", { "-o", "out", "a" }, failed, "input is a folder" },
        ErrorCase { "UnreadableInput", { "-o", "out", "notaudio.wav" }, failed, "not a readable audio file" },
        ErrorCase { "FourChannels", { "-o", "out", "quad.wav" }, failed, "only mono and stereo" },
        ErrorCase { "ProgramNumberTooHigh", { "-o", "out", "-p", "10", "good.wav" }, badUsage, "unknown program 10" },
        ErrorCase { "ProgramNumberNegative", { "-o", "out", "-p", "-1", "good.wav" }, badUsage, "unknown program -1" },
        ErrorCase { "ProgramNotWhole", { "-o", "out", "-p", "1.5", "good.wav" }, badUsage, "unknown program 1.5" },
        ErrorCase { "ProgramName", { "-o", "out", "--program", "Very Metall", "good.wav" }, badUsage,
                    "unknown program \"Very Metall\"" },
        ErrorCase { "UnknownParameter", { "-o", "out", "--set", "volume=1", "good.wav" }, badUsage,
                    "unknown parameter ID \"volume\"" },
        ErrorCase { "IdsAreCaseSensitive", { "-o", "out", "--set", "Drive=1", "good.wav" }, badUsage,
                    "unknown parameter ID \"Drive\"" },
        ErrorCase { "AboveRange", { "-o", "out", "--set", "drive=1.5", "good.wav" }, badUsage,
                    "value 1.5 for \"drive\" is out of range (0 to 1)" },
        ErrorCase { "BelowRange", { "-o", "out", "--set", "gate=-121", "good.wav" }, badUsage,
                    "is out of range (-120 to -20)" },
        ErrorCase { "NotANumber", { "-o", "out", "--set", "out gain=loud", "good.wav" }, badUsage,
                    "value \"loud\" for \"out gain\" is not a number" },
        ErrorCase { "NumberWithJunk", { "-o", "out", "--set", "mix=0.5x", "good.wav" }, badUsage, "is not a number" },
        ErrorCase { "EmptyValue", { "-o", "out", "--set", "mix=", "good.wav" }, badUsage, "is not a number" },
        ErrorCase { "NotANumberIsNotANumber", { "-o", "out", "--set", "mix=nan", "good.wav" }, badUsage, "is not a number" },
        ErrorCase { "IntegerNotWhole", { "-o", "out", "--set", "cascade stages=2.5", "good.wav" }, badUsage,
                    "must be a whole number" },
        ErrorCase { "UnknownChoiceName", { "-o", "out", "--set", "curve=Loud", "good.wav" }, badUsage,
                    "value \"Loud\" for \"curve\" is not a number or a choice; choices are 0 \"SoftTanh\", 1 \"SoftAtan\", "
                    "2 \"HighGain\", 3 \"HigherGain\", 4 \"Fold\", 5 \"Fuzz\"" },
        ErrorCase { "AmbiguousChoiceName", { "-o", "out", "--set", "cab_ir=mesa", "good.wav" }, badUsage,
                    "value \"mesa\" for \"cab_ir\" fits several choices; choices are 0 \"None\", 1 \"Mesa-ish" },
        ErrorCase { "SetWithoutEquals", { "-o", "out", "--set", "drive", "good.wav" }, badUsage, "--set needs ID=VALUE" },
        ErrorCase { "UnknownOption", { "-o", "out", "--loud", "good.wav" }, badUsage, "unknown option --loud" },
        ErrorCase { "OptionWithoutValue", { "good.wav", "--block" }, badUsage, "--block needs a value" },
        ErrorCase { "BlockZero", { "-o", "out", "--block", "0", "good.wav" }, badUsage, "--block 0 is out of range" },
        ErrorCase { "BlockNotWhole", { "-o", "out", "--block", "64.5", "good.wav" }, badUsage, "--block needs a whole number" },
        ErrorCase { "RateNotANumber", { "-o", "out", "--rate", "fast", "good.wav" }, badUsage, "--rate needs a number" },
        ErrorCase { "NegativeTail", { "-o", "out", "--tail", "-1", "good.wav" }, badUsage, "--tail -1 is out of range" },
        ErrorCase { "UnknownFormat", { "-o", "out", "-f", "mp3", "good.wav" }, badUsage, "--format must be 24 or float" },
        ErrorCase { "FlagWithValue", { "--help=yes" }, badUsage, "--help takes no value" },
        ErrorCase { "OutputFolderIsAFile", { "-o", "afile", "good.wav" }, failed, "output folder is a file" },
        ErrorCase { "OutputFolderUnderAFile", { "-o", "afile/out", "good.wav" }, failed, "cannot create output folder" },
        ErrorCase { "PlotUnderAFile", { "-o", "out", "--plot", "afile/p.png", "good.wav" }, failed,
                    "output folder is a file" },
        ErrorCase { "StateUnderAFile", { "-o", "out", "--save-state", "afile/deeper/s.bin", "good.wav" }, failed,
                    "cannot create output folder" },
        ErrorCase { "SaveStateOverInput", { "-o", "out", "--save-state", "good.wav", "mono.wav", "good.wav" },
                    badUsage, "--save-state would overwrite input good.wav" },
        ErrorCase { "PlotOverInput", { "-o", "out", "--plot", "./good.wav", "good.wav" }, badUsage,
                    "--plot writes a PNG picture" },
        ErrorCase { "TwoInputsOneOutput", { "-o", "out", "a/x.wav", "b/x.aiff" }, badUsage,
                    "the output of a/x.wav and the output of b/x.aiff would both be written to" },
        ErrorCase { "SameInputTwice", { "-o", "out", "good.wav", "./good.wav" }, badUsage, "would both be written to" },
        ErrorCase { "StateOverOutput", { "-o", "out", "--save-state", "out/good.sarvokfx.wav", "good.wav" }, badUsage,
                    "the output of good.wav and --save-state would both be written to" },
        ErrorCase { "StateOverPlot", { "-o", "out", "--plot", "p.png", "--save-state", "p.png" }, badUsage,
                    "the plot of demo and --save-state would both be written to" },
        ErrorCase { "StateIsAFolder", { "-o", "out", "--state", "a", "good.wav" }, failed, "state file is a folder, not a file: a" },
        ErrorCase { "StateIntoUnwritableFolder", { "--save-state", "/proc/sarvokfx.state" }, failed,
                    "cannot write --save-state file /proc/sarvokfx.state: output folder is not writable: /proc" },
        ErrorCase { "PlotNotPng", { "-o", "out", "--plot", "out.jpg", "good.wav" }, badUsage,
                    "--plot writes a PNG picture: give a name ending in .png, not \"out.jpg\"" },
        ErrorCase { "StandardInput", { "-o", "out", "-" }, badUsage, "reading audio from standard input (-) is not supported" },
        ErrorCase { "StateMissing", { "-o", "out", "--state", "none.state", "good.wav" }, failed, "state file not found" },
        ErrorCase { "StateNotAState", { "-o", "out", "--state", "bad.state", "good.wav" }, failed,
                    "cannot use state file bad.state: it does not begin with a state block's \"VC2!\"" },
        ErrorCase { "StateIsAudio", { "-o", "out", "--state", "good.wav" }, failed,
                    "cannot use state file good.wav: it does not begin with" }),
    [] (const ::testing::TestParamInfo<ErrorCase>& testCase) { return std::string (testCase.param.label); });

// Kept out of the table because it needs a signal in the middle of a render and checks a different
// outcome: an exact error line rather than one from the table.
TEST (RenderInterrupted, LeavesNoFileBehind)
{
    // No input is given, so the renderer renders its demo, the same source the StateOverPlot
    // message calls "the plot of demo". The third argument to runRenderer is the delay before the
    // signal is sent.
    TempFolder temp;
    // Ten minutes of reverb tail in one-frame blocks take several seconds; the interrupt
    // lands in the middle.
    const auto run = runRenderer ({ "-o", "out", "-p", "6", "--block", "1", "--tail", "600", "--plot", "out/p.png",
                                    "--save-state", "out/s.bin" },
                                  temp.folder, 1000);

    // An interrupt ends with the same exit code as any run-time failure, not a separate one.
    EXPECT_EQ (run.exitCode, 1) << run.err;
    // Exact equality: "interrupted" and nothing more, with no partial summary or progress text
    // mixed into stderr.
    EXPECT_EQ (run.err, "sarvokfx-render: error: interrupted\n");
    // Zero entries means the out folder that --plot and --save-state needed is gone as well, not
    // just the files inside it; the joined names show what was left if this fails.
    EXPECT_EQ (filesIn (temp.folder).size(), 0) << filesIn (temp.folder).joinIntoString (", ");
}
} // namespace
