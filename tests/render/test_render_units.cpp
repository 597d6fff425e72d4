// The renderer's own pieces: command line, parameter values, resampling, the demo phrase,
// levels and spectra, and the write-then-rename file writing.

#include "RenderTestHelpers.h"

#include "AudioFiles.h"
#include "CommandLine.h"
#include "DemoSignal.h"
#include "ParameterIDs.h"
#include "Plot.h"
#include "RenderError.h"
#include "Resample.h"
#include "Settings.h"
#include "Summary.h"

namespace
{
// The list holds only arguments, with no program name in front, and goes to parseCommandLine as
// given.
RenderOptions parse (std::initializer_list<const char*> args)
{
    juce::StringArray a;
    for (const auto* arg : args)
        a.add (arg);
    return parseCommandLine (a);
}

TEST (CommandLine, ValuesBothSpellingsAndInputs)
{
    // Mixes the "--opt=value" and "--opt value" spellings and short and long names. Inputs appear
    // before and after "--".
    const auto o = parse ({ "--block=64", "-r", "44100", "--tail", "2.5", "-f", "24", "--set", "out gain=0.5",
                            "--set=curve=Fold", "-p", " Very Metal ", "in.wav", "--", "-odd.wav", "--plot=x.png" });
    EXPECT_EQ (o.blockSize, 64);
    EXPECT_EQ (o.sampleRate, 44100.0);
    EXPECT_EQ (o.tailSeconds, 2.5);
    EXPECT_EQ (o.format, SampleFormat::int24);
    ASSERT_EQ (o.overrides.size(), 2u);
    // The override splits at its first "=", so an ID containing a space, such as "out gain", is
    // kept whole.
    EXPECT_EQ (o.overrides[0].id, "out gain");
    EXPECT_EQ (o.overrides[0].value, "0.5");
    EXPECT_EQ (o.overrides[1].id, "curve");
    EXPECT_EQ (o.overrides[1].value, "Fold");
    // Spaces around the program name are trimmed.
    EXPECT_EQ (o.program, "Very Metal");
    // After "--" everything is an input, even what looks like an option.
    EXPECT_EQ (o.inputs, juce::StringArray ({ "in.wav", "-odd.wav", "--plot=x.png" }));
    // "--plot=x.png" came after "--", so it is taken as an input and sets no plot file.
    EXPECT_TRUE (o.plotFile.isEmpty());
}

TEST (CommandLine, Defaults)
{
    const auto o = parse ({});
    EXPECT_TRUE (o.inputs.isEmpty());
    EXPECT_TRUE (o.program.isEmpty());
    EXPECT_EQ (o.blockSize, 512);
    // A rate of 0 means none was asked, so the input's own rate is used.
    EXPECT_EQ (o.sampleRate, 0.0);
    EXPECT_EQ (o.tailSeconds, 0.0);
    EXPECT_EQ (o.format, SampleFormat::float32);
    EXPECT_EQ (o.outputDir, ".");
}

// The block size is accepted from 1 to 65536 inclusive. The rate must be finite and at least 8000,
// and an empty output folder is refused.
TEST (CommandLine, RangeEdges)
{
    EXPECT_EQ (parse ({ "--block", "1" }).blockSize, 1);
    EXPECT_EQ (parse ({ "--block", "65536" }).blockSize, 65536);
    EXPECT_THROW (parse ({ "--block", "65537" }), RenderError);
    EXPECT_EQ (parse ({ "--rate", "8000" }).sampleRate, 8000.0);
    EXPECT_THROW (parse ({ "--rate", "7999" }), RenderError);
    EXPECT_THROW (parse ({ "--rate", "inf" }), RenderError);
    EXPECT_EQ (parse ({ "--tail", "0" }).tailSeconds, 0.0);
    EXPECT_THROW (parse ({ "-o", "" }), RenderError);
}

struct ValueCase
{
    const char* id;
    const char* text;
    // NAN is the marker because no real expected value can be NAN.
    float expected; // NAN: refused
};

TEST (ParameterValues, PlainValuesNamesAndRefusals)
{
    // Plain numbers are checked against each range: drive 0 to 1, gate -120 to -20. Whole-valued
    // choices accept "2.0" but refuse 1.5. Names ignore case, and a prefix is accepted when it
    // starts exactly one name ("fu", "Mesa-"). A prefix is refused when it starts two names
    // ("Mesa") or only matches inside them ("V30"), and a whole name beats a longer one it starts.
    // Switches accept on, off, true, ON and 0, but refuse 2 and yes.
    const ValueCase cases[] = {
        { ParameterIDs::drive, "0", 0.0f },
        { ParameterIDs::drive, "1", 1.0f },
        { ParameterIDs::drive, " 0.25 ", 0.25f },
        { ParameterIDs::drive, "1.0001", NAN },
        { ParameterIDs::gate, "-120", -120.0f },
        { ParameterIDs::gate, "-20", -20.0f },
        { ParameterIDs::gate, "-19.99", NAN },
        { ParameterIDs::modAmount, "0.01", 0.01f },
        { ParameterIDs::modAmount, "1e-5", 1.0e-5f },
        { ParameterIDs::curve, "5", 5.0f },
        { ParameterIDs::curve, "6", NAN },
        { ParameterIDs::curve, "higher gain", NAN },
        { ParameterIDs::curve, "highergain", 3.0f },
        { ParameterIDs::cabIR, "Thrash V30 (mono)", 3.0f },
        { ParameterIDs::cabIR, "Thrash V30", 3.0f },   // the shown name without its suffix
        { ParameterIDs::cabIR, "death", 4.0f },
        { ParameterIDs::cabIR, "Mesa", NAN },          // starts two names
        { ParameterIDs::cabIR, "Mesa-", 1.0f },
        { ParameterIDs::cabIR, "V30", NAN },           // inside names, not at their start
        { ParameterIDs::cabIR, "none", 0.0f },
        { ParameterIDs::curve, "HighGain", 2.0f },     // whole name beats a longer one it starts
        { ParameterIDs::curve, "high", NAN },
        { ParameterIDs::curve, "fu", 5.0f },
        { ParameterIDs::postClipMode, "Hard", 2.0f },
        { ParameterIDs::postClipMode, "1.5", NAN },
        { ParameterIDs::cascadeStages, "4", 4.0f },
        { ParameterIDs::cascadeStages, "0", NAN },
        { ParameterIDs::tanhMode, "2.0", 2.0f },
        { ParameterIDs::enableCabSim, "off", 0.0f },
        { ParameterIDs::enableCabSim, "ON", 1.0f },
        { ParameterIDs::enableCabSim, "true", 1.0f },
        { ParameterIDs::oversampling, "0", 0.0f },
        { ParameterIDs::oversampling, "2", NAN },
        { ParameterIDs::oversampling, "yes", NAN },
    };

    // One processor serves every case; parsePlainValue is given its parameter objects only to read
    // ranges and names.
    SarvokFXAudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " = " + c.text);
        auto* parameter = processor.apvts.getParameter (c.id);
        ASSERT_NE (parameter, nullptr);

        // NAN never compares equal, so refusal cases are recognised with isnan instead of
        // equality.
        if (std::isnan (c.expected))
        {
            // try/catch is used instead of EXPECT_THROW so that the exit code carried by the error
            // can be checked too.
            try
            {
                parsePlainValue (*parameter, c.text);
                ADD_FAILURE() << "accepted";
            }
            catch (const RenderError& e)
            {
                EXPECT_EQ (e.exitCode, ExitCode::badUsage);
            }
        }
        else
        {
            // Exact equality: accepted text must give precisely the expected float, such as 0.25
            // from " 0.25 ".
            EXPECT_EQ (parsePlainValue (*parameter, c.text), c.expected);
        }
    }
}

// Programs are found by index or by case-insensitive whole name, with spaces trimmed. "10" is
// beyond the last program, "2.5" is not an index, "Very" is only part of a name, and an empty
// string matches nothing.
TEST (Programs, ByNumberOrNameIgnoringCase)
{
    SarvokFXAudioProcessor processor;
    EXPECT_EQ (findProgram (processor, "0"), 0);
    EXPECT_EQ (findProgram (processor, " 9 "), 9);
    EXPECT_EQ (findProgram (processor, "very metal"), 0);
    EXPECT_EQ (findProgram (processor, "NINETY FIVE"), 7);
    EXPECT_EQ (findProgram (processor, "INIT"), 9);
    EXPECT_THROW (findProgram (processor, "10"), RenderError);
    EXPECT_THROW (findProgram (processor, "2.5"), RenderError);
    EXPECT_THROW (findProgram (processor, "Very"), RenderError);
    EXPECT_THROW (findProgram (processor, ""), RenderError);
}

TEST (Programs, ProgramStateThenOverridesIsWhatPlays)
{
    // The state sets "drive" 0.3 and "wet" 0.2; program 4 comes first, the override last.
    SarvokFXAudioProcessor stateSource;
    // The state is taken from program 1 with two edits, so its values differ from program 4's.
    stateSource.setCurrentProgram (1);
    setPlainValue (stateSource, ParameterIDs::drive, 0.3f);
    setPlainValue (stateSource, ParameterIDs::wet, 0.2f);

    ProcessorSettings settings;
    settings.program = 4;
    stateSource.getStateInformation (settings.state);
    settings.overrides = { { ParameterIDs::wet, 0.6f } };

    SarvokFXAudioProcessor processor;
    // The checks follow prepareToPlay, so the applied settings must survive the preparation as
    // well.
    applySettings (processor, settings);
    processor.prepareToPlay (48000.0, 256);

    const auto value = [&processor] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };
    EXPECT_EQ (value (ParameterIDs::drive), 0.3f) << "the state comes after the program";
    EXPECT_EQ (value (ParameterIDs::wet), 0.6f) << "the override comes last";
    EXPECT_EQ (value (ParameterIDs::curve), 5.0f) << "program 1's curve, from the state";
    // The program reported afterwards is the state's 1, not the settings' 4, because the state is
    // applied after the program.
    EXPECT_EQ (processor.getCurrentProgram(), 1) << "a saved state names the program its values came from";
}

TEST (Resample, SineKeepsItsPitchAndLevel)
{
    const struct { double from, to, frequency; } cases[] = {
        { 44100.0, 48000.0, 1000.0 },
        { 48000.0, 44100.0, 5000.0 },
        { 96000.0, 48000.0, 440.0 },
        { 22050.0, 96000.0, 3000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to) + " Hz, tone " + juce::String (c.frequency));
        // One second of input at the source rate.
        const auto n = (int) c.from; // one second
        std::vector<float> input ((size_t) n);
        for (int i = 0; i < n; ++i)
            input[(size_t) i] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * c.frequency * i / c.from));

        const auto output = resample (input.data(), n, c.from, c.to);
        // The output length is the input length scaled by the rate ratio and rounded. For example,
        // 44100 samples from 44100 to 48000 Hz give 48000.
        ASSERT_EQ (output.size(), (size_t) std::llround (n * c.to / c.from));

        // Away from the ends, where the kernel runs off the signal, the output is the same
        // sine sampled at the new rate.
        double worst = 0.0;
        // Only the middle 80% is compared, because the kernel runs off the signal at both ends.
        for (size_t k = output.size() / 10; k < output.size() * 9 / 10; ++k)
        {
            const auto expected = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * c.frequency * (double) k / c.to);
            worst = std::max (worst, std::abs (output[k] - expected));
        }
        EXPECT_LT (worst, 1.0e-3);
    }
}

TEST (Resample, DownsamplingRemovesWhatNoLongerFits)
{
    // 15 kHz fits 48 kHz but not 22.05 kHz (Nyquist 11.025 kHz): it must not fold back.
    const int n = 48000;
    std::vector<float> input ((size_t) n);
    for (int i = 0; i < n; ++i)
        input[(size_t) i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 15000.0 * i / 48000.0);

    const auto output = resample (input.data(), n, 48000.0, 22050.0);
    float peak = 0.0f;
    for (size_t k = output.size() / 10; k < output.size() * 9 / 10; ++k)
        peak = std::max (peak, std::abs (output[k]));

    // 1e-3 in amplitude is -60 dB.
    EXPECT_LT (peak, 1.0e-3f); // below -60 dB
    // Equal rates must return the input exactly, not a filtered copy.
    EXPECT_EQ (resample (input.data(), n, 48000.0, 48000.0), input);
}

/** Period in samples of the strongest repetition within [minLag, maxLag], by autocorrelation. */
double strongestPeriod (const std::vector<float>& x, size_t start, size_t length, int minLag, int maxLag)
{
    // Starting below any reachable score means the first lag always becomes the initial best.
    double bestScore = -1.0;
    int bestLag = minLag;

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double score = 0.0;
        // The sum reads up to start + length + maxLag, so the caller must leave that many samples
        // after start.
        for (size_t i = start; i < start + length; ++i)
            score += (double) x[i] * x[i + (size_t) lag];
        // A strict comparison keeps the smaller lag when two scores tie.
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }

    return bestLag;
}

float peakBetween (const std::vector<float>& x, double rate, double from, double to)
{
    float peak = 0.0f;
    // The time bounds in seconds become sample indices, truncated, and the end is clipped to the
    // vector's size.
    for (auto i = (size_t) (from * rate); i < (size_t) (to * rate) && i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

TEST (DemoPhrase, ItsSectionsAreWhereTheyShouldBe)
{
    constexpr double rate = 48000.0;
    const auto phrase = makeDemoPhrase (rate);
    ASSERT_EQ (phrase.size(), (size_t) std::llround (demoPhraseSeconds * rate));
    // Two calls must give identical samples, because the phrase's randomness comes from a fixed
    // seed.
    EXPECT_EQ (phrase, makeDemoPhrase (rate)) << "fixed seed: the same every time";

    // Peaks at -6 dBFS, in the opening chord.
    EXPECT_NEAR (peakBetween (phrase, rate, 0.0, demoPhraseSeconds), 0.5f, 1.0e-3f);

    // Chugs: each pick is loud, and the palm mute has it gone before the next (the gaps).
    EXPECT_GT (peakBetween (phrase, rate, 0.40, 0.45), 0.1f);
    // The gap's peak must fall below a fifth of the pick's, showing that the mute has stopped the
    // note.
    EXPECT_LT (peakBetween (phrase, rate, 0.57, 0.60), 0.2f * peakBetween (phrase, rate, 0.40, 0.45));
    EXPECT_GT (peakBetween (phrase, rate, 2.6, 2.7), 0.3f) << "the chord";
    EXPECT_GT (peakBetween (phrase, rate, 5.0, 5.1), 0.3f) << "the sustained note";
    EXPECT_GT (peakBetween (phrase, rate, 7.0, 7.5), 0.01f) << "still sounding before its mute";

    // The sustained note is an E4: 329.63 Hz, a period of 145.6 samples.
    EXPECT_NEAR (strongestPeriod (phrase, (size_t) (5.5 * rate), 4800, 100, 200), rate / 329.6276, 1.0);
    // The chugs are the open low E, 82.41 Hz.
    EXPECT_NEAR (strongestPeriod (phrase, (size_t) (0.01 * rate), 2400, 400, 800), rate / 82.4069, 2.0);

    // The last two seconds hold only a floor well under program 0's gate (-70.4 dB, closing
    // at 0.7 of it), so the gate can be heard shutting.
    const auto closeLevel = 0.7f * std::pow (10.0f, -70.4f / 20.0f);
    // The close level is 0.7 × 10^(-70.4 / 20), about 0.000211. The floor must stay below half of
    // that, about 0.000106.
    EXPECT_LT (peakBetween (phrase, rate, 7.7, demoPhraseSeconds), 0.5f * closeLevel);
    EXPECT_GT (peakBetween (phrase, rate, 7.7, demoPhraseSeconds), 0.0f) << "a floor, not digital silence";
}

TEST (DemoPhrase, SameMusicAtEveryRate)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto phrase = makeDemoPhrase (rate);
        EXPECT_EQ (phrase.size(), (size_t) std::llround (demoPhraseSeconds * rate));
        // The lag window spans 250 to 400 Hz, which holds 329.63 Hz at any rate. At 44100 Hz the
        // expected period is about 133.8 samples.
        EXPECT_NEAR (strongestPeriod (phrase, (size_t) (5.5 * rate), (size_t) (0.1 * rate), (int) (rate / 400), (int) (rate / 250)),
                     rate / 329.6276, 1.0);
    }
}

TEST (Levels, PeakAndRmsInDbfs)
{
    juce::AudioBuffer<float> sine (2, 48000);
    for (int i = 0; i < 48000; ++i)
    {
        const auto v = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0);
        sine.setSample (0, i, v);
        // The second channel is the same sine at half amplitude.
        sine.setSample (1, i, 0.5f * v);
    }

    const auto levels = measureLevels (sine);
    // A peak of 1.0 is 0 dBFS.
    EXPECT_NEAR (levels.peakDb, 0.0, 1.0e-3);
    // Mean square over both channels: (0.5 + 0.125) / 2.
    EXPECT_NEAR (levels.rmsDb, 10.0 * std::log10 (0.3125), 1.0e-3);

    juce::AudioBuffer<float> silence (2, 100);
    silence.clear();
    // Silence has a peak of zero, which reads as negative infinity in dB.
    EXPECT_TRUE (std::isinf (measureLevels (silence).peakDb));

    const auto figures = [] (Levels l, double seconds, double rate, double speed, juce::int64 inputFrames,
                             juce::int64 over, bool floatFile)
    { return RenderFigures { l, seconds, rate, speed, inputFrames, over, floatFile }; };

    // The clipping note depends on floatFile: "clipped" for a 24-bit file, or "kept" for a float
    // file. Zero input frames with zero seconds gives the empty-input line. Zero input frames with
    // 2 s gives a normal line that notes only the tail was rendered.
    const struct { RenderFigures figures; const char* line; } cases[] = {
        { figures (measureLevels (silence), 1.0, 48000.0, 250.4, 48000, 0, true),
          "x: 1.00 s at 48000 Hz, peak -inf dBFS, RMS -inf dBFS, 250x real time" },
        { figures (levels, 0.5, 44100.0, 2.26, 22050, 3, false),
          "x: 0.50 s at 44100 Hz, peak 0.0 dBFS, RMS -5.1 dBFS, 2.3x real time (3 samples clipped at full scale in 24-bit)" },
        { figures (levels, 0.5, 44100.0, 2.26, 22050, 3, true),
          "x: 0.50 s at 44100 Hz, peak 0.0 dBFS, RMS -5.1 dBFS, 2.3x real time (3 samples above full scale, kept in "
          "the float file; a 24-bit file would clip them)" },
        { figures (measureLevels (silence), 0.0, 48000.0, 0.0, 0, 0, true),
          "x: the input is empty: nothing to render (an empty 48000 Hz file was written)" },
        { figures (measureLevels (silence), 2.0, 48000.0, 80.0, 0, 0, true),
          "x: 2.00 s at 48000 Hz, peak -inf dBFS, RMS -inf dBFS, 80x real time (the input is empty: only the tail was rendered)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (summaryLine ("x", c.figures), c.line);
}

TEST (Spectrum, FullScaleSineReadsZeroDecibels)
{
    constexpr int fftSize = 4096;
    // 100 whole cycles per 4096 samples puts the tone exactly on bin 100.
    const auto bin = 100;
    // Four FFT lengths of signal, so several frames are averaged.
    juce::AudioBuffer<float> sine (2, fftSize * 4);

    for (int i = 0; i < sine.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            sine.setSample (ch, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin * i / fftSize));

    const auto db = averageSpectrumDb (sine, fftSize);
    // A real FFT of 4096 points gives 4096 / 2 + 1 = 2049 bins.
    ASSERT_EQ (db.size(), (size_t) fftSize / 2 + 1);
    // A full-scale sine reads 0 dB, so the scaling accounts for the window's gain.
    EXPECT_NEAR (db[bin], 0.0, 0.01);
    // 20 × log10(0.5) is about -6.02 dB.
    EXPECT_NEAR (db[bin + 1], 20.0 * std::log10 (0.5), 0.01) << "Hann: the neighbour bin is half";
    // Ten bins away the Hann leakage must be below -100 dB.
    EXPECT_LT (db[bin + 10], -100.0);
}

TEST (FileWriting, FinishedFileOnlyAndNothingOnFailure)
{
    TempFolder temp;
    juce::AudioBuffer<float> audio (2, 1000);
    audio.clear();
    // One sample above full scale and one within it, so each write reports a count of 1.
    audio.setSample (0, 10, 1.5f);
    audio.setSample (1, 20, -0.25f);

    // Both formats count what lies beyond full scale; a 24-bit file clips it.
    EXPECT_EQ (writeWavFile (temp["sub/a.wav"], audio, 48000.0, SampleFormat::int24), 1);
    EXPECT_EQ (writeWavFile (temp["sub/b.wav"], audio, 48000.0, SampleFormat::float32), 1) << "kept, but counted";
    EXPECT_EQ (filesIn (temp.folder), juce::StringArray ({ "sub", "sub/a.wav", "sub/b.wav" }));
    EXPECT_EQ (readAudioFile (temp["sub/b.wav"]).getSample (0, 10), 1.5f);
    // The clipped sample reads back as 1.0 within one 24-bit step.
    EXPECT_NEAR (readAudioFile (temp["sub/a.wav"]).getSample (0, 10), 1.0f, 1.0f / 8388608.0f);

    // Replacing an existing file: the new content, and no temporary left over.
    const char bytes[] = "new";
    writeFileAtomically (temp["sub/b.wav"], bytes, 3);
    EXPECT_EQ (temp["sub/b.wav"].loadFileAsString(), "new");
    // The listing still holds "sub" and its two files, so no temporary file is left beside them.
    EXPECT_EQ (filesIn (temp.folder).size(), 3);

    // A target whose folder cannot exist (under a plain file) fails and leaves nothing.
    temp["plain"].replaceWithText ("x");
    // A folder cannot be created under the plain file "plain", so both writes throw.
    EXPECT_THROW (writeWavFile (temp["plain/c.wav"], audio, 48000.0, SampleFormat::float32), RenderError);
    EXPECT_THROW (writeFileAtomically (temp["plain/d.bin"], bytes, 3), RenderError);
    // Only "plain" was added, so the failed writes left no folders or partial files.
    EXPECT_EQ (filesIn (temp.folder), juce::StringArray ({ "plain", "sub", "sub/a.wav", "sub/b.wav" }));
}

TEST (FileWriting, AnUnfinishedFileIsRemovedWithTheFoldersMadeForIt)
{
    TempFolder temp;
    juce::AudioBuffer<float> block (2, 256);
    block.clear();

    {
        // The writer lives only inside this scope, and no finishing call is made before it is
        // destroyed.
        WavFileWriter writer (temp["new/deeper/a.wav"], 48000.0, 2, SampleFormat::float32);
        writer.write (block);
        EXPECT_EQ (filesIn (temp.folder).size(), 3) << "the folders and a hidden temporary file";
    }
    // Destroying an unfinished writer removes its temporary file and the folders it created.
    EXPECT_EQ (filesIn (temp.folder), juce::StringArray()) << "abandoned: nothing left";

    // What a second Ctrl-C does before the program ends: the file goes at once.
    temp["kept"].createDirectory();
    // The folder already exists here, so removing unfinished files must leave it in place.
    WavFileWriter writer (temp["kept/b.wav"], 48000.0, 2, SampleFormat::int24);
    writer.write (block);
    EXPECT_EQ (filesIn (temp["kept"]).size(), 1);
    // The writer is still alive, yet its temporary file goes at once.
    removeUnfinishedFilesNow();
    EXPECT_EQ (filesIn (temp["kept"]).size(), 0);
}

TEST (FileWriting, OutputFolderChecksCreateNothing)
{
    TempFolder temp;
    temp["plain"].replaceWithText ("x");
    // A folder that does not yet exist is acceptable; checkOutputFolder only checks and must
    // create nothing.
    EXPECT_NO_THROW (checkOutputFolder (temp["new/deeper"]));
    EXPECT_NO_THROW (checkOutputFolder (temp.folder));
    // A plain file, or a path beneath one, is refused.
    EXPECT_THROW (checkOutputFolder (temp["plain"]), RenderError);
    EXPECT_THROW (checkOutputFolder (temp["plain/below"]), RenderError);
    // After all four checks the folder holds only the file made by the test, proving nothing was
    // created.
    EXPECT_EQ (filesIn (temp.folder), juce::StringArray ({ "plain" }));
}
} // namespace
