// What the processor does for the player's window: the meters' and gate light's feed, the
// tuner's samples, the mute while tuning, and the tuner's settings in the saved state.

#include "TestHelpers.h"
#include "ParameterIDs.h"

namespace
{
juce::AudioBuffer<float> renderWithMeters (SarvokFXAudioProcessor& p, const juce::AudioBuffer<float>& input,
                                           const std::vector<int>& sizes)
{
    // The window takes the peaks now and then, as its timer would.
    return render (p, input, sizes, [&p] (size_t blockNumber)
                   {
                       if (blockNumber % 3 == 0)
                       {
                           p.playerMeters().takeInputPeak();
                           p.playerMeters().takeOutputPeak();
                       }
                   });
}

juce::String stateText (SarvokFXAudioProcessor& p)
{
    const auto block = saveState (p);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}
} // namespace

/** With the tuner open but not muting, and the meters read all along, every output sample
    is the one a processor without any of it gives. */
TEST (PlayerAudio, MetersAndAnOpenTunerLeaveEveryOutputBitAsBefore)
{
    const auto input = guitarLike (48000, 0.5f, 9);
    const std::vector<int> sizes { 256, 100, 333, 1 };

    for (const int program : { 0, 4, 5, 9 })
    {
        SarvokFXAudioProcessor plain, watched;

        for (auto* p : { &plain, &watched })
        {
            p->setCurrentProgram (program);
            p->prepareToPlay (48000.0, 512);
        }

        watched.setTunerOpen (true);
        const auto expected = render (plain, input, sizes);
        const auto actual = renderWithMeters (watched, input, sizes);
        EXPECT_TRUE (identical (expected, actual)) << plain.getProgramName (program);
        EXPECT_GT (watched.tunerSamples().count(), 0u);
    }
}

/** Muting while tuning fades out over 10 ms to exact silence; closing the tuner fades back
    in, and from then on the output is again what it would have been: the chain played on. */
TEST (PlayerAudio, MuteWhileTuningFadesOutAndBackAndThePlayingGoesOnUnchanged)
{
    constexpr int block = 256;
    constexpr int fade = 480; // 10 ms at 48 kHz
    const auto input = guitarLike (60 * block, 0.5f, 3);

    SarvokFXAudioProcessor plain, tuned;
    for (auto* p : { &plain, &tuned })
        p->prepareToPlay (48000.0, block);

    tuned.setMuteWhileTuning (true);
    const auto expected = render (plain, input, { block });
    juce::AudioBuffer<float> actual (input);
    juce::MidiBuffer midi;

    for (int b = 0; b < 60; ++b)
    {
        if (b == 10)
            tuned.setTunerOpen (true);
        if (b == 30)
            tuned.setTunerOpen (false);

        juce::AudioBuffer<float> part (actual.getArrayOfWritePointers(), 2, b * block, block);
        tuned.processBlock (part, midi);
    }

    // The mute preference alone does nothing while the tuner is closed.
    EXPECT_TRUE (identical (expected, actual, 0, 10 * block));

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 10 * block; i < 10 * block + fade; ++i)
            ASSERT_LE (std::abs (actual.getSample (ch, i)), std::abs (expected.getSample (ch, i))) << i;
        for (int i = 10 * block + fade; i < 30 * block; ++i)
            ASSERT_EQ (actual.getSample (ch, i), 0.0f) << i;
        for (int i = 30 * block; i < 30 * block + fade; ++i)
            ASSERT_LE (std::abs (actual.getSample (ch, i)), std::abs (expected.getSample (ch, i))) << i;
    }

    EXPECT_NEAR (actual.getSample (0, 10 * block + fade / 2), 0.5f * expected.getSample (0, 10 * block + fade / 2), 1e-3f);
    EXPECT_TRUE (identical (expected, actual, 30 * block + fade));
}

TEST (PlayerAudio, MetersReportEachBlocksPeaksTheClipsAndTheGate)
{
    SarvokFXAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    auto& meters = p.playerMeters();
    juce::MidiBuffer midi;

    // A first block: the gate has no level from before it yet, and holds.
    auto buffer = guitarLike (256, 0.3f, 4);
    p.processBlock (buffer, midi);
    EXPECT_EQ (meters.gate(), PlayerMeters::GateState::holding);
    meters.takeInputPeak();
    meters.takeOutputPeak();

    buffer = guitarLike (256, 0.3f, 5);
    buffer.setSample (1, 77, -0.61f);
    const float inputPeak = std::max (buffer.getMagnitude (0, 0, 256), buffer.getMagnitude (1, 0, 256));
    p.processBlock (buffer, midi);
    const float outputPeak = std::max (buffer.getMagnitude (0, 0, 256), buffer.getMagnitude (1, 0, 256));

    EXPECT_EQ (inputPeak, 0.61f);
    EXPECT_EQ (meters.takeInputPeak(), inputPeak);
    EXPECT_EQ (meters.takeOutputPeak(), outputPeak);
    EXPECT_GT (outputPeak, 0.0f);
    EXPECT_EQ (meters.gate(), PlayerMeters::GateState::open);
    EXPECT_FALSE (meters.inputClipped());

    // A full-scale input sample lights the input's clip light; Very Metal's output reaches
    // full scale on a loud input too.
    meters.clearOutputClip();
    auto loud = guitarLike (256, 1.0f, 6);
    loud.setSample (0, 10, 1.0f);
    p.processBlock (loud, midi);
    EXPECT_TRUE (meters.inputClipped());
    EXPECT_EQ (meters.outputClipped(), loud.getMagnitude (0, 256) >= 1.0f);

    // Silence: the gate holds for eight blocks, then closes.
    juce::AudioBuffer<float> silence (2, 256);
    std::vector<PlayerMeters::GateState> states;
    for (int b = 0; b < 12; ++b)
    {
        silence.clear();
        p.processBlock (silence, midi);
        states.push_back (meters.gate());
    }
    EXPECT_EQ (states.front(), PlayerMeters::GateState::open) << "the loud block before still counts";
    EXPECT_EQ (states.back(), PlayerMeters::GateState::closed);
    EXPECT_EQ (std::count (states.begin(), states.end(), PlayerMeters::GateState::holding), NoiseGate::holdBlocks - 1);
}

TEST (PlayerAudio, TunerHearsTheInputsMeanOnlyWhileOpenAndFromTheMomentItOpens)
{
    SarvokFXAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    juce::MidiBuffer midi;
    EXPECT_EQ (p.tunerSampleRate(), 44100.0);

    auto buffer = guitarLike (256, 0.3f, 7);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.tunerSamples().count(), 0u) << "closed: nothing handed over";

    p.setTunerOpen (true);
    const auto input = guitarLike (256, 0.3f, 8);
    buffer.makeCopyOf (input);
    p.processBlock (buffer, midi);
    ASSERT_EQ (p.tunerSamples().count(), 256u);

    std::vector<float> heard (256);
    ASSERT_TRUE (p.tunerSamples().copyLatest (heard.data(), 256));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (heard[(size_t) i], 0.5f * (input.getSample (0, i) + input.getSample (1, i))) << i;

    // Closed and opened again: the ring starts afresh.
    p.setTunerOpen (false);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.tunerSamples().count(), 256u);
    p.setTunerOpen (true);
    EXPECT_EQ (p.tunerSamples().count(), 0u);
}

/** The tuner's reference and mute switch are saved with the state, as attributes the
    parameters' reader passes over; at their defaults they are left out, so the block is
    byte for byte what it was before the tuner. */
TEST (PlayerAudio, TunerSettingsRideAlongInTheStateAndDefaultsLeaveTheBlockAsBefore)
{
    SarvokFXAudioProcessor untouched;
    EXPECT_TRUE (stateText (untouched).contains ("<PARAMS program=\"0\">")) << stateText (untouched);

    SarvokFXAudioProcessor source;
    setPlain (source, ParameterIDs::drive, 0.25f);
    source.setTunerReference (432.0);
    source.setMuteWhileTuning (true);
    const auto text = stateText (source);
    EXPECT_TRUE (text.contains ("tunerReference=\"432")) << text;
    EXPECT_TRUE (text.contains ("muteWhileTuning=\"1\"")) << text;

    SarvokFXAudioProcessor target;
    restoreState (target, saveState (source));
    EXPECT_EQ (target.getTunerReference(), 432.0);
    EXPECT_TRUE (target.getMuteWhileTuning());
    for (auto* id : ParameterIDs::all)
        EXPECT_EQ (plainValue (target, id), plainValue (source, id)) << id;
    EXPECT_EQ (saveState (target), saveState (source));

    // A block without them (an older one) means the defaults.
    restoreState (target, saveState (untouched));
    EXPECT_EQ (target.getTunerReference(), 440.0);
    EXPECT_FALSE (target.getMuteWhileTuning());

    // Out of range is held to 430 .. 450; what is no number is passed over.
    const struct { const char* attribute; double expected; } cases[] = {
        { "1000", 450.0 }, { "400.5", 430.0 }, { "441.5", 441.5 }, { "abc", 441.5 }, { "-5", 441.5 }, { "nan", 441.5 },
    };
    for (const auto& c : cases)
    {
        restoreState (target, blockFromXmlText (juce::String ("<PARAMS tunerReference=\"") + c.attribute
                                                + "\"><PARAM id=\"drive\" value=\"0.5\"/></PARAMS>"));
        EXPECT_EQ (target.getTunerReference(), c.expected) << c.attribute;
        EXPECT_FLOAT_EQ (plainValue (target, ParameterIDs::drive), 0.5f) << c.attribute;
    }
}
