#include "TestHelpers.h"

#include <cmath>

namespace
{
void setMonoLayout (SarvokFXAudioProcessor& p)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
}

TEST (SignalChain, ProcessesAndStaysFinite)
{
    SarvokFXAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    const auto input = guitarLike (48000);
    const auto output = render (p, input, { 256 });

    EXPECT_FALSE (identical (input, output));
    EXPECT_TRUE (allFinite (output));
    EXPECT_GT (output.getMagnitude (0, 0, output.getNumSamples()), 0.01f);
}

TEST (SignalChain, UnpreparedInstancesPassThroughAndLayoutsSwitchWithoutLoss)
{
    const auto input = guitarLike (512);

    {
        SCOPED_TRACE ("processBlock before any prepareToPlay");
        SarvokFXAudioProcessor p;
        EXPECT_TRUE (identical (render (p, input, { 512 }), input));
    }
    {
        SCOPED_TRACE ("prepared mono, then switched to stereo without preparing again");
        SarvokFXAudioProcessor p;
        setMonoLayout (p);
        p.prepareToPlay (48000.0, 128);
        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add (juce::AudioChannelSet::stereo());
        stereo.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (p.setBusesLayout (stereo));

        // A mono instance prepares both sides of the chain, so it sounds as a stereo one.
        SarvokFXAudioProcessor reference;
        reference.prepareToPlay (48000.0, 128);
        EXPECT_TRUE (identical (render (p, input, { 128 }), render (reference, input, { 128 })));
    }
    {
        SCOPED_TRACE ("a block of 0 frames");
        SarvokFXAudioProcessor p;
        p.prepareToPlay (48000.0, 128);
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        p.processBlock (empty, midi);
        EXPECT_FALSE (identical (render (p, input, { 128 }), input));
    }
}

/** A mono track runs through the whole stereo chain with its signal in both sides: mono
    out gets the average of the two sides, stereo out both, bit for bit as a stereo instance
    fed the same signal on both channels. Programs with and without reverb. */
TEST (SignalChain, MonoInputRunsTheStereoChainWithTheSignalInBothSides)
{
    const auto signal = guitarLike (48000);

    juce::AudioBuffer<float> both (2, signal.getNumSamples());
    both.copyFrom (0, 0, signal, 0, 0, signal.getNumSamples());
    both.copyFrom (1, 0, signal, 0, 0, signal.getNumSamples());
    juce::AudioBuffer<float> mono (1, signal.getNumSamples());
    mono.copyFrom (0, 0, signal, 0, 0, signal.getNumSamples());

    for (const int program : { 0, 6 })
    {
        SCOPED_TRACE ("program " + std::to_string (program));
        SarvokFXAudioProcessor stereo;
        stereo.setCurrentProgram (program);
        stereo.prepareToPlay (48000.0, 256);
        const auto expected = render (stereo, both, { 256 });
        ASSERT_FALSE (identical (expected, both));

        SarvokFXAudioProcessor monoToMono;
        setMonoLayout (monoToMono);
        monoToMono.setCurrentProgram (program);
        monoToMono.prepareToPlay (48000.0, 256);
        const auto monoOut = render (monoToMono, mono, { 256 });
        int firstWrong = -1;
        for (int i = 0; i < signal.getNumSamples() && firstWrong < 0; ++i)
            if (monoOut.getSample (0, i) != 0.5f * (expected.getSample (0, i) + expected.getSample (1, i)))
                firstWrong = i;
        EXPECT_EQ (firstWrong, -1) << "mono out is the average of both sides";

        SarvokFXAudioProcessor monoToStereo;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (monoToStereo.setBusesLayout (layout));
        monoToStereo.setCurrentProgram (program);
        monoToStereo.prepareToPlay (48000.0, 256);
        // The host's buffer holds the output's two channels, the input in the first.
        juce::AudioBuffer<float> hostBuffer (2, signal.getNumSamples());
        hostBuffer.clear();
        hostBuffer.copyFrom (0, 0, signal, 0, 0, signal.getNumSamples());
        EXPECT_TRUE (identical (render (monoToStereo, hostBuffer, { 256 }), expected));
    }
}

TEST (SignalChain, BlockSizeDoesNotChangeTheSoundOfALoudSignal)
{
    // With the gate open throughout, nothing in the chain depends on where blocks end:
    // a render in one long block (longer than 8192 frames, oversampled as well) must equal
    // a render in host-sized blocks, sample for sample.
    const auto input = guitarLike (20000);

    for (const bool oversampling : { true, false })
    {
        SarvokFXAudioProcessor whole, blocks;
        whole.prepareToPlay (48000.0, 20000);
        blocks.prepareToPlay (48000.0, 500);
        setPlain (whole, "oversampling enabled", oversampling ? 1.0f : 0.0f);
        setPlain (blocks, "oversampling enabled", oversampling ? 1.0f : 0.0f);

        EXPECT_TRUE (identical (render (whole, input, { 20000 }), render (blocks, input, { 500 }))) << oversampling;
    }
}

TEST (SignalChain, OversamplingIsUsedForBlocksLongerThanAnnounced)
{
    // A block far longer than prepareToPlay announced grows the scratch buffer and is
    // still processed on the oversampled path.
    const auto input = guitarLike (12000);
    SarvokFXAudioProcessor grown, announced;
    grown.prepareToPlay (48000.0, 64);
    announced.prepareToPlay (48000.0, 12000);
    EXPECT_TRUE (identical (render (grown, input, { 12000 }), render (announced, input, { 12000 })));
}

TEST (SignalChain, CabinetFollowsTheParameterWithoutAnEditor)
{
    const auto input = guitarLike (4096);
    const auto firstBlocks = 2048;

    // A response restored before the first prepareToPlay is the one that plays.
    SarvokFXAudioProcessor restored, chosen, other;
    {
        SarvokFXAudioProcessor source;
        source.setCurrentProgram (0);
        setPlain (source, "cab_ir", 1.0f);
        restoreState (restored, saveState (source));
    }
    chosen.setCurrentProgram (0);
    setPlain (chosen, "cab_ir", 1.0f);
    other.setCurrentProgram (0);

    for (auto* p : { &restored, &chosen, &other })
        p->prepareToPlay (48000.0, 256);

    const auto restoredOut = render (restored, input, { 256 });
    EXPECT_TRUE (identical (restoredOut, render (chosen, input, { 256 })));
    EXPECT_FALSE (identical (restoredOut, render (other, input, { 256 })));

    // A change during playback is heard from the next block on, and only from there.
    SarvokFXAudioProcessor switching, staying;
    for (auto* p : { &switching, &staying })
        p->prepareToPlay (48000.0, 256);

    auto a = render (switching, slice (input, 0, firstBlocks), { 256 });
    auto b = render (staying, slice (input, 0, firstBlocks), { 256 });
    EXPECT_TRUE (identical (a, b));

    setPlain (switching, "cab_ir", 2.0f);
    const auto rest = slice (input, firstBlocks, 2048);
    const auto switched = render (switching, rest, { 256 });
    const auto stayed = render (staying, rest, { 256 });
    EXPECT_FALSE (identical (switched, stayed, 0, 256)) << "the new response plays in the very next block";
}

TEST (SignalChain, NoneAndCabSwitchBypassTheCabinet)
{
    const auto input = guitarLike (2048);
    SarvokFXAudioProcessor none, off;
    none.setCurrentProgram (0);
    off.setCurrentProgram (0);
    setPlain (none, "cab_ir", 0.0f);
    setPlain (off, "enable cab sim", 0.0f);
    none.prepareToPlay (48000.0, 256);
    off.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (identical (render (none, input, { 256 }), render (off, input, { 256 })));
}

TEST (SignalChain, CleanPathScalesTheInputByOutGain)
{
    // Drive at 0: no curve, cabinet or EQ; the output is the input times "out gain" (reverb off).
    const auto input = guitarLike (1024);
    SarvokFXAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    setPlain (p, "drive", 0.0f);
    setPlain (p, "out gain", 0.5f);
    const auto output = render (p, input, { 256 });
    const auto outGain = plainValue (p, "out gain");
    const auto gateGain = 1.0f;
    ASSERT_NEAR (outGain, 0.5f, 1e-6f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i) * (outGain * gateGain)) << ch << " " << i;
}
} // namespace
