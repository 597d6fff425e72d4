/*
 * Tests CabIR, a convolver over an impulse-response table. It covers loading from CabIRData or a
 * preset index, and pass-through with untouched state when nothing usable is loaded. It also
 * checks that a load clears the history, that loading after prepare keeps the same storage, and
 * that block processing is bit-identical to per-sample processing on every SIMD target this CPU
 * runs. loadedWith gives a prepared, loaded convolver, while makeTaps and makeSignal give
 * repeatable inputs. firstMismatch compares bit patterns, so even differences of a single ulp
 * fail.
 */
#include "CabIR.h"

#include "BitCompare.h"
#include "EveryTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// Small fixture responses: first and last taps 0 like the built-in ones.
constexpr float kEightTaps[8] = { 0.0f, 0.5f, -1.0f, 0.25f, 0.125f, -0.5f, 0.75f, 0.0f };
// Gain 0.1: an impulse must come out as each tap times 0.1.
constexpr CabIRData kEight { kEightTaps, 8, 0.1f };

// A sine decaying by exp(-0.02k), with taps 0 and n-1 forced to zero; for n = 64, tap 63 is 0.
std::vector<float> makeTaps (int n, float seed)
{
    std::vector<float> taps ((size_t) n);

    for (int k = 0; k < n; ++k)
        taps[(size_t) k] = (k == 0 || k == n - 1) ? 0.0f : std::sin (seed * (float) k) * std::exp (-0.02f * (float) k);

    return taps;
}

// A fixed-seed linear congruential generator, so every run and every convolver gets the same
// noise.
std::vector<float> makeSignal (int n)
{
    std::vector<float> x ((size_t) n);
    uint32_t s = 0x1234567u;

    for (auto& v : x)
    {
        s = s * 1664525u + 1013904223u;
        // s >> 8 keeps 24 bits; dividing by 2^23 gives [0, 2), and subtracting 1 gives [-1, 1).
        v = (float) (s >> 8) / 8388608.0f - 1.0f;
    }

    return x;
}

// Prepares before loading, which reserves kCabIRMaxTaps of storage. The convolver is returned by
// value, and copies are later used as independent twins.
CabIR loadedWith (const CabIRData* data)
{
    CabIR cab;
    cab.prepare ({});
    cab.load (data);
    return cab;
}

TEST (CabIR, ImpulseGivesTheScaledTaps)
{
    auto cab = loadedWith (&kEight);
    ASSERT_TRUE (cab.isLoaded());

    for (int n = 0; n < 20; ++n)
    {
        // Each output is exactly tap n × gain, since only one input is nonzero; past tap 7 the
        // output is 0.
        const float y = cab.processSample (n == 0 ? 1.0f : 0.0f);
        const float expected = n < 8 ? kEightTaps[n] * 0.1f : 0.0f;
        EXPECT_EQ (y, expected) << "output " << n;
    }
}

TEST (CabIR, ConstantInputSettlesToTheDcGain)
{
    const auto taps = makeTaps (64, 0.9f);
    const CabIRData data { taps.data(), 64, 0.05f };
    auto cab = loadedWith (&data);

    double sum = 0.0;

    for (float t : taps)
        sum += t;

    float y = 0.0f;

    // After 64 ones every history slot holds 1, so the output equals gain × the tap sum, and the
    // next sample must repeat it exactly.
    for (int n = 0; n < 64; ++n)
        y = cab.processSample (1.0f);

    EXPECT_NEAR (y, 0.05 * sum, 1.0e-5);
    EXPECT_EQ (cab.processSample (1.0f), y);
}

TEST (CabIR, UnusableResponsesLeaveAPassThrough)
{
    const float threeTaps[3] = { 0.0f, 1.0f, 0.0f };
    const float twelveTaps[12] = {};
    // Null samples, non-positive counts and counts that are not a power of two must all unload.
    const CabIRData rows[] = {
        { nullptr, 8, 0.1f },      // no samples
        { kEightTaps, 0, 0.1f },   // no taps
        { kEightTaps, -8, 0.1f },
        { threeTaps, 3, 0.1f },    // not a power of two
        { twelveTaps, 12, 0.1f },
    };

    for (const auto& row : rows)
    {
        // Starts loaded with one sample of history, so the test can see whether a rejected load
        // leaves the ring untouched.
        auto cab = loadedWith (&kEight);
        cab.processSample (0.7f);
        const auto historyBefore = cab.getHistory();
        const int writeBefore = cab.getWriteIndex();

        cab.load (&row);
        EXPECT_FALSE (cab.isLoaded()) << row.numTaps;

        // Unloaded output equals input, even -1.5, which lies beyond full scale.
        for (float x : { 0.3f, -1.5f, 0.0f })
            EXPECT_EQ (cab.processSample (x), x);

        // an unloaded convolver touches no state
        EXPECT_EQ (cab.getHistory(), historyBefore);
        EXPECT_EQ (cab.getWriteIndex(), writeBefore);
    }

    // Never prepared and loaded with null: still a pass-through.
    CabIR cab;
    cab.load ((const CabIRData*) nullptr);
    EXPECT_FALSE (cab.isLoaded());
    EXPECT_EQ (cab.processSample (0.25f), 0.25f);
}

TEST (CabIR, PresetIndexesPickTheirRowAndOthersUnload)
{
    constexpr int rows = (int) (sizeof (kCabIRPresets) / sizeof (kCabIRPresets[0]));

    // Row 0 is "None"; every other row must copy its taps and start with zero history and write
    // index 0.
    for (int i = 1; i < rows; ++i)
    {
        CabIR cab;
        cab.load (i);
        const CabIRData* d = kCabIRPresets[i].data;
        ASSERT_NE (d, nullptr);
        ASSERT_TRUE (cab.isLoaded()) << i;
        EXPECT_EQ (cab.getNumTaps(), d->numTaps);
        EXPECT_EQ (cab.getGain(), d->gain);
        EXPECT_EQ (cab.getTaps(), std::vector<float> (d->samples, d->samples + d->numTaps));
        EXPECT_EQ (cab.getHistory(), std::vector<float> ((size_t) d->numTaps, 0.0f));
        EXPECT_EQ (cab.getWriteIndex(), 0);
    }

    // "None", the editor's -1 and indexes past the table unload
    for (int i : { 0, -1, rows, 1000 })
    {
        // Loaded first, so the unload is actually observed.
        auto cab = loadedWith (&kEight);
        cab.load (i);
        EXPECT_FALSE (cab.isLoaded()) << i;
        EXPECT_EQ (cab.processSample (0.5f), 0.5f);
    }
}

TEST (CabIR, LoadingClearsTheHistory)
{
    auto cab = loadedWith (&kEight);
    const auto noise = makeSignal (50);

    for (float x : noise)
        cab.processSample (x);

    // Reloading the same table still resets the write index and history.
    cab.load (&kEight);
    EXPECT_EQ (cab.getWriteIndex(), 0);

    // the output restarts from silence: a clean impulse response
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ (cab.processSample (n == 0 ? 1.0f : 0.0f), kEightTaps[n] * 0.1f);
}

TEST (CabIR, MismatchHelperSeesASingleBit)
{
    // negative control for the equality tests below
    const auto a = makeSignal (100);
    auto b = a;
    ASSERT_EQ (firstMismatch (a, b), -1);

    uint32_t bits;
    // Flips the lowest bit of element 57, a one-ulp change that firstMismatch must report.
    std::memcpy (&bits, &b[57], sizeof bits);
    bits ^= 1u;
    std::memcpy (&b[57], &bits, sizeof bits);
    EXPECT_EQ (firstMismatch (a, b), 57);
}

class CabIROnEveryTarget : public OnEveryTarget
{
};

// Instantiates the suite once per runnable target, named AVX512, AVX2 or baseline.
SARVOKFX_ON_EVERY_TARGET (CabIROnEveryTarget);

TEST_P (CabIROnEveryTarget, BlockMethodIsBitIdenticalToPerSampleCalls)
{
    // irregular block lengths, crossing the internal chunk and lane boundaries
    const std::vector<std::vector<int>> blockPlans = {
        { 1, 3, 7, 31, 257, 4095 },
        { 256, 256, 64, 16, 15, 1 },
        { 8192 },
        { 5, 0, 300, 2, 511, 129 },
    };

    // Power-of-two tap counts from 1 up to 256, including counts narrower than a SIMD lane.
    for (int taps : { 1, 2, 4, 8, 64, 128, 256 })
    {
        const auto table = makeTaps (taps, 0.37f);
        const CabIRData data { table.data(), taps, 0.1f };

        for (const auto& plan : blockPlans)
        {
            for (bool inPlace : { false, true })
            {
                int total = 0;

                for (int n : plan)
                    total += n;

                // The input is as long as the plan's total; plan four includes a zero-length
                // block.
                const auto input = makeSignal (total);
                auto reference = loadedWith (&data);
                // A copy, so both convolvers start from identical state.
                auto blocked = reference;

                // a little history first so the ring starts mid-way
                for (int n = 0; n < 5; ++n)
                {
                    reference.processSample (0.1f * (float) n);
                    blocked.processSample (0.1f * (float) n);
                }

                // actual starts as the input because the in-place case overwrites it block by
                // block.
                std::vector<float> expected ((size_t) total), actual = input;

                for (int i = 0; i < total; ++i)
                    expected[(size_t) i] = reference.processSample (input[(size_t) i]);

                std::vector<float> separate ((size_t) total);
                int start = 0;

                for (int n : plan)
                {
                    if (inPlace)
                        blocked.process (actual.data() + start, actual.data() + start, n);
                    else
                        blocked.process (input.data() + start, separate.data() + start, n);

                    start += n;
                }

                if (! inPlace)
                    actual = separate;

                SCOPED_TRACE (testing::Message() << taps << " taps, plan of " << plan.size()
                                                 << " blocks starting " << plan[0] << (inPlace ? ", in place" : ""));
                EXPECT_EQ (firstMismatch (expected, actual), -1);
                // Beyond the output, the ring position and history contents must also match
                // exactly.
                EXPECT_EQ (blocked.getWriteIndex(), reference.getWriteIndex());
                EXPECT_EQ (firstMismatch (blocked.getHistory(), reference.getHistory()), -1);

                // and per-sample processing carries on seamlessly after a block
                EXPECT_EQ (blocked.processSample (0.5f), reference.processSample (0.5f));
            }
        }
    }
}

TEST (CabIR, BlockMethodPassesThroughWhenUnloaded)
{
    CabIR cab;
    const auto input = makeSignal (40);
    std::vector<float> output (40, 9.0f);
    // Output is prefilled with 9.0 so a skipped copy would show.
    cab.process (input.data(), output.data(), 40);
    EXPECT_EQ (output, input);
}

TEST (CabIR, LoadAfterPrepareStaysInItsStorage)
{
    // the audio thread reloads the convolver: that must not reallocate
    CabIR cab;
    cab.prepare ({});
    const float* irData = cab.getTaps().data();
    const float* historyData = cab.getHistory().data();
    const auto irCapacity = cab.getTaps().capacity();
    const auto historyCapacity = cab.getHistory().capacity();
    ASSERT_GE (irCapacity, (size_t) kCabIRMaxTaps);
    ASSERT_GE (historyCapacity, (size_t) kCabIRMaxTaps);

    // Includes preset 0, which unloads, and repeats presets to cover reloads after an unload.
    for (int preset : { 1, 4, 0, 2, 1, 3, 3 })
    {
        cab.load (preset);
        EXPECT_EQ (cab.getTaps().data(), irData);
        EXPECT_EQ (cab.getHistory().data(), historyData);
        EXPECT_EQ (cab.getTaps().capacity(), irCapacity);
        EXPECT_EQ (cab.getHistory().capacity(), historyCapacity);

        if (cab.isLoaded())
        {
            EXPECT_EQ ((int) cab.getTaps().size(), cab.getNumTaps());
            EXPECT_EQ ((int) cab.getHistory().size(), cab.getNumTaps());
        }
    }
}
} // namespace
