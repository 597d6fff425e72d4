/*
 * Checks the processor's fixed shell as a host sees it: which bus layouts it accepts, how it
 * switches between them, its name, buses and capabilities, the reverb tail it reports, and the
 * creation of its editor. Each test uses its own processor. The tail test renders a short burst
 * and measures when the output falls below -60 dB, then compares that time with the tail the
 * processor reports.
 */
#include "TestHelpers.h"

namespace
{
using Set = juce::AudioChannelSet;

// One input-output pairing and whether the processor must accept it.
struct LayoutCase
{
    const char* name;
    Set input;
    Set output;
    bool supported;
};

TEST (ProcessorShell, AcceptsMonoOrStereoLayoutsAndMonoIntoStereo)
{
    const LayoutCase cases[] = {
        { "mono -> mono", Set::mono(), Set::mono(), true },
        { "stereo -> stereo", Set::stereo(), Set::stereo(), true },
        { "mono -> stereo", Set::mono(), Set::stereo(), true }, // a DI into the stereo reverb
        { "stereo -> mono", Set::stereo(), Set::mono(), false },
        { "disabled -> mono", Set::disabled(), Set::mono(), false },
        { "disabled -> stereo", Set::disabled(), Set::stereo(), false },
        { "stereo -> disabled", Set::stereo(), Set::disabled(), false },
        { "LCR -> LCR", Set::createLCR(), Set::createLCR(), false },
        { "quad -> quad", Set::quadraphonic(), Set::quadraphonic(), false },
        { "5.1 -> 5.1", Set::create5point1(), Set::create5point1(), false },
    };

    // One processor serves all the cases, since checking a layout does not apply it.
    SarvokFXAudioProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported) << c.name;
    }

    // A layout with no buses in either direction must also be refused.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noBuses)) << "no buses at all";
}

TEST (ProcessorShell, StartsStereoWithFixedCapabilities)
{
    SarvokFXAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "SarvokFX");
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    // The bus count is fixed: one input and one output.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));

    // The default "wet" is 0, and a dry reverb reports no tail.
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    // The ten programs that the programs tests name.
    EXPECT_EQ (processor.getNumPrograms(), 10);
    EXPECT_EQ (processor.getCurrentProgram(), 0) << "a new instance starts on program 0";
}

TEST (ProcessorShell, SwitchesBetweenMonoAndStereo)
{
    SarvokFXAudioProcessor processor;

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    // The setter returns whether the layout was accepted; once accepted, the channel counts follow
    // it.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (Set::stereo());
    stereo.outputBuses.add (Set::stereo());
    ASSERT_TRUE (processor.setBusesLayout (stereo));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    juce::AudioProcessor::BusesLayout monoToStereo;
    monoToStereo.inputBuses.add (Set::mono());
    monoToStereo.outputBuses.add (Set::stereo());
    ASSERT_TRUE (processor.setBusesLayout (monoToStereo));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    juce::AudioProcessor::BusesLayout mismatched;
    mismatched.inputBuses.add (Set::stereo());
    mismatched.outputBuses.add (Set::mono());
    // Stereo into mono is refused here too, not only by the check above.
    EXPECT_FALSE (processor.setBusesLayout (mismatched));
}

/** The tail a host is told about is what the reverb's settings give: the output after a
    burst falls below -60 dB (of its loudest 10 ms) no later than the reported tail, and
    without damping not much earlier either. A dry reverb reports none. */
TEST (ProcessorShell, ReportsTheReverbTailOfTheCurrentSettings)
{
    struct TailCase
    {
        float wet, decay, size, damp;
    };

    // Wet, decay, size and damping, in plain units.
    const TailCase cases[] = {
        { 1.0f, 0.5f, 1.0f, 0.0f },
        { 1.0f, 2.0f, 2.0f, 0.0f },
        { 0.3f, 3.0f, 0.5f, 0.0f },
        { 1.0f, 2.0f, 1.5f, 0.9f }, // damping only shortens it
        { 1.0f, 0.1f, 0.5f, 0.0f },
    };

    constexpr double rate = 48000.0;
    constexpr int window = 480;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("wet " + std::to_string (c.wet) + " decay " + std::to_string (c.decay) + " size "
                      + std::to_string (c.size) + " damp " + std::to_string (c.damp));
        SarvokFXAudioProcessor p;
        p.prepareToPlay (rate, 512);
        // With drive at 0, the drive chain is bypassed and only the reverb shapes the output.
        setPlain (p, "drive", 0.0f); // the drive chain bypassed: the reverb alone counts
        // The gate is set to its lowest threshold, so the quiet end of the tail is not cut off.
        setPlain (p, "gate", -120.0f);
        setPlain (p, "wet", c.wet);
        setPlain (p, "decay", c.decay);
        setPlain (p, "size", c.size);
        setPlain (p, "damp", c.damp);

        const auto reported = p.getTailLengthSeconds();
        // Every case reports more than twice its decay, for example more than 1 s for a decay of
        // 0.5 s.
        ASSERT_GT (reported, 2.0 * c.decay);

        // A 10 ms burst, then silence well beyond the reported tail.
        const auto burst = guitarLike (window, 0.5f);
        // The buffer runs one second past the reported tail, so the measured end always falls
        // inside it.
        juce::AudioBuffer<float> signal (2, (int) ((reported + 1.0) * rate));
        signal.clear();
        for (int ch = 0; ch < 2; ++ch)
            signal.copyFrom (ch, 0, burst, ch, 0, window);
        const auto out = render (p, signal, { 512 });

        // Levels from the end of the burst on: the dry burst itself does not count.
        double loudest = 0.0;
        int lastAbove = 0;
        std::vector<double> levels;
        // The 480-sample windows are 10 ms each at 48 kHz, and the first window, which holds the
        // dry burst, is skipped.
        for (int start = window; start + window <= out.getNumSamples(); start += window)
            levels.push_back (std::max (out.getRMSLevel (0, start, window), out.getRMSLevel (1, start, window)));
        for (const auto level : levels)
            loudest = std::max (loudest, level);
        for (int i = 0; i < (int) levels.size(); ++i)
            if (levels[(size_t) i] > loudest * 0.001)
                lastAbove = i + 1;

        // The end of the last loud window, in seconds: 150 windows give 150 * 480 / 48000 = 1.5 s.
        const auto measured = (double) lastAbove * window / rate;
        EXPECT_LE (measured, reported);
        if (c.damp == 0.0f)
        {
            // Without damping, the measured tail must reach at least three quarters of the
            // reported one.
            EXPECT_GE (measured, 0.75 * reported);
        }
    }

    SarvokFXAudioProcessor dry;
    setPlain (dry, "wet", 0.0f);
    setPlain (dry, "decay", 20.0f);
    // With "wet" at 0, the tail is 0 even at the longest decay.
    EXPECT_EQ (dry.getTailLengthSeconds(), 0.0);
}

TEST (ProcessorShell, EditorCanBeCreatedAndDeletedRepeatedly)
{
    SarvokFXAudioProcessor processor;

    for (int i = 0; i < 3; ++i)
    {
        // The pointer deletes each editor before the next is made.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (&editor->processor, &processor);
    }
}
} // namespace
