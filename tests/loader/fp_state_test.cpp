// The DLL computes the same, to the last bit, whatever x87 state the host
// leaves on its thread, raises no exception the host has unmasked, and hands
// the host's control word back after every call (the host stops otherwise).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iomanip>
#include <limits>
#include <string>
#include <vector>

#include "host/tool_record.h"
#include "simhost/host.h"
#include "simhost/host_fp_state.h"
#include "tests/loader/loader_fixture.h"

namespace loadertest {
namespace {

using simhost::Vec3d;

// Everything the user sees of one edit: each point and each handle after
// each step, the panel's values, the build results and the messages, as bit
// patterns.
std::vector<uint64_t> editUnder(uint16_t hostWord, simhost::HostWordReach reach)
{
    simhost::setHostControlWord(hostWord, reach);
    std::vector<uint64_t> seen;
    {
        simhost::Host host;
        std::string error;
        EXPECT_TRUE(host.load(shippedDll(), &error)) << error;
        host.mesh().setPrimary(1);
        host.mesh().setForeground({1});
        host.mesh().setBackground({2});
        for (Vec3d p : {Vec3d{4.1, 1.3, 0.7}, Vec3d{5.3, 1.1, -0.2}, Vec3d{4.7, 2.9, 0.1}})
            host.mesh().addPoint(1, p, true);
        for (Vec3d p : {Vec3d{0.1, 0.3, 0.0}, Vec3d{3.7, 4.1, 0.3}, Vec3d{6.3, 0.2, -0.1}})
            host.mesh().addPoint(2, p, false);
        auto record = [&] {
            for (int32_t i = 0; i < 6; ++i) {
                const Vec3d p = host.positionOf(i);
                for (double c : {p.x, p.y, p.z})
                    seen.push_back(std::bit_cast<uint64_t>(c));
            }
            for (const simhost::Handle& h : host.handles()) {
                for (double c : {h.position.x, h.position.y, h.position.z})
                    seen.push_back(std::bit_cast<uint64_t>(c));
            }
            for (const std::string& text : host.buildTexts)
                seen.push_back(text.size());
            seen.push_back(host.messages.size());
        };
        EXPECT_EQ(host.activate(), kActivateOk);
        host.runLoop();
        host.press(0);  // the first press makes the host offer the handles
        EXPECT_TRUE(host.click(host.nearestHandle({0.1, 0.3, 0.0}), kEventFlagCtrl));
        EXPECT_TRUE(host.click(host.nearestHandle({3.7, 4.1, 0.3}), kEventFlagCtrl));
        EXPECT_TRUE(host.click(host.nearestHandle({4.7, 2.9, 0.1}), 0));
        record();
        host.drag(host.nearestHandle({3.7, 4.1, 0.3}), kEventFlagRightButton, {0.37, 0.11, 0.05});
        record();
        host.drag(host.nearestHandle({3.7, 4.1, 0.3}), 0, {-1.3, 0.7, 0.01}, 7);
        record();
        host.openPanel();
        // Typed values: ordinary ones, and extremes whose products overflow
        // or underflow inside the tool before its own checks.
        const double typed[][2] = {
            {0, 0.37}, {1, 2.5}, {2, 1.0 / 3.0}, {3, 1e308}, {0, -1e308}, {1, 1e-310},
            {2, std::numeric_limits<double>::denorm_min()}, {3, 1e-300}, {4, 7.25}, {0, 1e300},
        };
        const char* labels[] = {"Percent", "Distance_1", "_2", "Position X", "Y"};
        for (const auto& [label, value] : typed) {
            const std::optional<int32_t> answer = host.type(labels[static_cast<int>(label)], value);
            seen.push_back(answer.value_or(-1));
            record();
        }
        host.release();
    }
    simhost::setHostControlWord(std::nullopt);
    return seen;
}

struct HostState {
    const char* name;
    uint16_t word;
    simhost::HostWordReach reach = simhost::HostWordReach::HostCalls;
};

class HostFpStateTest : public testing::TestWithParam<HostState> {};

TEST_P(HostFpStateTest, ResultsEqualTheWindowsDefaultsToTheLastBit)
{
    const std::vector<uint64_t> windowsDefault = editUnder(0x027F, simhost::HostWordReach::HostCalls);
    const std::vector<uint64_t> underHost = editUnder(GetParam().word, GetParam().reach);
    ASSERT_EQ(underHost.size(), windowsDefault.size());
    for (size_t i = 0; i < underHost.size(); ++i)
        ASSERT_EQ(underHost[i], windowsDefault[i])
            << "value " << i << " differs under " << GetParam().name << ": " << std::setprecision(12)
            << std::bit_cast<double>(underHost[i]) << " for " << std::bit_cast<double>(windowsDefault[i]);
}

INSTANTIATE_TEST_SUITE_P(States, HostFpStateTest,
                         testing::Values(HostState{"SinglePrecision", 0x007F}, HostState{"ExceptionsUnmasked", 0x1332},
                                         HostState{"ExtendedPrecision", 0x037F},
                                         HostState{"SinglePrecisionInCallbacks", 0x007F,
                                                   simhost::HostWordReach::EveryCall}),
                         [](const testing::TestParamInfo<HostState>& info) { return info.param.name; });

}  // namespace
}  // namespace loadertest
