// The four built-in cabinet responses: their stated shape (taps, peaks, sums, energy,
// gain), a smooth rise and decay, a cabinet-like spectrum at 48 kHz, and that the
// committed dsp/CabIRTables.h is exactly what tools/CabIRDesign.h produces.

#include "CabIRTables.h"

#include "../../tools/CabIRDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
/** What each table must be, as the plug-in documents it. */
struct StatedTable
{
    const char* name;
    const CabIRData* data;
    const float* taps;
    int numTaps;
    float gain;
    float firstTaps[6];
    int minIndex;
    float minValue;
    int maxIndex;
    float maxValue;
    double sum;
    double dcGain; // sum x gain
};

const StatedTable kStated[] = {
    { "MesaIsh", &MesaIsh_Data, MesaIsh, 64, 0.1f,
      { 0.0f, 0.0146584f, 0.123869f, 0.419522f, 0.863153f, 1.21127f },
      11, -2.75805f, 5, 1.21127f, -33.6708, -3.3671 },
    { "Mesa_212_V30_Mix", &Mesa_212_V30_Mix_Data, Mesa_212_V30_Mix, 128, 0.05f,
      { 0.0f, 0.00383351f, 0.0344338f, 0.108075f, 0.213096f, 0.331f },
      54, -2.62996f, 64, 1.10997f, -63.0476, -3.1524 },
    { "Sepultura_Arise_128", &Sepultura_128_Data, Sepultura_Arise_128, 128, 0.1f,
      { 0.0f, 0.00292801f, 0.018603f, 0.048142f, 0.0762779f, 0.0742748f },
      47, -3.51203f, 40, 2.53203f, -12.5405, -1.2541 },
    { "Carcass_Celestion_V30_SM7B_3", &Carcass_Celestion_Data, Carcass_Celestion_V30_SM7B_3, 128, 0.05f,
      { 0.0f, 0.00318882f, 0.0280721f, 0.0986048f, 0.210265f, 0.306536f },
      58, -3.11832f, 45, 1.84363f, -53.3288, -2.6664 },
};

double tapSum (const StatedTable& t)
{
    double sum = 0.0;

    for (int i = 0; i < t.numTaps; ++i)
        sum += t.taps[i];

    return sum;
}

double peakMagnitude (const StatedTable& t)
{
    double peak = 0.0;

    for (int i = 0; i < t.numTaps; ++i)
        peak = std::max (peak, (double) std::abs (t.taps[i]));

    return peak;
}

/** Largest |tap| in each block of `width` taps, block by block from tap 0. */
std::vector<double> blockEnvelope (const StatedTable& t, int width)
{
    std::vector<double> envelope;

    for (int start = 0; start < t.numTaps; start += width)
    {
        double m = 0.0;

        for (int i = start; i < std::min (start + width, t.numTaps); ++i)
            m = std::max (m, (double) std::abs (t.taps[i]));

        envelope.push_back (m);
    }

    return envelope;
}

/** Index of the first tap that differs bit for bit, or -1 when the two agree. */
int firstBitDifference (const float* a, const std::vector<float>& b, int numTaps)
{
    if ((int) b.size() != numTaps)
        return 0;

    for (int i = 0; i < numTaps; ++i)
        if (std::memcmp (&a[i], &b[(size_t) i], sizeof (float)) != 0)
            return i;

    return -1;
}
} // namespace

TEST (CabTables, PresetRowsNameAndDescribeTheirTables)
{
    const char* names[] = { "None", "Mesa-ish 4x12 (mono)", "Mesa 212 V30 Mix (mono)", "Thrash V30 (mono)",
                            "Death Metal V30 SM7B (mono)" };

    static_assert (sizeof (kCabIRPresets) / sizeof (kCabIRPresets[0]) == 5);
    EXPECT_EQ (kCabIRPresets[0].data, nullptr);

    for (int row = 0; row < 5; ++row)
        EXPECT_STREQ (kCabIRPresets[row].name, names[row]) << "row " << row;

    for (int row = 1; row < 5; ++row)
    {
        const StatedTable& t = kStated[row - 1];
        SCOPED_TRACE (t.name);
        ASSERT_EQ (kCabIRPresets[row].data, t.data);
        EXPECT_EQ (t.data->samples, t.taps);
        EXPECT_EQ (t.data->numTaps, t.numTaps);
        EXPECT_EQ (t.data->gain, t.gain);
        EXPECT_LE (t.data->numTaps, kCabIRMaxTaps);
        EXPECT_EQ (t.data->numTaps & (t.data->numTaps - 1), 0) << "tap counts are powers of two";
    }
}

TEST (CabTables, MeetTheirStatedTapsPeaksSumAndEnergy)
{
    for (const StatedTable& t : kStated)
    {
        SCOPED_TRACE (t.name);

        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (t.taps[i], t.firstTaps[i]) << "tap " << i;

        EXPECT_EQ (t.taps[t.numTaps - 1], 0.0f);

        // the stated peaks are the only most negative and the only largest positive tap
        EXPECT_EQ (t.taps[t.minIndex], t.minValue);
        EXPECT_EQ (t.taps[t.maxIndex], t.maxValue);

        for (int i = 0; i < t.numTaps; ++i)
        {
            if (i != t.minIndex)
            {
                EXPECT_GT (t.taps[i], t.minValue) << "tap " << i;
            }

            if (i != t.maxIndex)
            {
                EXPECT_LT (t.taps[i], t.maxValue) << "tap " << i;
            }
        }

        const double sum = tapSum (t);
        EXPECT_NEAR (sum, t.sum, 5.0e-4);
        EXPECT_NEAR (sum * (double) t.gain, t.dcGain, 1.0e-4);
        EXPECT_LT (sum, 0.0) << "the cabinet inverts polarity at low frequencies";

        double energy = 0.0;

        for (int i = 0; i < t.numTaps; ++i)
            energy += (double) t.taps[i] * (double) t.taps[i];

        EXPECT_NEAR (energy / t.numTaps, 1.0, 1.0e-5) << "energy " << energy;
    }
}

// The response grows from silence into its first main peak and dies away to silence:
// block by block (8 taps), the largest |tap| never shrinks before the first stated
// peak, never grows over the last quarter, and the last block is below 1 % of the peak.
TEST (CabTables, RiseIntoThePeaksAndDecaySmoothlyToZero)
{
    constexpr int width = 8;

    for (const StatedTable& t : kStated)
    {
        SCOPED_TRACE (t.name);
        const std::vector<double> envelope = blockEnvelope (t, width);
        const int blocks = (int) envelope.size();
        const int firstPeakBlock = std::min (t.minIndex, t.maxIndex) / width;

        for (int b = 1; b <= firstPeakBlock; ++b)
            EXPECT_GE (envelope[(size_t) b], envelope[(size_t) b - 1]) << "block " << b;

        for (int b = blocks - blocks / 4 + 1; b < blocks; ++b)
            EXPECT_LE (envelope[(size_t) b], envelope[(size_t) b - 1]) << "block " << b;

        EXPECT_LT (envelope.back(), 0.01 * peakMagnitude (t));
    }
}

// At 48 kHz each table must sound like a cabinet: a low body, a presence bump in the
// low kHz rising out of a dip below it, and a steep fall above about 6 kHz.
TEST (CabTables, HaveACabinetSpectrumAt48kHz)
{
    for (const StatedTable& t : kStated)
    {
        SCOPED_TRACE (t.name);
        const double body = cabdesign::bandLevelDb (t.taps, t.numTaps, 80.0, 250.0);
        const double presenceBand = cabdesign::bandLevelDb (t.taps, t.numTaps, 1000.0, 4000.0);
        const double upper = cabdesign::bandLevelDb (t.taps, t.numTaps, 8000.0, 16000.0);
        const double top = cabdesign::bandLevelDb (t.taps, t.numTaps, 16000.0, 24000.0);

        EXPECT_GT (body, presenceBand - 12.0);
        EXPECT_LT (upper, presenceBand - 25.0);
        EXPECT_LT (top, presenceBand - 25.0);

        auto levelAt = [&t] (double hz) { return cabdesign::magnitudeDb (t.taps, t.numTaps, 1.0, hz); };

        double peakHz = 1500.0;

        for (double hz = 1500.0; hz <= 4000.0; hz += 10.0)
            if (levelAt (hz) > levelAt (peakHz))
                peakHz = hz;

        double dip = levelAt (500.0);

        for (double hz = 500.0; hz <= peakHz; hz += 10.0)
            dip = std::min (dip, levelAt (hz));

        EXPECT_GT (peakHz, 1500.0) << "the presence peak lies inside 1.5 ... 4 kHz, not at its edge";
        EXPECT_LT (peakHz, 4000.0);
        EXPECT_GT (levelAt (peakHz) - dip, 4.0) << "presence peak at " << peakHz << " Hz";
        EXPECT_LT (levelAt (8000.0), levelAt (peakHz) - 20.0);
    }
}

// The committed tables cannot drift from the design: re-run it and compare every tap.
TEST (CabTables, CommittedTablesAreExactlyWhatTheDesignProduces)
{
    const auto& recipes = cabdesign::tableRecipes();
    ASSERT_EQ (recipes.size(), std::size (kStated));

    for (size_t i = 0; i < recipes.size(); ++i)
    {
        const StatedTable& t = kStated[i];
        SCOPED_TRACE (t.name);
        ASSERT_STREQ (recipes[i].tableName, t.name);
        ASSERT_STREQ (recipes[i].displayName, kCabIRPresets[i + 1].name);

        std::vector<float> designed = cabdesign::designTable (recipes[i]);
        EXPECT_EQ (firstBitDifference (t.taps, designed, t.numTaps), -1)
            << "dsp/CabIRTables.h is stale: run sarvokfx-gen-cab-irs --header dsp/CabIRTables.h";

        // negative control: a one-bit change anywhere is caught
        const int flipAt = t.numTaps / 3;
        std::uint32_t bits;
        std::memcpy (&bits, &designed[(size_t) flipAt], sizeof (bits));
        bits ^= 1u;
        std::memcpy (&designed[(size_t) flipAt], &bits, sizeof (bits));
        EXPECT_EQ (firstBitDifference (t.taps, designed, t.numTaps), flipAt);
    }
}

// The fit rests on minimising z'Az - 2g'z on a sphere. With A = R diag (1, 4) R' and
// g = R (1, 0) on the circle of radius 2 the minimum is z = R (2, 0) (value 0, against
// 16 at R (0, 2)); with g = 0 it is any point on the axis of the smallest eigenvalue.
TEST (CabTables, SphereFitFindsTheKnownMinimum)
{
    const double c = std::cos (0.5), s = std::sin (0.5);
    const std::vector<double> a { 1.0 * c * c + 4.0 * s * s, (1.0 - 4.0) * c * s,
                                  (1.0 - 4.0) * c * s, 1.0 * s * s + 4.0 * c * c };

    const struct
    {
        std::vector<double> g;
        const char* what;
    } cases[] = { { { c, s }, "g along the smaller eigenvalue's axis" }, { { 0.0, 0.0 }, "g = 0" } };

    for (const auto& cs : cases)
    {
        SCOPED_TRACE (cs.what);
        const std::vector<double> z = cabdesign::minimiseOnSphere (a, cs.g, 2, 2.0);
        ASSERT_EQ (z.size(), 2u);
        EXPECT_NEAR (std::hypot (z[0], z[1]), 2.0, 1.0e-9);
        EXPECT_NEAR (std::abs (z[0] * c + z[1] * s), 2.0, 1.0e-6) << "on the axis of eigenvalue 1";

        if (cs.g[0] != 0.0)
        {
            EXPECT_GT (z[0] * c + z[1] * s, 0.0) << "on the side g points to";
        }
    }
}
