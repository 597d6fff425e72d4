#pragma once

#include "SimdTarget.h"

#include <gtest/gtest.h>

/** A fixture that runs its tests once per instruction set this binary has a copy for and
    this CPU runs; the test's name carries the target. */
class OnEveryTarget : public testing::TestWithParam<simd::Target>
{
protected:
    void SetUp() override { ASSERT_TRUE (simd::setActiveTarget (GetParam())); }
    void TearDown() override { simd::resetActiveTarget(); }
};

inline std::string targetTestName (const testing::TestParamInfo<simd::Target>& info)
{
    switch (info.param)
    {
        case simd::Target::avx512:   return "AVX512";
        case simd::Target::avx2:     return "AVX2";
        case simd::Target::baseline: return "baseline";
    }

    return "baseline";
}

#define SARVOKFX_ON_EVERY_TARGET(fixture) \
    INSTANTIATE_TEST_SUITE_P (Targets, fixture, testing::ValuesIn (simd::runnableTargets()), targetTestName)
