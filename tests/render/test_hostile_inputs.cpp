// Audio files from strangers: headers that lie about the length, damaged data. The renderer
// trusts a header only as far as the data goes, refuses what cannot be, and its time and
// memory stay bounded by the file's real size.

#include "AudioFiles.h"
#include "RenderError.h"
#include "RenderTestHelpers.h"

#include <sys/stat.h>

namespace
{
juce::File dataFile (const char* name)
{
    return juce::File (SARVOKFX_RENDER_TEST_DATA).getChildFile (name);
}

const char* extensionOf (TestFormat format)
{
    const char* extensions[] = { ".wav", ".wav", ".aiff", ".flac", ".ogg" };
    return extensions[(int) format];
}

struct HostileFile
{
    const char* file;
    int exitCode;
    const char* message; // expected within the error line; nullptr when it renders
};

std::ostream& operator<< (std::ostream& os, const HostileFile& c)
{
    return os << c.file;
}

class HostileInputs : public ::testing::TestWithParam<HostileFile>
{
};

TEST_P (HostileInputs, RefusedInOneLineOrRenderedWithinBounds)
{
    const auto& c = GetParam();
    TempFolder temp;
    ASSERT_TRUE (dataFile (c.file).copyFileTo (temp[c.file]));
    const auto before = filesIn (temp.folder);

    const auto run = runRenderer ({ "-o", "out", c.file }, temp.folder);

    EXPECT_EQ (run.exitCode, c.exitCode) << run.err;

    if (c.message != nullptr)
    {
        EXPECT_EQ (countLines (run.err), 1) << run.err;
        EXPECT_EQ (run.err.rfind ("sarvokfx-render: error: ", 0), 0u) << run.err;
        EXPECT_NE (run.err.find (c.message), std::string::npos) << run.err;
        EXPECT_EQ (filesIn (temp.folder), before);
    }
    else
    {
        EXPECT_TRUE (temp["out"].isDirectory());
    }

    // The headers claim gigabytes; the files hold a few kilobytes. Generous enough for the
    // sanitizer build, far below what believing the header costs.
    EXPECT_LT (run.peakMemoryKb, 400 * 1024) << c.file;
    EXPECT_LT (run.seconds, 30.0) << c.file;
}

INSTANTIATE_TEST_SUITE_P (
    Renderer, HostileInputs,
    ::testing::Values (
        // libsndfile refuses these headers outright, as other players do.
        HostileFile { "negative-length.aiff", ExitCode::failed, "not a readable audio file (" },
        HostileFile { "huge-length.aiff", ExitCode::failed, "not a readable audio file (" },
        HostileFile { "flac-negative-shift.flac", ExitCode::failed, "not a readable audio file (" },
        HostileFile { "wav-no-data-chunk.wav", ExitCode::failed, "No 'data' chunk marker" },
        // A header that promises audio over data that gives none: refused alike in every format.
        HostileFile { "huge-length.flac", ExitCode::failed, "input's audio data is missing or damaged (its header claims 536873312 frames, none can be read): " },
        HostileFile { "wav-data-chunk-without-data.wav", ExitCode::failed, "input's audio data is missing or damaged (its header claims 26460 bytes of samples, none can be read): " },
        HostileFile { "aiff-cut-after-ssnd-header.aiff", ExitCode::failed, "input's audio data is missing or damaged (its header claims 13230 frames, none can be read): " },
        HostileFile { "aiff-ssnd-offset-ffffffff.aiff", ExitCode::failed, "input's audio data is missing or damaged (its header claims 13230 frames, none can be read): " },
        HostileFile { "ogg-headers-only.ogg", ExitCode::failed, "input's audio data is missing or damaged (its header claims an Ogg stream, none can be read): " },
        HostileFile { "ogg-last-granule-0.ogg", ExitCode::failed, "input's audio data is missing or damaged (its header claims an Ogg stream, none can be read): " },
        // Two streams one after the other; the second has one channel fewer.
        HostileFile { "ogg-chained-stereo-then-mono.ogg", ExitCode::failed, "input holds more than one Ogg stream" },
        // A valid 2.7 KB FLAC that decodes to 297 s: rendered, in time and memory bounded by its length.
        HostileFile { "flac-2.7KB-decodes-to-297s.flac", ExitCode::ok, nullptr }),
    [] (const auto& testCase)
    {
        auto name = juce::String (testCase.param.file).replaceCharacters ("-.", "__");
        return name.toStdString();
    });

TEST (HostileInputs, LengthIsWhatTheDataHolds)
{
    // STREAMINFO's count, and what the frames really decode to: 297.2 s at 44.1 kHz.
    const auto bomb = openAudioInput (dataFile ("flac-2.7KB-decodes-to-297s.flac"));
    EXPECT_EQ (bomb.info.numFrames, 13107000);
    EXPECT_EQ (bomb.info.numChannels, 1);

    // The one frame the FLAC stream holds is cut off half way: nothing decodes.
    EXPECT_THROW (openAudioInput (dataFile ("huge-length.flac")), RenderError);
    EXPECT_THROW (openAudioInput (dataFile ("negative-length.aiff")), RenderError);
}

TEST (HostileInputs, CountingACompressedInputStopsWhenAsked)
{
    const std::atomic<bool> stop { true };

    try
    {
        openAudioInput (dataFile ("flac-2.7KB-decodes-to-297s.flac"), -1, &stop);
        FAIL() << "the count ran to its end";
    }
    catch (const RenderError& e)
    {
        EXPECT_STREQ (e.what(), "interrupted");
    }
}

TEST (HostileInputs, DecompressionBombIsRefusedWhenTheDiskCannotHoldItsOutput)
{
    // 297 s of stereo float output and a 2 s tail: about 105.6 MB, on a "disk" with 10 MB free.
    TempFolder temp;
    ASSERT_TRUE (dataFile ("flac-2.7KB-decodes-to-297s.flac").copyFileTo (temp["bomb.flac"]));
    const auto before = filesIn (temp.folder);

    setenv ("SARVOKFX_RENDER_FREE_BYTES", "10000000", 1);
    const auto run = runRenderer ({ "-o", "out", "--tail", "2", "bomb.flac" }, temp.folder);
    unsetenv ("SARVOKFX_RENDER_FREE_BYTES");

    EXPECT_EQ (run.exitCode, ExitCode::failed) << run.err;
    EXPECT_EQ (countLines (run.err), 1) << run.err;
    EXPECT_NE (run.err.find ("not enough disk space for the output: it needs 105.6 MB, "), std::string::npos) << run.err;
    EXPECT_NE (run.err.find (" has 10.0 MB free"), std::string::npos) << run.err;
    EXPECT_EQ (filesIn (temp.folder), before) << "nothing written";
}

TEST (HostileInputs, SignalEndsAStalledProbeWithinASecond)
{
    // An input that never delivers a byte (a FIFO nobody writes, like a stalled network
    // share): the renderer is stuck opening it when SIGTERM comes.
    TempFolder temp;
    ASSERT_EQ (mkfifo (temp.path ("stalled.wav").c_str(), 0600), 0);

    for (const auto signalNumber : { SIGTERM, SIGINT })
    {
        const auto run = runRenderer ({ "-o", "out", "stalled.wav" }, temp.folder, 500, signalNumber);

        EXPECT_EQ (run.exitCode, ExitCode::failed) << signalNumber;
        EXPECT_EQ (run.err, "sarvokfx-render: error: interrupted\n");
        EXPECT_LT (run.secondsAfterSignal, 1.0) << signalNumber;
        EXPECT_FALSE (temp["out"].exists());
    }
}

//==============================================================================
/** A valid file of each format, whole and cut short. */
class TruncatedInputs : public ::testing::TestWithParam<TestFormat>
{
protected:
    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    static OpenedAudioInput openBytes (const juce::MemoryBlock& bytes, size_t length)
    {
        return openAudioInput ([&bytes, length]
                               { return std::make_unique<juce::MemoryInputStream> (bytes.getData(), length, false); },
                               "memory");
    }

    static juce::AudioBuffer<float> readAll (OpenedAudioInput& input)
    {
        juce::AudioBuffer<float> audio (2, (int) input.info.numFrames);
        EXPECT_TRUE (readStereoFrames (input, audio, 0, 0, audio.getNumSamples()));
        return audio;
    }
};

TEST_P (TruncatedInputs, WholeFileReadsAsTheFrameworkDecodesIt)
{
    TempFolder temp;
    const auto file = temp[juce::String ("in") + extensionOf (GetParam())];
    const auto written = makeTestSignal (2, 44100.0, 0.5);
    writeAudioFile (file, written, 44100.0, GetParam());

    auto input = openAudioInput (file);
    const auto reference = readAudioFile (file); // the framework's own readers, FLAC included

    EXPECT_EQ (input.info.numFrames, reference.getNumSamples());

    if (GetParam() != TestFormat::ogg) // Ogg's length is its granule position: may pad the last packet
    {
        EXPECT_EQ (input.info.numFrames, written.getNumSamples());
    }

    EXPECT_EQ (firstBitDifference (readAll (input), reference), -1);
}

TEST_P (TruncatedInputs, CutShortStopsAtTheRealEndOfData)
{
    TempFolder temp;
    const auto file = temp[juce::String ("in") + extensionOf (GetParam())];
    // Long enough that a cut lands well after Ogg's codebooks.
    writeAudioFile (file, makeTestSignal (2, 44100.0, 2.0), 44100.0, GetParam());
    const auto bytes = bytesOf (file);
    auto whole = openBytes (bytes, bytes.getSize());
    const auto wholeAudio = readAll (whole);

    // The header still claims the whole length; only the first part of the data is there.
    auto cut = openBytes (bytes, bytes.getSize() * 2 / 5);
    EXPECT_GT (cut.info.numFrames, 0);
    EXPECT_LT (cut.info.numFrames, whole.info.numFrames * 3 / 5);

    // What is there reads as before (a compressed format may lose the last partial block).
    const auto cutAudio = readAll (cut);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < cutAudio.getNumSamples(); ++i)
            ASSERT_EQ (cutAudio.getSample (ch, i), wholeAudio.getSample (ch, i)) << ch << " " << i;

    // Reading past the trusted end gives silence.
    juce::AudioBuffer<float> beyond (2, 64);
    beyond.applyGain (0.0f);
    beyond.setSample (0, 0, 1.0f);
    EXPECT_TRUE (readStereoFrames (cut, beyond, 0, cut.info.numFrames, 64));
    EXPECT_EQ (beyond.getMagnitude (0, 64), 0.0f);
}

TEST_P (TruncatedInputs, ReadsFromAnyPositionAsInSequence)
{
    TempFolder temp;
    const auto file = temp[juce::String ("in") + extensionOf (GetParam())];
    writeAudioFile (file, makeTestSignal (2, 44100.0, 0.5), 44100.0, GetParam());
    auto sequential = openAudioInput (file);
    const auto whole = readAll (sequential);

    // Backwards, forwards past frames, into the middle of a compressed block.
    auto input = openAudioInput (file);
    juce::AudioBuffer<float> part (2, 700);

    for (const juce::int64 start : { 15000, 3001, 3001 + 700, 9999, 0 })
    {
        ASSERT_TRUE (readStereoFrames (input, part, 0, start, part.getNumSamples()));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < part.getNumSamples(); ++i)
                ASSERT_EQ (part.getSample (ch, i), whole.getSample (ch, (int) start + i)) << start << " " << ch << " " << i;
    }
}

std::string formatName (const ::testing::TestParamInfo<TestFormat>& info)
{
    const char* names[] = { "wav16", "wavFloat", "aiff24", "flac24", "ogg" };
    return names[(int) info.param];
}

INSTANTIATE_TEST_SUITE_P (Formats, TruncatedInputs,
                          ::testing::Values (TestFormat::wav16, TestFormat::wavFloat, TestFormat::aiff24,
                                             TestFormat::flac24, TestFormat::ogg),
                          formatName);

/** A mono 16-bit RF64 file of more than 4 GB without the disk: a header, then silence
    but for the last sample, which is a half-scale step. */
class HugeWavStream : public juce::InputStream
{
public:
    explicit HugeWavStream (juce::int64 dataBytes) : dataLength (dataBytes)
    {
        juce::MemoryOutputStream out (header, false);
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (4 + 36 + 24 + 8 + dataBytes);
        out.writeInt64 (dataBytes);
        out.writeInt64 (dataBytes / 2);
        out.writeInt (0);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (48000);
        out.writeInt (96000);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (-1);
    }

    juce::int64 getTotalLength() override { return (juce::int64) header.getSize() + dataLength; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override { position = juce::jlimit ((juce::int64) 0, getTotalLength(), p); return true; }

    int read (void* dest, int numBytes) override
    {
        auto* out = static_cast<unsigned char*> (dest);
        const auto n = (int) juce::jmin ((juce::int64) numBytes, getTotalLength() - position);

        for (int i = 0; i < n; ++i, ++position)
            out[i] = position < (juce::int64) header.getSize() ? static_cast<const unsigned char*> (header.getData())[position]
                   : position == getTotalLength() - 1 ? 0x40 : 0;

        return n;
    }

private:
    juce::MemoryBlock header;
    juce::int64 dataLength, position = 0;
};

TEST (HostileInputs, WavBeyondFourGigabytesReadsToItsEnd)
{
    const juce::int64 dataBytes = (juce::int64) 5 << 30;
    auto input = openAudioInput ([dataBytes] { return std::make_unique<HugeWavStream> (dataBytes); }, "huge");
    ASSERT_EQ (input.info.numFrames, dataBytes / 2);

    juce::AudioBuffer<float> tail (2, 4);
    ASSERT_TRUE (readStereoFrames (input, tail, 0, input.info.numFrames - 2, 4));
    EXPECT_EQ (tail.getSample (0, 0), 0.0f);
    EXPECT_EQ (tail.getSample (0, 1), 0.5f);
    EXPECT_EQ (tail.getSample (1, 1), 0.5f);
    EXPECT_EQ (tail.getSample (0, 2), 0.0f) << "past the end";
}

TEST (HostileInputs, EmptyAndGarbageAreNotAudio)
{
    const juce::MemoryBlock garbage ("fLaC\0\0\0\x22garbage that is not a stream header", 44);

    for (size_t length : { (size_t) 0, (size_t) 4, garbage.getSize() })
        EXPECT_THROW (openAudioInput ([&]
                                      { return std::make_unique<juce::MemoryInputStream> (garbage.getData(), length, false); },
                                      "memory"),
                      RenderError)
            << length;
}
} // namespace
