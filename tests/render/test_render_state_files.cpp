// Saved states shared as files, through --state: a refused one is one line with its reason
// and exit 1; an accepted one that loses a value renders with a warning line.

#include "RenderTestHelpers.h"
#include "ParameterIDs.h"
#include "StateBlock.h"

namespace
{
/** The states that once broke the plug-in live with its tests. */
juce::File sharedState (const char* name)
{
    return juce::File (SARVOKFX_RENDER_TEST_DATA).getParentDirectory().getSiblingFile ("plugin/data").getChildFile (name);
}

TEST (RenderStateFiles, RefusedStatesSayWhyInOneLine)
{
    struct Case
    {
        const char* file;
        const char* reason;
    };

    const Case cases[] = {
        { "state-20000-attributes.state", "it has more than 4096 attributes" },
        { "state-50000-children.state", "it has more than 4096 attributes" }, // two per child
        { "state-100000-attributes.state", "it has more than 4096 attributes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        TempFolder temp;
        writeAudioFile (temp["di.wav"], makeTestSignal (2, 48000.0, 0.3), 48000.0, TestFormat::wav16);
        ASSERT_TRUE (sharedState (c.file).copyFileTo (temp["shared.state"]));
        const auto before = filesIn (temp.folder);

        const auto run = runRenderer ({ "--state", "shared.state", "-o", "out", "di.wav" }, temp.folder);

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.err, "sarvokfx-render: error: cannot use state file shared.state: " + std::string (c.reason) + "\n");
        EXPECT_EQ (filesIn (temp.folder), before);
        // These took 2 s to a minute to load; now the whole run is quick, even under the sanitizers.
        EXPECT_LT (run.seconds, 5.0);
    }
}

TEST (RenderStateFiles, ValueThatIsNotFiniteRendersWithAWarningAndIsNotSavedAgain)
{
    TempFolder temp;
    writeAudioFile (temp["di.wav"], makeTestSignal (2, 48000.0, 0.5), 48000.0, TestFormat::wav16);
    ASSERT_TRUE (sharedState ("state-nan-drive.state").copyFileTo (temp["nan.state"]));

    const auto run = runRenderer ({ "--state", "nan.state", "--save-state", "again.state", "-o", "out", "-q", "di.wav" }, temp.folder);

    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (run.err, "sarvokfx-render: warning: state nan.state: drive: value \"nan\" is not a finite number; "
                        "it takes its default 1\n");

    // Drive at its default: a sound, not the silence a NaN gave.
    const auto rendered = readAudioFile (temp["out/di.sarvokfx.wav"]);
    bool allFinite = true;
    for (int ch = 0; ch < rendered.getNumChannels(); ++ch)
        for (int i = 0; i < rendered.getNumSamples(); ++i)
            allFinite = allFinite && std::isfinite (rendered.getSample (ch, i));
    EXPECT_TRUE (allFinite);
    EXPECT_GT (rendered.getMagnitude (0, rendered.getNumSamples()), 0.01f);

    juce::MemoryBlock saved;
    ASSERT_TRUE (temp["again.state"].loadFileAsData (saved));
    const auto reading = readStateBlock (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (reading.tree.isValid()) << reading.refusal;
    EXPECT_TRUE (reading.warnings.isEmpty()) << reading.warnings.joinIntoString ("|");
    SarvokFXAudioProcessor p;
    setPlainValue (p, ParameterIDs::drive, 0.3f);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (p.apvts.getRawParameterValue (ParameterIDs::drive)->load(), 1.0f);
}
} // namespace
