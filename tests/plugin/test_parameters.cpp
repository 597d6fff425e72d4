/*
 * Pins down the plugin's published parameter list against a table of IDs, names, kinds, ranges,
 * steps and defaults, since hosts store these in their projects. Each test builds a fresh
 * processor and reads its parameters through the framework. The checks cover the list's order, the
 * value at creation, the choice labels, how normalised writes snap to steps, how discrete
 * parameters behave when a host writes an off-step value and then restores a state, and the value
 * texts.
 */
#include "TestHelpers.h"
#include "ParameterIDs.h"

namespace
{
// Each kind is checked in the test below against the framework parameter class it must be.
enum class Kind { real, integer, choice, boolean };

// One published parameter, in the order the processor lists it.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    // All in plain units; choices and integers count from their first index, so "curve" spans
    // indexes 0 to 5.
    float start, end, step, defaultValue;
};

// The published parameter table: hosts store IDs, ranges and defaults in their projects.
const ParameterRow table[] = {
    { "curve", "Curve", Kind::choice, 0, 5, 1, 2 },
    { "cab_ir", "Cab IR", Kind::choice, 0, 4, 1, 4 },
    { "drive", "Drive", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f },
    { "threshold", "Fold Threshold", Kind::real, -60.0f, 0.0f, 0.001f, -35.0f },
    { "enable cab sim", "Enable Cab Sim", Kind::boolean, 0, 1, 1, 1 },
    { "colour amount", "Colour Amount", Kind::real, -1.0f, 1.0f, 0.001f, -0.624f },
    { "eqlow", "EQ Low", Kind::real, -1.0f, 1.0f, 0.001f, -0.128f },
    { "eqmid", "EQ Mid", Kind::real, -1.0f, 1.0f, 0.001f, -0.522f },
    { "eqhigh", "EQ High", Kind::real, -1.0f, 1.0f, 0.001f, -0.117f },
    { "cascade stages", "Soft Cascade Stages", Kind::integer, 1, 4, 1, 3 },
    { "tanh mode", "Tanh Mode", Kind::integer, 0, 3, 1, 0 },
    { "mix", "Mix", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f },
    { "out gain", "Output Gain", Kind::real, 0.0f, 2.0f, 0.001f, 0.691f },
    { "gate", "Gate Threshold dB", Kind::real, -120.0f, -20.0f, 0.001f, -70.4f },
    { "post-clip mode", "Post-clip Mode", Kind::choice, 0, 2, 1, 1 },
    { "oversampling enabled", "Oversampling", Kind::boolean, 0, 1, 1, 1 },
    { "wet", "Wet", Kind::real, 0.0f, 1.0f, 0.001f, 0.0f },
    { "decay", "Decay", Kind::real, 0.1f, 20.0f, 0.01f, 3.0f },
    { "damp", "Damping", Kind::real, 0.0f, 1.0f, 0.001f, 0.5f },
    { "diffusion", "Diffusion", Kind::real, 0.0f, 1.0f, 0.001f, 0.7f },
    { "size", "Size", Kind::real, 0.5f, 2.0f, 0.001f, 1.5f },
    { "width", "Stereo Width", Kind::real, 0.0f, 1.0f, 0.001f, 1.0f },
    { "modAmount", "Mod Amount", Kind::real, 0.0f, 0.01f, 0.00001f, 0.002f },
    { "modRate", "Mod Rate", Kind::real, 0.01f, 2.0f, 0.001f, 0.3f },
};

TEST (Parameters, ListMatchesTheTableInOrder)
{
    SarvokFXAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // The table has 24 rows, and the loop below indexes it by the same count, so a parameter added
    // or removed shows up here first.
    ASSERT_EQ (parameters.size(), 24);

    for (int i = 0; i < 24; ++i)
    {
        const auto& row = table[i];
        // The cast gives access to the ID and the range; any parameter that is not a ranged one
        // stops this row.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr) << row.id;

        EXPECT_EQ (parameter->getParameterID(), row.id);
        // The ID list must follow the same order as the processor's parameters.
        EXPECT_STREQ (ParameterIDs::all[(size_t) i], row.id);
        // The length limit of 100 is larger than any name in the table, so the whole name is
        // compared.
        EXPECT_EQ (parameter->getName (100), row.name) << row.id;
        EXPECT_EQ (parameter->getVersionHint(), 0) << row.id;
        EXPECT_TRUE (parameter->isAutomatable()) << row.id;
        EXPECT_FALSE (parameter->isMetaParameter()) << row.id;
        EXPECT_EQ (parameter->getLabel(), "") << row.id;

        const auto& range = parameter->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start) << row.id;
        EXPECT_FLOAT_EQ (range.end, row.end) << row.id;
        // A skew of 1 makes the mapping linear: normalised = (plain - start) / (end - start).
        EXPECT_FLOAT_EQ (range.skew, 1.0f) << row.id;
        EXPECT_FALSE (range.symmetricSkew) << row.id;
        // The step is compared for every kind except the switches.
        if (row.kind != Kind::boolean)
        {
            EXPECT_FLOAT_EQ (range.interval, row.step) << row.id;
        }

        // Defaults are snapped to their step, so they sit within float rounding of the table's value.
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue, 2e-5f) << row.id;

        // A host sees a parameter's class through its behaviour, so each kind must be built as the
        // matching framework type.
        switch (row.kind)
        {
            case Kind::real:    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr) << row.id; break;
            case Kind::integer: EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (parameter), nullptr) << row.id; break;
            case Kind::choice:  EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (parameter), nullptr) << row.id; break;
            case Kind::boolean: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (parameter), nullptr) << row.id; break;
        }
    }
}

TEST (Parameters, FreshInstancePublishesEveryDefaultAndStartsOnProgramZero)
{
    SarvokFXAudioProcessor processor;

    // Program 0 differs from the published defaults only in its decay.
    for (const auto& row : table)
    {
        // Each parameter is looked up by its ID, as a host or program would.
        auto* parameter = processor.apvts.getParameter (row.id);
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue, 2e-5f) << row.id;
        // Program 0 sets decay to 2 s, while the published default is 3 s.
        const auto expected = juce::String (row.id) == "decay" ? 2.0f : row.defaultValue;
        EXPECT_NEAR (plainValue (processor, row.id), expected, 2e-5f) << row.id;
    }

    // The default index 2 of "curve" is its third choice, and index 4 of "cab_ir" is its last.
    EXPECT_EQ (processor.apvts.getParameter ("curve")->getCurrentValueAsText(), "HighGain");
    EXPECT_EQ (processor.apvts.getParameter ("cab_ir")->getCurrentValueAsText(), "Death Metal V30 SM7B (mono)");
}

TEST (Parameters, ChoiceListsInIndexOrder)
{
    SarvokFXAudioProcessor processor;
    const auto choices = [&processor] (const char* id)
    {
        return dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (id))->choices;
    };

    // The order matters because a choice stores its index, so reordering these labels would change
    // saved projects and programs.
    EXPECT_EQ (choices ("curve"), juce::StringArray ({ "SoftTanh", "SoftAtan", "HighGain", "HigherGain", "Fold", "Fuzz" }));
    EXPECT_EQ (choices ("post-clip mode"), juce::StringArray ({ "None", "Soft", "Hard" }));
    EXPECT_EQ (choices ("cab_ir"), juce::StringArray ({ "None", "Mesa-ish 4x12 (mono)", "Mesa 212 V30 Mix (mono)",
                                                        "Thrash V30 (mono)", "Death Metal V30 SM7B (mono)" }));
}

TEST (Parameters, NormalisedValuesSnapToSteps)
{
    // One normalised write and the plain value it must produce.
    struct SnapCase
    {
        const char* id;
        float normalised;
        float expectedPlain;
    };

    // Traced for "cascade stages" (1 to 4): 0.51 gives 1 + 0.51 * 3 = 2.53, which snaps to 3; 0.49
    // gives 2.47, which snaps to 2. For "modAmount": 0.12345 * 0.01 = 0.0012345, which snaps to
    // 0.00123.
    const SnapCase cases[] = {
        { "cascade stages", 0.51f, 3.0f },
        { "cascade stages", 0.49f, 2.0f },
        // The framework rounds an exact tie of an integer or choice to the even step.
        { "cascade stages", 0.5f, 2.0f },
        { "curve", 0.5f, 2.0f },
        { "curve", 0.51f, 3.0f },               // "HigherGain"
        { "curve", 0.4f, 2.0f },
        { "drive", 0.0005f, 0.001f },           // a float's tie goes to the upper step
        { "cascade stages", 2.0f / 3.0f, 3.0f },
        { "tanh mode", 1.0f, 3.0f },
        { "modAmount", 0.12345f, 0.00123f },    // steps of 0.00001
        { "decay", 0.5f, 10.05f },              // (0.1 + 19.9 / 2) snaps to a step of 0.01
        { "decay", 0.0f, 0.1f },
        { "gate", 1.5f, -20.0f },               // normalised values are clamped first
        { "drive", -1.0f, 0.0f },
        { "enable cab sim", 0.7f, 1.0f },
        { "enable cab sim", 0.3f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // A fresh processor per case, so no earlier write affects the next one.
        SarvokFXAudioProcessor processor;
        processor.apvts.getParameter (c.id)->setValueNotifyingHost (c.normalised);
        EXPECT_NEAR (plainValue (processor, c.id), c.expectedPlain, 2e-5f) << c.id << " at " << c.normalised;
    }
}

/** Hosts write any normalised number into a switch, a choice or an integer, and read the
    value back as they save or show it. Each one reports only its steps, and a restore leaves
    the value the state holds, however the host left it before. */
TEST (Parameters, DiscreteParametersReportOnlyTheirStepsWhateverAHostWrites)
{
    const char* const discrete[] = { "enable cab sim", "oversampling enabled", "curve", "cab_ir",
                                     "post-clip mode", "cascade stages", "tanh mode" };
    // 0.65371 and 0.776 were what a host left in the switches while the state said "on".
    const float written[] = { 0.65371f, 0.776f, 0.3f, 0.49f, 0.51f, 0.999f, 0.001f, 0.1234f };

    // A fixed seed makes the saved steps the same on every run.
    juce::Random random (19);

    for (const auto* id : discrete)
    {
        for (const auto raw : written)
        {
            SCOPED_TRACE (juce::String (id) + " written " + juce::String (raw));
            SarvokFXAudioProcessor processor;
            auto* parameter = processor.apvts.getParameter (id);
            // The number of distinct values, for example 2 for a switch and 6 for "curve".
            const auto steps = parameter->getNumSteps();
            // At least two steps are required, since the step value below divides by steps - 1.
            ASSERT_GE (steps, 2);

            // The state the host will restore: a random step of this parameter.
            const auto savedStep = random.nextInt (steps);
            // Step k of n is written as k / (n - 1); for "curve", step 4 is 0.8.
            parameter->setValueNotifyingHost ((float) savedStep / (float) (steps - 1));
            const auto state = saveState (processor);

            // The host's own writes, through both ways a host has.
            parameter->setValueNotifyingHost (raw);
            const auto reported = parameter->getValue();
            // Scaled back to a step count, a snapped value is a whole number.
            const auto asStep = reported * (float) (steps - 1);
            EXPECT_EQ (asStep, std::round (asStep)) << "reported " << reported;
            // The plain value must agree with the normalised value that is reported.
            EXPECT_EQ (parameter->convertTo0to1 (plainValue (processor, id)), reported);
            parameter->setValue (raw);
            // The listener-free write must land on the same step as the notifying one.
            EXPECT_EQ (parameter->getValue(), reported);

            restoreState (processor, state);
            // After the restore, the value is exactly the saved step, whatever off-step value was
            // written before.
            EXPECT_EQ (parameter->getValue(), (float) savedStep / (float) (steps - 1));
            EXPECT_EQ (plainValue (processor, id), parameter->convertFrom0to1 ((float) savedStep / (float) (steps - 1)));
        }
    }
}

// The texts are the framework's own: a float shows three decimals, a choice shows its label and an
// integer shows its number.
TEST (Parameters, ValueTextsComeFromTheFramework)
{
    SarvokFXAudioProcessor processor;
    EXPECT_EQ (processor.apvts.getParameter ("out gain")->getCurrentValueAsText(), "0.691");
    EXPECT_EQ (processor.apvts.getParameter ("post-clip mode")->getCurrentValueAsText(), "Soft");
    // The default of 3 stages.
    EXPECT_EQ (processor.apvts.getParameter ("cascade stages")->getCurrentValueAsText(), "3");
}
} // namespace
