// The renderer run as a user runs it, its files compared with the processor's own output.

#include "RenderTestHelpers.h"
#include "DemoSignal.h"
#include "ParameterIDs.h"

namespace
{
// Each case runs the renderer once and describes the same settings a second time for the
// in-process reference. settingArgs go to the command line, while program and overrides configure
// the processor, so the two must name the same values.
struct BitExactCase
{
    const char* label;
    int channels;             // of the input file; 0: no input, the built-in demo
    double sampleRate;
    // Chooses both the encoder for the input file and, cast to int, the input file's name from the
    // names array in the test body, so that array must follow TestFormat's order.
    TestFormat format;
    std::vector<std::string> settingArgs;
    int program;              // what the reference applies first
    std::vector<std::pair<const char*, float>> overrides; // then these
    // Passed both as --block and to referenceRender, so both sides process in the same block
    // sizes. Sizes such as 257 or 1000 leave a short last block.
    int blockSize;
    // When above zero, this is passed as --tail and converted to samples for the reference. For
    // example, 0.75 s at 48000 Hz gives 36000 samples, and the output must be that much longer
    // than the input.
    double tailSeconds;
};

// GoogleTest prints parameters through operator<<, so failure messages show the case's label
// rather than the struct's raw bytes.
std::ostream& operator<< (std::ostream& os, const BitExactCase& c)
{
    return os << c.label;
}

class RenderedEqualsProcessor : public ::testing::TestWithParam<BitExactCase>
{
};

TEST_P (RenderedEqualsProcessor, BitForBit)
{
    const auto& c = GetParam();
    TempFolder temp;
    // "--format float" makes the output 32-bit float, so the rendered file can be compared bit for
    // bit with the processor's own float samples. "-q" must leave stdout empty.
    std::vector<std::string> args { "-o", temp.path ("out"), "--format", "float", "-q",
                                    "--block", std::to_string (c.blockSize) };
    args.insert (args.end(), c.settingArgs.begin(), c.settingArgs.end());

    // A zero tail adds no option, so those cases also check the renderer's own default.
    if (c.tailSeconds > 0.0)
    {
        args.push_back ("--tail");
        args.push_back (juce::String (c.tailSeconds).toStdString());
    }

    juce::AudioBuffer<float> input;
    // The output is named after the input with ".sarvokfx.wav"; with no input file it is named
    // after the demo.
    juce::String outputName ("demo.sarvokfx.wav");

    // With no input file the renderer renders its demo, so the reference builds the same phrase at
    // the case's rate as a single channel.
    if (c.channels == 0)
    {
        const auto phrase = makeDemoPhrase (c.sampleRate);
        input.setSize (1, (int) phrase.size());
        input.copyFrom (0, 0, phrase.data(), (int) phrase.size());
    }
    else
    {
        // One name per TestFormat value, in the enum's order; the first two are both WAV.
        const juce::String names[] = { "take.wav", "take.wav", "take.aiff", "take.flac", "take.ogg" };
        const auto inputFile = temp[names[(int) c.format]];
        // The input is 1.2 seconds of the test signal, encoded in the case's format.
        writeAudioFile (inputFile, makeTestSignal (c.channels, c.sampleRate, 1.2), c.sampleRate, c.format);
        // The reference starts from the file's decoded samples, exactly as the renderer does.
        input = readAudioFile (inputFile);
        // A decode that changed the channel count would make the comparison meaningless, so the
        // case stops here.
        ASSERT_EQ (input.getNumChannels(), c.channels);
        // The input path is added last, after every option.
        args.push_back (inputFile.getFullPathName().toStdString());
        outputName = "take.sarvokfx.wav";
    }

    // The temp folder is the working directory, so the relative paths in the arguments resolve
    // inside it.
    const auto run = runRenderer (args, temp.folder);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (run.out, "") << "-q prints nothing";

    double rate = 0.0;
    int bits = 0;
    // The rate and bit depth come back through the out-parameters, so the file's header is checked
    // as well as its samples.
    const auto rendered = readAudioFile (temp["out/" + outputName], &rate, &bits);
    EXPECT_EQ (rate, c.sampleRate);
    EXPECT_EQ (bits, 32);

    // The tail is rounded to whole samples the same way it is given to the reference: 1.0 s at
    // 48000 Hz gives 48000, and 0.0 gives 0.
    const auto tailSamples = (int) std::llround (c.tailSeconds * c.sampleRate);
    // The lambda sets the program first and then each override in the listed order. This is the
    // order the renderer is expected to reach, whatever the order of its arguments.
    const auto expected = referenceRender (input, c.sampleRate, c.blockSize, tailSamples,
                                           [&c] (SarvokFXAudioProcessor& p)
                                           {
                                               p.setCurrentProgram (c.program);
                                               for (const auto& [id, value] : c.overrides)
                                                   setPlainValue (p, id, value);
                                           });

    // The output is stereo even for a one-channel input, as in the mono and OGG cases.
    ASSERT_EQ (rendered.getNumChannels(), 2);
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples() + tailSamples);
    // firstBitDifference returns -1 only when every bit matches; any other value is the position
    // of the first mismatch.
    EXPECT_EQ (firstBitDifference (rendered, expected), -1);
    // Two silent buffers would compare equal trivially, so the render must also carry signal.
    EXPECT_GT (rendered.getMagnitude (0, rendered.getNumSamples()), 0.01f) << "the render is not silence";
}

namespace ID = ParameterIDs;

// Labels become test names through the generator, so each must be unique and made of letters,
// digits or underscores. The cases cover program by number or by name in any case ("blackhandist",
// "Shaitanist"), "=" and separate-argument spellings, and choice names such as "Fold" for the
// plain value 4. In the last case, --set wet comes before --program, yet the reference applies
// program 4 first: overrides must follow the program whatever their position.
INSTANTIATE_TEST_SUITE_P (
    Renderer, RenderedEqualsProcessor,
    ::testing::Values (
        BitExactCase { "DemoThroughProgram0", 0, 48000.0, TestFormat::wavFloat, {}, 0, {}, 512, 0.0 },
        BitExactCase { "StereoWav16Default", 2, 44100.0, TestFormat::wav16, {}, 0, {}, 512, 0.0 },
        BitExactCase { "MonoIntoBothChannelsLastBlockShort", 1, 48000.0, TestFormat::wavFloat,
                       { "--program", "3" }, 3, {}, 1000, 0.0 },
        BitExactCase { "ReverbProgramByNameWithTail", 2, 48000.0, TestFormat::aiff24,
                       { "--program", "blackhandist" }, 6, {}, 64, 0.75 },
        BitExactCase { "Flac96kOddBlocks", 2, 96000.0, TestFormat::flac24, { "-p", "Shaitanist" }, 5, {}, 257, 0.0 },
        BitExactCase { "OggMono", 1, 44100.0, TestFormat::ogg, { "-p", "8" }, 8, {}, 128, 0.0 },
        // Without --program the overrides must survive prepareToPlay's switch to program 0.
        BitExactCase { "OverridesOnDefaultProgram", 2, 48000.0, TestFormat::wavFloat,
                       { "--set", "out gain=0.25", "--set", "curve=Fold", "--set", "enable cab sim=off" }, 0,
                       { { ID::outGain, 0.25f }, { ID::curve, 4.0f }, { ID::enableCabSim, 0.0f } }, 512, 0.0 },
        BitExactCase { "OverridesAfterProgram", 1, 48000.0, TestFormat::wav16,
                       { "--set=wet=0.5", "--program=4", "--set", "decay=7.5", "--set", "oversampling enabled=0" }, 4,
                       { { ID::wet, 0.5f }, { ID::decay, 7.5f }, { ID::oversampling, 0.0f } }, 300, 1.0 }),
    [] (const ::testing::TestParamInfo<BitExactCase>& testCase) { return std::string (testCase.param.label); });

TEST (RenderComparison, OneFlippedBitIsFound)
{
    // The bit-for-bit check above is only worth something if it can fail.
    auto a = makeTestSignal (2, 48000.0, 0.1);
    // b is an independent copy of a, so writing to b leaves a untouched.
    juce::AudioBuffer<float> b (a);
    EXPECT_EQ (firstBitDifference (a, b), -1);

    // Sample 77 of channel 1, the second channel.
    auto* sample = b.getWritePointer (1) + 77;
    std::uint32_t bits;
    std::memcpy (&bits, sample, sizeof bits);
    // Flipping the lowest mantissa bit makes the smallest change a float can show.
    bits ^= 1u;
    std::memcpy (sample, &bits, sizeof bits);
    // Positions run channel after channel, so the second channel's sample 77 is reported as one
    // channel's length plus 77. With 4800 samples per channel that is 4877.
    EXPECT_EQ (firstBitDifference (a, b), (long long) a.getNumSamples() + 77);
}

// The renderer loads a saved state and must sound exactly like an instance restored from the same
// block. The state must also differ audibly from its bare program.
TEST (RenderState, StateFileReproducesTheSavedSound)
{
    TempFolder temp;
    const auto inputFile = temp["di.wav"];
    writeAudioFile (inputFile, makeTestSignal (2, 48000.0, 1.2), 48000.0, TestFormat::wavFloat);
    const auto input = readAudioFile (inputFile);

    // A state saved by an instance the way a host saves it.
    const auto configure = [] (SarvokFXAudioProcessor& p)
    {
        p.setCurrentProgram (6);
        setPlainValue (p, ParameterIDs::drive, 0.7f);
        setPlainValue (p, ParameterIDs::cabIR, 1.0f);
        setPlainValue (p, ParameterIDs::wet, 0.4f);
        setPlainValue (p, ParameterIDs::enableCabSim, 0.0f);
    };

    // A fresh processor, configured and then saved, the way a host would store it.
    SarvokFXAudioProcessor saver;
    configure (saver);
    juce::MemoryBlock state;
    saver.getStateInformation (state);
    // The file is written into the temp folder, so the renderer finds it as "saved.state" relative
    // to its working directory.
    ASSERT_TRUE (temp["saved.state"].replaceWithData (state.getData(), state.getSize()));

    const auto run = runRenderer ({ "--state", "saved.state", "-o", "out", "-q", "di.wav" }, temp.folder);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto rendered = readAudioFile (temp["out/di.sarvokfx.wav"]);

    // The reference restores the saved block instead of repeating configure, so any loss in the
    // state round trip would show in both renders.
    const auto fromState = referenceRender (input, 48000.0, 512, 0, [&state] (SarvokFXAudioProcessor& p)
                                            { p.setStateInformation (state.getData(), (int) state.getSize()); });
    EXPECT_EQ (firstBitDifference (rendered, fromState), -1);

    // Negative control: program 6 alone (without the state's edits) sounds different.
    const auto programOnly = referenceRender (input, 48000.0, 512, 0, [] (SarvokFXAudioProcessor& p) { p.setCurrentProgram (6); });
    // Without this check, a renderer that ignored the state's edits could still pass, if program 6
    // alone sounded the same.
    EXPECT_NE (firstBitDifference (rendered, programOnly), -1);

    // A --set after --state wins over the state's value.
    const auto overridden = runRenderer ({ "--state", "saved.state", "--set", "out gain=1.5", "-o", "out2", "-q", "di.wav" }, temp.folder);
    ASSERT_EQ (overridden.exitCode, 0) << overridden.err;
    // The override is applied after the state is restored, matching --set following --state on the
    // command line.
    const auto expectedOverride = referenceRender (input, 48000.0, 512, 0, [&state] (SarvokFXAudioProcessor& p)
                                                   {
                                                       p.setStateInformation (state.getData(), (int) state.getSize());
                                                       setPlainValue (p, ParameterIDs::outGain, 1.5f);
                                                   });
    EXPECT_EQ (firstBitDifference (readAudioFile (temp["out2/di.sarvokfx.wav"]), expectedOverride), -1);
}

TEST (RenderOutput, SummaryAndFilesSayWhatHappened)
{
    // Each case runs in a fresh folder. --save-state without -o writes only the state, while with
    // -o the demo renders as well. Program 4 with wet 0.5 goes above full scale, which the float
    // file keeps and the summary names. An empty input still produces an empty output file.
    const struct
    {
        const char* label;
        std::vector<std::string> args;
        const char* said;            // within stdout
        juce::StringArray files;     // everything in the folder afterwards, inputs included
    } cases[] = {
        { "saving a state alone renders nothing", { "-p", "3", "--save-state", "s.state" }, "state: ",
          { "empty.wav", "s.state" } },
        { "the demo still renders where -o asks", { "--save-state", "s.state", "-o", "out" }, "demo.sarvokfx.wav: ",
          { "empty.wav", "out", "out/demo.sarvokfx.wav", "s.state" } },
        { "float output above full scale is named", { "-p", "4", "--set", "wet=0.5", "-o", "out" },
          "samples above full scale, kept in the float file; a 24-bit file would clip them)",
          { "empty.wav", "out", "out/demo.sarvokfx.wav" } },
        { "an empty input says so", { "-o", "out", "empty.wav" },
          "empty.sarvokfx.wav: the input is empty: nothing to render (an empty 48000 Hz file was written)\n",
          { "empty.wav", "out", "out/empty.sarvokfx.wav" } },
    };

    for (const auto& c : cases)
    {
        // Failure messages carry the case's label.
        SCOPED_TRACE (c.label);
        TempFolder temp;
        // A zero-length stereo file exists in every case, so every expected listing includes it,
        // but only the last case passes it as input.
        writeAudioFile (temp["empty.wav"], juce::AudioBuffer<float> (2, 0), 48000.0, TestFormat::wav16);

        const auto run = runRenderer (c.args, temp.folder);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        // A substring match, so the surrounding summary text may vary.
        EXPECT_NE (run.out.find (c.said), std::string::npos) << run.out;
        // The folder's full contents must equal the list exactly, so any stray or missing file
        // fails the case.
        EXPECT_EQ (filesIn (temp.folder), c.files);
    }
}

TEST (RenderState, SaveStateThenStateRendersTheSame)
{
    TempFolder temp;
    writeAudioFile (temp["di.wav"], makeTestSignal (1, 44100.0, 1.0), 44100.0, TestFormat::wav16);

    // A program by name plus two edits, saved to a path whose folder does not yet exist. Program 2
    // is used below as the unedited comparison for "Digitalis".
    const auto first = runRenderer ({ "-p", "Digitalis", "--set", "eqhigh=0.9", "--set", "modRate=1.25",
                                      "--save-state", "sub/settings.bin", "-o", "a", "di.wav" }, temp.folder);
    ASSERT_EQ (first.exitCode, 0) << first.err;
    // The summary names the saved state by its full path under the temp folder.
    EXPECT_NE (first.out.find ("state: " + temp.path ("sub/settings.bin")), std::string::npos) << first.out;

    const auto second = runRenderer ({ "--state", "sub/settings.bin", "-o", "b", "-q", "di.wav" }, temp.folder);
    ASSERT_EQ (second.exitCode, 0) << second.err;
    // Rendering from the saved state must reproduce the first run's output exactly.
    EXPECT_EQ (firstBitDifference (readAudioFile (temp["a/di.sarvokfx.wav"]), readAudioFile (temp["b/di.sarvokfx.wav"])), -1);

    // The saved block holds the program with the edits.
    juce::MemoryBlock block;
    ASSERT_TRUE (temp["sub/settings.bin"].loadFileAsData (block));
    SarvokFXAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    // Checks that the block was actually accepted before its values are compared.
    ASSERT_TRUE (restored.hasRestoredState());
    SarvokFXAudioProcessor program2;
    program2.setCurrentProgram (2);

    // Every parameter is checked: the two edited ones hold the --set values, and all others equal
    // program 2's exactly.
    for (const auto* id : ParameterIDs::all)
    {
        const auto value = restored.apvts.getRawParameterValue (id)->load();
        const auto juce_id = juce::String (id);

        if (juce_id == ParameterIDs::eqHigh)
            EXPECT_FLOAT_EQ (value, 0.9f);
        else if (juce_id == ParameterIDs::modRate)
            EXPECT_FLOAT_EQ (value, 1.25f);
        else
            EXPECT_EQ (value, program2.apvts.getRawParameterValue (id)->load()) << id;
    }
}

TEST (RenderOutput, TwentyFourBitIsTheFloatRenderQuantised)
{
    TempFolder temp;
    writeAudioFile (temp["di.wav"], makeTestSignal (2, 48000.0, 1.0), 48000.0, TestFormat::wav16);

    // Program 8 stays below full scale, so no sample is clipped by the fixed-point file.
    ASSERT_EQ (runRenderer ({ "-p", "8", "-f", "float", "-o", "f", "-q", "di.wav" }, temp.folder).exitCode, 0);
    // Run without -q so that its stdout can be searched for a clipping report.
    const auto run24 = runRenderer ({ "-p", "8", "-f", "24", "-o", "i", "di.wav" }, temp.folder);
    ASSERT_EQ (run24.exitCode, 0) << run24.err;

    int bits = 0;
    const auto asFloat = readAudioFile (temp["f/di.sarvokfx.wav"]);
    // The rate is not needed here, so nullptr is passed for it.
    const auto as24 = readAudioFile (temp["i/di.sarvokfx.wav"], nullptr, &bits);
    EXPECT_EQ (bits, 24);
    ASSERT_EQ (as24.getNumSamples(), asFloat.getNumSamples());
    // This precondition guarantees that no sample reaches full scale, so any difference between
    // the files comes from quantisation alone.
    ASSERT_LT (asFloat.getMagnitude (0, asFloat.getNumSamples()), 1.0f);

    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < asFloat.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (as24.getSample (ch, i) - asFloat.getSample (ch, i)));

    // 8388608 is 2^23, so the bound allows up to one 24-bit step on the ±1 scale.
    EXPECT_LE (worst, 1.0f / 8388608.0f);
    // The 24-bit summary must not report clipping.
    EXPECT_EQ (run24.out.find ("clipped"), std::string::npos) << run24.out;
}

TEST (RenderOutput, RateIsTheInputsUnlessAsked)
{
    TempFolder temp;
    writeAudioFile (temp["di.wav"], makeTestSignal (1, 44100.0, 1.0), 44100.0, TestFormat::wav16);

    // Three renders of a 1 s, 44100 Hz input: with no rate asked, up to 48000 Hz, and asking for
    // the input's own rate.
    ASSERT_EQ (runRenderer ({ "-o", "same", "-q", "di.wav" }, temp.folder).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "-o", "up", "-q", "--rate", "48000", "di.wav" }, temp.folder).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "-o", "kept", "-q", "--rate", "44100", "di.wav" }, temp.folder).exitCode, 0);

    double rate = 0.0;
    // Keeping the rate keeps the length: 44100 samples. Resampling to 48000 Hz gives 48000 samples
    // for the same second.
    EXPECT_EQ (readAudioFile (temp["same/di.sarvokfx.wav"], &rate).getNumSamples(), 44100);
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (readAudioFile (temp["up/di.sarvokfx.wav"], &rate).getNumSamples(), 48000);
    EXPECT_EQ (rate, 48000.0);
    // Asking for the rate the file already has changes nothing.
    EXPECT_EQ (firstBitDifference (readAudioFile (temp["kept/di.sarvokfx.wav"]), readAudioFile (temp["same/di.sarvokfx.wav"])), -1);

    // The demo is synthesised at the asked rate, not resampled.
    ASSERT_EQ (runRenderer ({ "-o", "demo", "-q", "--rate", "96000" }, temp.folder).exitCode, 0);
    // The demo's length follows demoPhraseSeconds at the asked rate. At 9.6 s and 96000 Hz that is
    // 921600 samples.
    EXPECT_EQ (readAudioFile (temp["demo/demo.sarvokfx.wav"], &rate).getNumSamples(), (int) std::llround (demoPhraseSeconds * 96000.0));
    EXPECT_EQ (rate, 96000.0);
}

TEST (RenderOutput, SeveralInputsEachGetAFileAndAPicture)
{
    TempFolder temp;
    writeAudioFile (temp["one.wav"], makeTestSignal (1, 48000.0, 0.5), 48000.0, TestFormat::wav16);
    writeAudioFile (temp["two.flac"], makeTestSignal (2, 44100.0, 0.5), 44100.0, TestFormat::flac24);

    // "-o ." writes the outputs beside the inputs. A single --plot name is split per input by
    // appending "-" and the input's base name before the extension.
    const auto run = runRenderer ({ "one.wav", "two.flac", "--plot", "pics/look.png", "-o", "." }, temp.folder);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    EXPECT_EQ (filesIn (temp.folder),
               juce::StringArray ({ "one.sarvokfx.wav", "one.wav", "pics", "pics/look-one.png", "pics/look-two.png",
                                    "two.flac", "two.sarvokfx.wav" }));

    // One summary line and one plot line per input, both naming their files; no progress
    // bar, as stderr is not a terminal.
    EXPECT_EQ (countLines (run.out), 4) << run.out;
    // stderr stays empty because it is not a terminal here, so no progress bar is drawn.
    EXPECT_EQ (run.err, "");
    // Each summary starts with the output's full path, its length with two decimals, and the rate.
    EXPECT_NE (run.out.find (temp.path ("one.sarvokfx.wav") + ": 0.50 s at 48000 Hz, peak "), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("x real time"), std::string::npos);

    // The picture's size is checked on the second input, which has a different rate and channel
    // count from the first.
    const auto picture = juce::ImageFileFormat::loadFrom (temp["pics/look-two.png"]);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1400);
    EXPECT_EQ (picture.getHeight(), 1000);
}

TEST (RenderOutput, ProgressBarOnlyOnATerminalAndForLongAudio)
{
    TempFolder temp;
    // runRendererOnTerminal reports the exit code through this variable and returns the captured
    // output.
    int exitCode = -1;

    // The demo (9.6 s) is long enough for a bar; it is wiped before the summary line.
    const auto longRun = runRendererOnTerminal ({ "-o", "out" }, temp.folder, exitCode);
    EXPECT_EQ (exitCode, 0) << longRun;
    // "\r" returns to the start of the line. A full bar is thirty "#" at 100%.
    EXPECT_NE (longRun.find ("\rdemo.sarvokfx.wav [##############################] 100%"), std::string::npos) << longRun;
    // "\033[K" erases to the end of the line, so the summary overwrites the finished bar on the
    // same line.
    EXPECT_NE (longRun.find ("100%\r\033[K" + temp.path ("out/demo.sarvokfx.wav") + ": 9.60 s"), std::string::npos) << longRun;

    // Half a second of audio renders faster than a bar could say anything.
    writeAudioFile (temp["short.wav"], makeTestSignal (2, 48000.0, 0.5), 48000.0, TestFormat::wav16);
    const auto shortRun = runRendererOnTerminal ({ "-o", "out", "short.wav" }, temp.folder, exitCode);
    EXPECT_EQ (exitCode, 0) << shortRun;
    // No "%" anywhere means no bar was drawn at all.
    EXPECT_EQ (shortRun.find ('%'), std::string::npos) << shortRun;
    EXPECT_NE (shortRun.find ("short.sarvokfx.wav: 0.50 s"), std::string::npos) << shortRun;

    // -q: nothing at all.
    EXPECT_EQ (runRendererOnTerminal ({ "-q", "-o", "out" }, temp.folder, exitCode), "");
    // -q must still exit with 0.
    EXPECT_EQ (exitCode, 0);
}

TEST (RenderOutput, InformationCommands)
{
    TempFolder temp;

    const auto help = runRenderer ({ "--help" }, temp.folder);
    EXPECT_EQ (help.exitCode, 0);
    // rfind from position 0 is a starts-with test: the help text must begin with the usage line.
    EXPECT_EQ (help.out.rfind ("Usage: sarvokfx-render", 0), 0u);

    const auto programs = runRenderer ({ "--list-programs" }, temp.folder);
    EXPECT_EQ (programs.exitCode, 0);
    EXPECT_EQ (countLines (programs.out), 11);
    // Programs are listed as two spaces, the number, two spaces, then the name.
    EXPECT_NE (programs.out.find ("  0  Very Metal\n"), std::string::npos);
    EXPECT_NE (programs.out.find ("  9  INIT\n"), std::string::npos);

    const auto params = runRenderer ({ "--list-params" }, temp.folder);
    EXPECT_EQ (params.exitCode, 0);
    // The leading newline means a match on the first output line never counts, so each ID must
    // start a later line followed by a space.
    for (const auto* id : ParameterIDs::all)
    {
        // a line that starts with the ID
        const auto line = std::string (1, '\n').append (id).append (" ");
        EXPECT_NE (params.out.find (line), std::string::npos) << id;
    }
    EXPECT_NE (params.out.find ("-70.4"), std::string::npos) << "gate default";
    EXPECT_NE (params.out.find ("0.00001"), std::string::npos) << "modAmount step";

    // None of these renders anything.
    EXPECT_EQ (filesIn (temp.folder).size(), 0);
}
} // namespace
