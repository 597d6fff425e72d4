// Several inputs rendered at once (-j): the same files as one at a time, summaries in input
// order, one progress line, and failures and interruptions that leave nothing behind.

#include "RenderTestHelpers.h"

#include <regex>

namespace
{
/** Every regular file under a folder, hidden ones included. */
juce::StringArray regularFilesIn (const juce::File& folder)
{
    juce::StringArray files;
    for (const auto& name : filesIn (folder))
        if (folder.getChildFile (name).existsAsFile())
            files.add (name);
    return files;
}

/** Five takes of different lengths, formats and channel counts. */
std::vector<std::string> writeTakes (TempFolder& temp)
{
    writeAudioFile (temp["a.wav"], makeTestSignal (2, 48000.0, 1.3), 48000.0, TestFormat::wav16);
    writeAudioFile (temp["b.flac"], makeTestSignal (1, 44100.0, 0.4), 44100.0, TestFormat::flac24);
    writeAudioFile (temp["c.aiff"], makeTestSignal (2, 48000.0, 2.1), 48000.0, TestFormat::aiff24);
    writeAudioFile (temp["d.ogg"], makeTestSignal (2, 48000.0, 0.9), 48000.0, TestFormat::ogg);
    writeAudioFile (temp["e.wav"], makeTestSignal (1, 96000.0, 0.7), 96000.0, TestFormat::wavFloat);
    return { "a.wav", "b.flac", "c.aiff", "d.ogg", "e.wav" };
}

TEST (RenderBatch, ParallelFilesAreByteForByteTheSequentialOnes)
{
    TempFolder temp;
    const auto takes = writeTakes (temp);

    const struct { std::vector<std::string> args; bool pictures; } settings[] = {
        { { "-p", "6", "--tail", "0.5" }, true },           // reverb, tail and pictures
        { { "-p", "2", "--rate", "44100", "-f", "24" }, false }, // resampling, 24-bit
    };

    for (const auto& setting : settings)
    {
        SCOPED_TRACE (setting.args[1]);
        std::vector<std::string> one { "-j", "1", "-o", "one" }, three { "-j", "3", "-o", "three" };
        for (auto* args : { &one, &three })
        {
            args->insert (args->end(), setting.args.begin(), setting.args.end());
            if (setting.pictures)
                args->insert (args->end(), { "--plot", (*args)[3] + "/p.png" });
            args->insert (args->end(), takes.begin(), takes.end());
        }

        const auto sequential = runRenderer (one, temp.folder);
        const auto parallel = runRenderer (three, temp.folder);
        ASSERT_EQ (sequential.exitCode, 0) << sequential.err;
        ASSERT_EQ (parallel.exitCode, 0) << parallel.err;

        // The same summaries (but for the speed), in input order.
        const auto withoutSpeed = [] (const std::string& text, const std::string& folder)
        {
            const auto sameFolder = std::regex_replace (text, std::regex ("/" + folder + "/"), "/X/");
            return juce::String (std::regex_replace (sameFolder, std::regex (", [0-9.]+x real time"), ""));
        };
        EXPECT_EQ (withoutSpeed (sequential.out, "one"), withoutSpeed (parallel.out, "three"));
        EXPECT_EQ (countLines (parallel.out), setting.pictures ? 10 : 5);

        juce::StringArray written;
        for (const auto& name : regularFilesIn (temp["one"]))
        {
            const auto twin = temp["three"].getChildFile (name);
            juce::MemoryBlock a, b;
            ASSERT_TRUE (temp["one"].getChildFile (name).loadFileAsData (a));
            ASSERT_TRUE (twin.loadFileAsData (b)) << twin.getFullPathName();
            EXPECT_TRUE (a == b) << name << " differs";
            written.add (name);
        }
        EXPECT_EQ (written.size(), setting.pictures ? 10 : 5) << written.joinIntoString (", ");
        EXPECT_EQ (regularFilesIn (temp["three"]).size(), written.size());

        temp["one"].deleteRecursively();
        temp["three"].deleteRecursively();
    }
}

TEST (RenderBatch, AFailureStopsWhatFollowsAndLeavesNothingHalfWritten)
{
    TempFolder temp;
    const auto takes = writeTakes (temp);
    std::vector<std::string> args { "-j", "3", "-o", "out", "-p", "6", "--tail", "1" };
    args.insert (args.end(), takes.begin(), takes.end());

    // b's output cannot be put in place: a folder (not empty) already has its name.
    ASSERT_TRUE (temp["out/b.sarvokfx.wav/keep"].create().wasOk());
    const auto run = runRenderer (args, temp.folder);

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (countLines (run.err), 1) << run.err;
    EXPECT_NE (run.err.find ("sarvokfx-render: error: cannot move the finished file into place: "
                             + temp.path ("out/b.sarvokfx.wav")), std::string::npos) << run.err;

    // The file before it is complete and summed up; nothing else is said.
    EXPECT_EQ (run.out.rfind (temp.path ("out/a.sarvokfx.wav") + ": 2.30 s", 0), 0u) << run.out;
    EXPECT_EQ (readAudioFile (temp["out/a.sarvokfx.wav"]).getNumSamples(), 110400);

    // Whatever else is there is whole (a later file may have finished first); no temporary
    // file is left.
    for (const auto& name : regularFilesIn (temp["out"]))
    {
        if (name == "b.sarvokfx.wav/keep")
            continue;

        EXPECT_FALSE (name.startsWith (".")) << name;
        EXPECT_GT (readAudioFile (temp["out"].getChildFile (name)).getNumSamples(), 0) << name;
    }
}

TEST (RenderBatch, AnInterruptStopsEveryRenderAndLeavesNoFile)
{
    TempFolder temp;
    for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        writeAudioFile (temp[name], makeTestSignal (1, 48000.0, 0.2), 48000.0, TestFormat::wav16);

    // Minutes of reverb tail in one-frame blocks: the interrupt lands while three render.
    const auto run = runRenderer ({ "-j", "3", "-o", "out", "-p", "6", "--block", "1", "--tail", "300", "--plot",
                                    "out/p.png", "a.wav", "b.wav", "c.wav", "d.wav" },
                                  temp.folder, 1500);

    EXPECT_EQ (run.exitCode, 1) << run.err;
    EXPECT_EQ (run.err, "sarvokfx-render: error: interrupted\n");
    EXPECT_EQ (run.out, "");
    EXPECT_EQ (regularFilesIn (temp["out"]), juce::StringArray()) << "nothing written, nothing half-written";
}

TEST (RenderBatch, OneProgressLineForTheBatch)
{
    TempFolder temp;
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        writeAudioFile (temp[name], makeTestSignal (2, 48000.0, 0.5), 48000.0, TestFormat::wav16);

    int exitCode = -1;
    const auto text = runRendererOnTerminal ({ "-j", "2", "--tail", "6", "-o", "out", "a.wav", "b.wav", "c.wav" },
                                             temp.folder, exitCode);
    ASSERT_EQ (exitCode, 0) << text;

    EXPECT_NE (text.find (" files, "), std::string::npos) << text;
    EXPECT_NE (text.find (" of 19.5 s of audio"), std::string::npos) << text;
    EXPECT_EQ (text.find ('%'), std::string::npos) << "no per-file bars: " << text;

    // The summaries come in input order; the progress line is wiped before each one.
    EXPECT_EQ (text.find ("audio/"), std::string::npos) << text;
    const auto a = text.find (temp.path ("out/a.sarvokfx.wav") + ": 6.50 s");
    const auto b = text.find (temp.path ("out/b.sarvokfx.wav") + ": 6.50 s");
    const auto c = text.find (temp.path ("out/c.sarvokfx.wav") + ": 6.50 s");
    EXPECT_TRUE (a != std::string::npos && a < b && b < c && c != std::string::npos) << text;
}
} // namespace
