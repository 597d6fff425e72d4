// The meters' and the gate light's feed to the window, and the tuner's mute.

#include "MuteFade.h"
#include "NoiseGate.h"
#include "ParameterSnapshot.h"
#include "PlayerMeters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

TEST (PlayerMeters, BlockPeakIsTheLargestMagnitudeOfEitherChannel)
{
    // Every length around the four-lane steps, the peak in every position, either sign.
    for (int n = 0; n <= 19; ++n)
    {
        for (int at = 0; at < n; ++at)
        {
            for (const bool inRight : { false, true })
            {
                std::vector<float> left ((size_t) n, 0.25f), right ((size_t) n, -0.125f);
                (inRight ? right : left)[(size_t) at] = -0.75f;
                EXPECT_EQ (PlayerMeters::blockPeak (left.data(), right.data(), n), 0.75f) << n << " " << at;
                EXPECT_EQ (PlayerMeters::blockPeak (left.data(), nullptr, n), inRight ? 0.25f : 0.75f) << n << " " << at;
            }
        }
    }

    EXPECT_EQ (PlayerMeters::blockPeak (nullptr, nullptr, 0), 0.0f);

    // A NaN never wins; an infinity does.
    std::vector<float> odd { 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.1f, 0.2f, 0.3f };
    EXPECT_EQ (PlayerMeters::blockPeak (odd.data(), nullptr, 5), 0.5f);
    odd[3] = -std::numeric_limits<float>::infinity();
    EXPECT_TRUE (std::isinf (PlayerMeters::blockPeak (odd.data(), nullptr, 5)));
}

TEST (PlayerMeters, PeaksAccumulateUntilTakenAndClipsStayUntilCleared)
{
    PlayerMeters meters;
    meters.publish (0.2f, 0.5f, PlayerMeters::GateState::open);
    meters.publish (0.4f, 0.1f, PlayerMeters::GateState::holding);
    EXPECT_EQ (meters.takeInputPeak(), 0.4f);
    EXPECT_EQ (meters.takeOutputPeak(), 0.5f);
    EXPECT_EQ (meters.takeInputPeak(), 0.0f) << "taken";
    EXPECT_EQ (meters.gate(), PlayerMeters::GateState::holding);
    EXPECT_FALSE (meters.inputClipped());

    meters.publish (0.99f, 1.0f, PlayerMeters::GateState::closed);
    EXPECT_FALSE (meters.inputClipped());
    EXPECT_TRUE (meters.outputClipped()) << "full scale is a clip";
    meters.publish (0.1f, 0.1f, PlayerMeters::GateState::open);
    EXPECT_TRUE (meters.outputClipped()) << "stays lit";
    meters.clearOutputClip();
    EXPECT_FALSE (meters.outputClipped());

    meters.publish (1.5f, 0.0f, PlayerMeters::GateState::open);
    EXPECT_TRUE (meters.inputClipped());
    EXPECT_FALSE (meters.outputClipped());
}

TEST (PlayerMeters, GateLightFollowsOpenHoldingAndClosed)
{
    NoiseGate gate;
    gate.prepare ({ .sampleRate = 48000.0f });
    ParameterSnapshot settings;
    settings.gate = -40.0f;
    gate.setParameters (settings);
    std::vector<float> loud (128, 0.5f), quiet (128, 0.0f);

    gate.setBlockLevel (0.5f);
    ASSERT_TRUE (gate.decide (loud.data(), 64));
    EXPECT_EQ (PlayerMeters::gateStateOf (gate), PlayerMeters::GateState::open);

    // Quiet blocks: holding for the hold's length, then closed.
    gate.setBlockLevel (0.0f);
    int holding = 0;
    while (gate.decide (quiet.data(), 64) && PlayerMeters::gateStateOf (gate) == PlayerMeters::GateState::holding)
        ++holding;
    EXPECT_EQ (holding, NoiseGate::holdBlocks - 1); // the counts 7 .. 1
    EXPECT_EQ (PlayerMeters::gateStateOf (gate), PlayerMeters::GateState::closed);

    // Loud again: open at once.
    gate.decide (loud.data(), 64);
    EXPECT_EQ (PlayerMeters::gateStateOf (gate), PlayerMeters::GateState::open);
}

TEST (MuteFade, OpenPassesEveryBitAndMutingFadesToSilenceAndBack)
{
    MuteFade fade;
    fade.prepare (48000.0f); // 480 samples of fade
    std::vector<float> left (1000), right (1000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = std::sin (0.01f * (float) i) * 0.7f + 1.0e-30f;
        right[i] = -left[i];
    }
    const auto original = left;

    float* channels[] = { left.data(), right.data() };
    fade.process (channels, 2, 1000, false);
    EXPECT_EQ (left, original) << "open: untouched";

    fade.process (channels, 2, 1000, true);
    // A straight fall over 10 ms, then silence.
    EXPECT_FLOAT_EQ (left[0], original[0] * (1.0f - 1.0f / 480.0f));
    EXPECT_NEAR (left[239], original[239] * 0.5f, 1e-5f);
    for (size_t i = 480; i < left.size(); ++i)
        ASSERT_EQ (left[i], 0.0f) << i;
    EXPECT_EQ (right[700], 0.0f);

    left = original;
    fade.process (channels, 2, 1000, true);
    for (auto x : left)
        ASSERT_EQ (x, 0.0f);

    // Back open: rises over 10 ms, then every sample passes as it came.
    left = original;
    fade.process (channels, 2, 1000, false);
    EXPECT_NEAR (left[239], original[239] * 0.5f, 1e-5f);
    for (size_t i = 480; i < left.size(); ++i)
        ASSERT_EQ (left[i], original[i]) << i;
    EXPECT_TRUE (fade.isOpen());
}

TEST (MeterBallistics, JumpsUpFallsAt20DbASecondAndHoldsThePeakFor1Point5Seconds)
{
    MeterBallistics meter;
    EXPECT_EQ (meter.levelDb(), -60.0f);

    meter.update (0.5f, 0.0f); // -6.02 dB
    EXPECT_NEAR (meter.levelDb(), -6.02f, 0.01f);
    EXPECT_NEAR (meter.holdDb(), -6.02f, 0.01f);

    // A second of silence: the bar has fallen 20 dB, the mark has stayed.
    for (int i = 0; i < 30; ++i)
        meter.update (0.0f, 1.0f / 30.0f);
    EXPECT_NEAR (meter.levelDb(), -26.02f, 0.01f);
    EXPECT_NEAR (meter.holdDb(), -6.02f, 0.01f);

    // Past 1.5 s the mark falls too, never below the bar.
    for (int i = 0; i < 30; ++i)
        meter.update (0.0f, 1.0f / 30.0f);
    EXPECT_LT (meter.holdDb(), -6.5f);
    EXPECT_GE (meter.holdDb(), meter.levelDb());

    // A louder peak takes the mark at once; a quieter one leaves it.
    meter.update (2.0f, 1.0f / 30.0f);
    EXPECT_NEAR (meter.holdDb(), 6.02f, 0.01f);
    meter.update (0.1f, 1.0f / 30.0f);
    EXPECT_NEAR (meter.holdDb(), 6.02f, 0.01f);

    // Silence for long enough reaches the floor and stays there.
    for (int i = 0; i < 300; ++i)
        meter.update (0.0f, 1.0f / 30.0f);
    EXPECT_EQ (meter.levelDb(), -60.0f);
    EXPECT_EQ (meter.holdDb(), -60.0f);
}
