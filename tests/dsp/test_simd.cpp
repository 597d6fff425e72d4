/*
 * Checks the SIMD dispatcher and the lane helpers it runs. The list of runnable targets must start
 * at baseline, end at the active default and, on x86, match the CPU's flags. A chosen target must
 * hold until reset, and the requested start target must fall back when unusable. The lane versions
 * of abs, clamp, copysign, tanhApprox and peakAbs are then compared bit for bit with their scalar
 * or standard results over awkward values.
 */
#include "DriveCurves.h"
#include "SimdTarget.h"
#include "StereoKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/** The CPU's flags as the kernel lists them, to check the dispatcher against. */
std::string cpuFlags()
{
    std::ifstream cpuinfo ("/proc/cpuinfo");
    std::string line;

    // Only the first "flags" line counts; the appended space lets the last flag be found as " name
    // " like every other.
    while (std::getline (cpuinfo, line))
        if (line.rfind ("flags", 0) == 0)
            return line + " ";

    // An unreadable or absent /proc/cpuinfo gives an empty string, which skips the flag comparison
    // below.
    return {};
}

// Bits rather than ==, so 0.0 and -0.0 differ and a NaN matches a NaN with the same sign and
// payload.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

TEST (SimdTargets, EveryTargetTheCpuHasIsUsedAndTheBestIsTheDefault)
{
    const auto targets = simd::runnableTargets();
    ASSERT_FALSE (targets.empty());
    // The list runs weakest to strongest: baseline first, and the default is the last.
    EXPECT_EQ (targets.front(), simd::Target::baseline);
    EXPECT_EQ (simd::activeTarget(), targets.back());

    std::ostringstream list;
    for (auto t : targets)
        list << simd::targetName (t) << " ";
    std::printf ("bit-exact tests run on: %s\n", list.str().c_str());
    RecordProperty ("targets", list.str());

#if SARVOKFX_SIMD_X86
    const auto flags = cpuFlags();
    if (! flags.empty())
    {
        const auto has = [&] (simd::Target t) { return std::find (targets.begin(), targets.end(), t) != targets.end(); };
        EXPECT_EQ (has (simd::Target::avx2), flags.find (" avx2 ") != std::string::npos);
        // AVX-512 is expected only when both the f and vl flags are present.
        EXPECT_EQ (has (simd::Target::avx512), flags.find (" avx512f ") != std::string::npos
                                                   && flags.find (" avx512vl ") != std::string::npos);
    }
#endif
}

TEST (SimdTargets, ChoosingATargetSticksUntilReset)
{
    for (auto t : simd::runnableTargets())
    {
        // ASSERT ends the test at the first target the dispatcher refuses.
        ASSERT_TRUE (simd::setActiveTarget (t));
        EXPECT_EQ (simd::activeTarget(), t);
    }

    // Reset returns to the last runnable target, not to the one set before.
    simd::resetActiveTarget();
    EXPECT_EQ (simd::activeTarget(), simd::runnableTargets().back());
}

TEST (SimdTargets, AProcessStartsOnTheRequestedTargetWhenTheCpuRunsIt)
{
    const auto best = simd::runnableTargets().back();

    // what SARVOKFX_SIMD_TARGET may hold, and where the process starts with it
    struct Case
    {
        const char* requested;
        simd::Target target;
    };

    // Unset, empty, wrong case, a trailing space and unknown names all fall back to the best
    // target. Baseline is always honoured; avx2 and avx512 are honoured only when the CPU runs
    // them.
    const Case cases[] = {
        { nullptr, best }, { "", best }, { "AVX2", best }, { "avx2 ", best }, { "sse", best },
        { "baseline", simd::Target::baseline },
        { "avx2", simd::cpuRuns (simd::Target::avx2) ? simd::Target::avx2 : best },
        { "avx512", simd::cpuRuns (simd::Target::avx512) ? simd::Target::avx512 : best },
    };

    for (const auto& c : cases)
        EXPECT_EQ (simd::detail::startTarget (c.requested), c.target) << (c.requested != nullptr ? c.requested : "(unset)");
}

/** Values where lane code and the standard functions part most easily: signed zeros,
    NaN, infinities, the clamp and fold edges, denormals. */
const float kSpecial[] = { 0.0f, -0.0f, 1.0f, -1.0f, 5.0f, -5.0f, 5.0000005f, -7.5f, 0.3f, 0.6f, 0.59999996f,
                           1.0e-40f, -1.0e-40f, 3.0e38f, -3.0e38f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN() };

TEST (SimdLanes, HelpersGiveTheStandardFunctionsBits)
{
    for (float x : kSpecial)
    {
        for (float y : { 0.0f, -0.0f, -2.0f, 3.0f, std::numeric_limits<float>::quiet_NaN() })
        {
            // Lanes 2 and 3 hold the negations, so each sign of x and y passes through every
            // helper.
            const simd::v4f v { x, y, -x, -y };
            const auto a = simd::abs (v);
            const auto c = simd::clamp (v, -5.0f, 5.0f);
            // Even lanes take y's sign and odd lanes x's, as mirrored in the scalar check.
            const auto s = simd::copysign (v, simd::v4f { y, x, y, x });

            for (int lane = 0; lane < 4; ++lane)
            {
                SCOPED_TRACE (testing::Message() << "x " << x << ", y " << y << ", lane " << lane);
                EXPECT_TRUE (sameBits (a[lane], std::abs (v[lane])));
                EXPECT_TRUE (sameBits (c[lane], std::clamp (v[lane], -5.0f, 5.0f)));
                EXPECT_TRUE (sameBits (s[lane], std::copysign (v[lane], (lane % 2 == 0) ? y : x)));
            }
        }
    }
}

template <int Mode>
void expectTanhLanesMatch()
{
    for (float x : kSpecial)
    {
        // The lanes are x, -x, 2x and x/2; for 3.0e38 the doubled lane overflows to infinity, so
        // overflowed input is covered too.
        const auto y = DriveCurves::tanhApprox<Mode> (simd::v4f { x, -x, 2.0f * x, 0.5f * x });
        const float in[4] = { x, -x, 2.0f * x, 0.5f * x };

        for (int lane = 0; lane < 4; ++lane)
            EXPECT_TRUE (sameBits (y[lane], DriveCurves::tanhApprox<Mode> (in[lane])))
                << "mode " << Mode << ", input " << in[lane];
    }
}

TEST (SimdLanes, TanhApproximationsGiveTheScalarBits)
{
    expectTanhLanesMatch<0>();
    expectTanhLanesMatch<1>();
    expectTanhLanesMatch<2>();
    expectTanhLanesMatch<3>();
}
} // namespace

namespace
{
TEST (SimdLanes, PeakIsTheRunningMaximumsValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> cases = {
        {},
        { -0.0f },
        { 0.5f, -0.75f, 0.25f },
        { nan, 0.1f, -0.2f, 0.3f, nan, -0.4f, 0.05f, 0.0f, -0.0f },
        { nan, nan, nan, nan, nan },
        { 0.1f, -inf, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f },
        { 1.0e-40f, -2.0e-40f, 0.0f, -0.0f, 3.0e-40f, 0.0f, 0.0f, 0.0f, -4.0e-40f, 0.0f },
    };

    for (const auto& c : cases)
    {
        for (float start : { 0.0f, 0.35f, 2.0f })
        {
            // std::max keeps the running value when fabs gives NaN, as the comparison is false, so
            // NaNs never raise the peak. The all-NaN case ends at start, and abs(-0.0) is +0.0,
            // leaving start 0.0 unchanged.
            float expected = start;
            for (float x : c)
                expected = std::max (expected, std::abs (x));

            // peakAbs must follow the same rule from the same start; the empty case passes a count
            // of 0 and must return start.
            const float actual = simd::peakAbs (c.data(), (int) c.size(), start);
            EXPECT_TRUE (sameBits (actual, expected)) << c.size() << " samples from " << start << ": " << actual;
        }
    }
}
} // namespace
