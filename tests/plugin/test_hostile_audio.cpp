// What a host may throw at the plug-in: samples that are not numbers, absurd levels,
// denormals, any sample rate, any block size, layout changes and repeated preparation.

#include "TestHelpers.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace
{
// The non-finite values a host could hand over, used as the bad samples below.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST (HostileAudio, NonFiniteInputSamplesEnterAsSilence)
{
    // A stream with a NaN and two infinities sounds exactly like the same stream with
    // zeros there, in every later sample: nothing is poisoned.
    for (int program : { 0, 4, 5, 6 })
    {
        // Both buffers start as copies of one signal and differ only at the three indices set
        // below, so any difference in output comes from how non-finite samples are handled.
        auto poisoned = guitarLike (8192);
        auto zeroed = poisoned;
        const std::pair<int, float> bad[] = { { 100, nan }, { 3000, inf }, { 3001, -inf } };
        for (const auto& [index, value] : bad)
        {
            // index % 2 picks the channel: 100 and 3000 land on channel 0 and 3001 on channel 1,
            // so both channels get a bad sample and the two infinities sit in adjacent samples.
            poisoned.setSample (index % 2, index, value);
            zeroed.setSample (index % 2, index, 0.0f);
        }

        // Two fresh processors with the same program and preparation, so neither carries state
        // from the other's render.
        SarvokFXAudioProcessor a, b;
        for (auto* p : { &a, &b })
        {
            p->setCurrentProgram (program);
            p->prepareToPlay (48000.0, 256);
        }

        const auto fromPoisoned = render (a, poisoned, { 256 });
        EXPECT_TRUE (allFinite (fromPoisoned)) << program;
        // The poisoned render must match the zeroed one, so a non-finite sample may affect later
        // samples only as a zero would.
        EXPECT_TRUE (identical (fromPoisoned, render (b, zeroed, { 256 }))) << program;
    }
}

TEST (HostileAudio, NonFiniteSamplesNeverPassThroughUnprocessedLayouts)
{
    SarvokFXAudioProcessor p;
    // A 2-channel, 4-sample block processed without prepareToPlay: even then the NaN and -inf must
    // be replaced while the finite 0.25 stays exactly as it was.
    juce::AudioBuffer<float> block (2, 4);
    block.clear();
    block.setSample (0, 1, nan);
    block.setSample (1, 2, -inf);
    block.setSample (1, 3, 0.25f);
    juce::MidiBuffer midi;
    p.processBlock (block, midi); // before prepareToPlay: passes through

    EXPECT_TRUE (allFinite (block));
    EXPECT_EQ (block.getSample (1, 3), 0.25f);
}

TEST (HostileAudio, ExtremeFiniteLevelsGiveFiniteOutput)
{
    // Each of programs 0 to 9 gets a fresh processor; only finiteness is checked, not level.
    for (int program = 0; program < 10; ++program)
    {
        SarvokFXAudioProcessor p;
        p.setCurrentProgram (program);
        p.prepareToPlay (48000.0, 512);
        auto input = guitarLike (4096, 1.0e6f);
        EXPECT_TRUE (allFinite (render (p, input, { 512 }))) << p.getProgramName (program);
    }
}

TEST (HostileAudio, AnOverflowingBlockIsDroppedAndTheNextIsClean)
{
    // Levels near the float limit overflow inside the drive chain. That block comes out
    // silent, the state starts afresh, and normal input right after sounds normal.
    SarvokFXAudioProcessor p, fresh;
    for (auto* q : { &p, &fresh })
        q->prepareToPlay (48000.0, 256);

    // 1.0e38 is close to the float maximum of about 3.4e38, so any gain above about 3.4 overflows
    // to infinity.
    auto huge = guitarLike (256, 1.0e38f);
    juce::MidiBuffer midi;
    p.processBlock (huge, midi);
    // A magnitude of exactly 0 across the block means it was silenced, not merely clipped.
    EXPECT_EQ (huge.getMagnitude (0, 256), 0.0f);

    // The level check reads channel 0 from sample 256 on, 3840 samples, leaving the first block to
    // settle.
    const auto after = render (p, guitarLike (4096), { 256 });
    EXPECT_TRUE (allFinite (after));
    EXPECT_GT (after.getMagnitude (0, 256, 4096 - 256), 0.01f);
}

TEST (HostileAudio, DenormalInputCostsNoMoreThanNormalInput)
{
    // Each call builds and prepares its own processor before the clock starts, so only the
    // rendering of two seconds (96000 samples) at the given level is timed.
    const auto timeFor = [] (float level)
    {
        SarvokFXAudioProcessor p;
        p.prepareToPlay (48000.0, 256);
        const auto input = guitarLike (48000 * 2, level);
        const auto start = std::chrono::steady_clock::now();
        render (p, input, { 256 });
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    // The first run is discarded so that first-use costs do not count against the normal run.
    timeFor (0.4f); // warm up
    const auto normal = timeFor (0.4f);
    // 1.0e-39 is below the smallest normal float (about 1.18e-38), so every input sample is
    // denormal.
    const auto denormal = timeFor (1.0e-39f);
    const auto ratio = denormal / normal;
    std::cout << "[ figure ] denormal / normal processing time: " << ratio << "\n";
    EXPECT_LT (ratio, 1.5);
}

TEST (HostileAudio, EveryCommonSampleRate)
{
    // 8 rates times 3 programs gives 24 fresh processors, each with wet at 0.5 before preparation.
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
        for (int program : { 0, 5, 8 })
        {
            SarvokFXAudioProcessor p;
            p.setCurrentProgram (program);
            setPlain (p, "wet", 0.5f);
            p.prepareToPlay (rate, 512);
            // The cast applies to rate before the division, so the input lasts half a second: 4000
            // samples at 8000 Hz, 192000 at 384000 Hz.
            const auto output = render (p, guitarLike ((int) rate / 2), { 512 });
            EXPECT_TRUE (allFinite (output)) << rate << " program " << program;
            EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 0.001f) << rate << " program " << program;
        }
}

TEST (HostileAudio, AnyBlockSizeSoundsTheSame)
{
    // A loud signal keeps the gate open, so where the blocks end changes nothing at all.
    const auto input = guitarLike (40000);
    SarvokFXAudioProcessor reference;
    reference.prepareToPlay (48000.0, 512);
    const auto expected = render (reference, input, { 512 });

    // The fixed seed makes the same 200 sizes, each from 1 to 1200, on every run.
    juce::Random random (9);
    std::vector<int> randomSizes;
    for (int i = 0; i < 200; ++i)
        randomSizes.push_back (random.nextInt (1200) + 1); // up to beyond the announced 512

    // Sizes run from single samples to 16384, far beyond the announced 512; the failure message
    // names only the first size of a case.
    const std::vector<std::vector<int>> cases = { { 1 }, { 2 }, { 3 }, { 64 }, { 511 }, { 4096 }, { 16384 }, randomSizes };
    for (const auto& sizes : cases)
    {
        SarvokFXAudioProcessor p;
        p.prepareToPlay (48000.0, 512);
        const auto output = render (p, input, sizes);
        EXPECT_TRUE (identical (output, expected)) << "first block size " << sizes.front();
    }
}

TEST (HostileAudio, LayoutChangesAndRepeatedPreparationKeepTheUsersSettings)
{
    SarvokFXAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    setPlain (p, "drive", 0.42f);
    setPlain (p, "curve", 4.0f);
    // Taken after setting drive and curve; the final check compares against it after every layout
    // switch and re-preparation.
    const auto state = saveState (p);

    juce::AudioProcessor::BusesLayout mono, stereo;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());

    for (double rate : { 44100.0, 96000.0, 22050.0, 48000.0 })
    {
        // ASSERT stops the test if the layout is refused, since the mono block below would then
        // not match the buses.
        ASSERT_TRUE (p.setBusesLayout (mono));
        p.prepareToPlay (rate, 128);
        juce::AudioBuffer<float> monoBlock (1, 128);
        monoBlock.copyFrom (0, 0, guitarLike (128), 0, 0, 128);
        // Kept unprocessed to show the mono block is altered, not passed through.
        const auto monoInput = monoBlock;
        juce::MidiBuffer midi;
        p.processBlock (monoBlock, midi);
        EXPECT_TRUE (allFinite (monoBlock)) << rate;
        EXPECT_FALSE (identical (monoBlock, monoInput)) << "mono is processed at " << rate;

        ASSERT_TRUE (p.setBusesLayout (stereo));
        // The stereo pass re-prepares with a block size of 333.
        p.prepareToPlay (rate, 333);
        const auto output = render (p, guitarLike (4000), { 333 });
        EXPECT_TRUE (allFinite (output)) << rate;
        EXPECT_GT (output.getMagnitude (0, 4000), 0.01f) << rate;
    }

    EXPECT_EQ (saveState (p), state);
}
} // namespace
