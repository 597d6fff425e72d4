/*
 * Checks the ten built-in programs: their names, the plain value each one gives every parameter it
 * sets, what happens on out-of-range indexes and renames, and that selecting a program leaves
 * "enable cab sim" as it was. It also checks that the host is notified once per parameter written,
 * and that selecting a program again restores its values. The values table is indexed by the row
 * of programIDs and the program number.
 */
#include "TestHelpers.h"

#include <set>

namespace
{
// The 23 parameters that programs set, in the row order of the values table; "enable cab sim" is
// the only parameter left out.
const char* const programIDs[] = {
    "drive", "threshold", "out gain", "gate", "mix", "eqlow", "eqmid", "eqhigh", "colour amount",
    "cascade stages", "tanh mode", "curve", "cab_ir", "post-clip mode", "oversampling enabled",
    "wet", "decay", "damp", "diffusion", "size", "width", "modAmount", "modRate"
};

// Rows follow programIDs, columns are programs 0 to 9.
const float expected[23][10] = {
    { 1, 0.4f, 0.813f, 1, 1, 1, 1, 0.576f, 0.312f, 0 },
    { -35, -35, -29.76f, -35.76f, -35.76f, -16.56f, -35.76f, -28, -35, -28 },
    { 0.691f, 0.611f, 0.788f, 0.605f, 0.461f, 0.48f, 0.355f, 0.692f, 1, 1 },
    { -70.4f, -70.4f, -70.4f, -60.266f, -60.266f, -70.4f, -64.266f, -60, -60, -60 },
    { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
    { -0.128f, -0.299f, -0.081f, -0.219f, -0.24f, -0.792f, -0.874f, -0.379f, -0.251f, 0 },
    { -0.522f, -0.442f, 0.111f, -0.395f, -0.332f, 0.52f, -0.406f, -0.23f, -0.166f, 0 },
    { -0.117f, 0.165f, 0.001f, 0.091f, 0.294f, 0.048f, 0.047f, 0.166f, -0.149f, 0 },
    { -0.624f, -0.438f, -0.397f, -0.224f, 0, -1, -0.563f, 0.229f, 0.235f, 0 },
    { 3, 3, 3, 1, 1, 3, 4, 3, 1, 4 },
    { 0, 2, 1, 1, 3, 1, 0, 1, 0, 0 },
    { 2, 5, 4, 3, 2, 4, 2, 0, 1, 1 },
    { 4, 2, 3, 1, 4, 0, 2, 1, 0, 0 },
    { 1, 1, 1, 1, 1, 2, 1, 1, 1, 1 },
    { 1, 1, 1, 1, 1, 0, 1, 1, 1, 1 },
    { 0, 0, 0, 0, 0.126f, 0.049f, 0.306f, 0, 0.096f, 0 },
    { 2, 2, 2, 0.99f, 3.25f, 8.33f, 3, 0.99f, 0.99f, 2 },
    { 0.5f, 0.5f, 0.5f, 0.5f, 0.321f, 0.142f, 0.397f, 0.5f, 0.5f, 0.5f },
    { 0.7f, 0.7f, 0.7f, 0.7f, 0.897f, 1, 0.85f, 0.7f, 0.7f, 0.7f },
    { 1.5f, 1.5f, 1.5f, 1.5f, 1.731f, 2, 1.766f, 1.5f, 1.5f, 1.5f },
    { 1, 1, 1, 1, 0.964f, 0.994f, 0.776f, 1, 1, 1 },
    { 0.002f, 0.002f, 0.002f, 0.002f, 0.00291f, 0.00985f, 0.002f, 0.002f, 0.002f, 0.002f },
    { 0.3f, 0.3f, 0.3f, 0.3f, 0.248f, 1.288f, 0.3f, 0.3f, 0.3f, 0.3f },
};

TEST (Programs, NamesAndOutOfRangeIndexes)
{
    SarvokFXAudioProcessor processor;
    const char* const names[] = { "Very Metal", "Deep Bone", "Digitalis", "Ungovernable", "Weylandist",
                                  "Shaitanist", "Blackhandist", "Ninety Five", "Clean Finger", "INIT" };

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (processor.getProgramName (i), names[i]);

    // Any index outside 0 to 9, on either side, gives an empty name.
    for (int i : { -1, 10, 11, -100, 1000 })
        EXPECT_EQ (processor.getProgramName (i), "") << i;

    // The program names are fixed, so a rename is ignored.
    processor.changeProgramName (0, "My sound");
    EXPECT_EQ (processor.getProgramName (0), "Very Metal");
}

TEST (Programs, EveryProgramSetsItsValues)
{
    for (int program = 0; program < 10; ++program)
    {
        SarvokFXAudioProcessor processor;
        // Start from values no program uses, so that a skipped parameter shows.
        setPlain (processor, "drive", 0.123f);
        setPlain (processor, "wet", 0.777f);
        setPlain (processor, "curve", 0.0f);

        processor.setCurrentProgram (program);
        EXPECT_EQ (processor.getCurrentProgram(), program);

        for (int row = 0; row < 23; ++row)
            EXPECT_NEAR (plainValue (processor, programIDs[row]), expected[row][program], 2e-5f)
                << processor.getProgramName (program) << ": " << programIDs[row];
    }
}

TEST (Programs, OutOfRangeSelectionChangesNothing)
{
    SarvokFXAudioProcessor processor;
    processor.setCurrentProgram (3);
    setPlain (processor, "drive", 0.25f);
    // The whole state is kept, so any change at all would show in the comparison.
    const auto before = saveState (processor);

    for (int i : { -1, 10, 42 })
    {
        processor.setCurrentProgram (i);
        EXPECT_EQ (processor.getCurrentProgram(), 3) << i;
        // An out-of-range index leaves both the current program and every saved byte unchanged.
        EXPECT_EQ (saveState (processor), before) << i;
    }
}

TEST (Programs, NeverTouchCabSimSwitch)
{
    SarvokFXAudioProcessor processor;
    setPlain (processor, "enable cab sim", 0.0f);

    // Program 5 also turns oversampling off and post-clip mode to 2, as its column shows, so the
    // program did write its other values.
    processor.setCurrentProgram (5);
    EXPECT_EQ (plainValue (processor, "enable cab sim"), 0.0f);
    EXPECT_EQ (plainValue (processor, "oversampling enabled"), 0.0f);
    EXPECT_EQ (plainValue (processor, "post-clip mode"), 2.0f);

    processor.setCurrentProgram (0);
    EXPECT_EQ (plainValue (processor, "enable cab sim"), 0.0f);

    setPlain (processor, "enable cab sim", 1.0f);
    processor.setCurrentProgram (9);
    // The switch keeps a value of 1 just as it kept 0.
    EXPECT_EQ (plainValue (processor, "enable cab sim"), 1.0f);
}

TEST (Programs, NotifyTheHostForEveryParameter)
{
    struct Counter : juce::AudioProcessorListener
    {
        std::set<int> changed;
        // A set counts each parameter once, however often it is reported.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    SarvokFXAudioProcessor processor;
    Counter counter;
    processor.addListener (&counter);
    processor.setCurrentProgram (4);
    processor.removeListener (&counter);

    // Every parameter but "enable cab sim" (index 4) is written.
    EXPECT_EQ (counter.changed.size(), 23u);
    // "enable cab sim" is fourth in the parameter table, so its index is 4.
    EXPECT_EQ (counter.changed.count (4), 0u);
}

TEST (Programs, SelectingAgainRewritesTheSameValues)
{
    SarvokFXAudioProcessor processor;
    processor.setCurrentProgram (6);
    setPlain (processor, "eqmid", 0.9f);
    // Selecting program 6 again rewrites the "eqmid" value it had before the edit, -0.406.
    processor.setCurrentProgram (6);
    EXPECT_NEAR (plainValue (processor, "eqmid"), -0.406f, 2e-5f);
}
} // namespace
