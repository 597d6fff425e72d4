// What only the LV2 host shows: the values the plug-in changes itself appear in the host.

#include "HostedPlugin.h"

namespace hosted
{
namespace
{
class LV2Hosted : public HostedPlugin
{
};

TEST_P (LV2Hosted, HostShowsThePresetsValues)
{
    // The LV2 wrapper tells the host each value a preset changes, so its controls follow.
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    runBlocks (*instance);
    instance->setCurrentProgram (hostProgramIndex (*instance, "Shaitanist"));
    runBlocks (*instance);

    const auto parameters = byName (*instance);
    const auto textOf = [&parameters] (const char* name) { return parameters.at (name)->getText (parameters.at (name)->getValue(), 100); };
    EXPECT_EQ (textOf ("Oversampling"), "Off");
    EXPECT_EQ (textOf ("Post-clip Mode"), "Hard");
    EXPECT_EQ (textOf ("Curve"), "Fold");
    EXPECT_NEAR (textOf ("Size").getFloatValue(), 2.0f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P (Format, LV2Hosted, ::testing::Values (&lv2()), formatName);
} // namespace
} // namespace hosted
