// Shared test fixture: a simulated host with the module loaded, and small
// meshes that the cases build on.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "simhost/host.h"
#include "tests/support/printers.h"
#include "tool/tool_state.h"

namespace tavrotest {

// The shipped module and the build of it on the probe heap.
std::string modulePath();
std::string probeModulePath();

using simhost::Vec3d;

// The layers most cases use: primary layer 1, the only foreground layer, and
// background layer 2.
void useStandardLayers(simhost::Mesh& mesh);

// Whether the tool is ready, as the panel's hidden control (the one that
// enables the others) tells the host: 1 ready, 0 after a message, and no
// value once the tool has failed.
enum class Readiness { Ready, AfterMessage, Failed };
void PrintTo(Readiness readiness, std::ostream* out);

class HostFixture : public ::testing::Test {
protected:
    // Loads the shipped module; a test that needs the probe heap calls
    // loadProbe() first thing.
    void SetUp() override;
    void loadProbe();

    // The module's state record, through the instance the host was handed.
    tavro::ToolState& state();
    HeapProbe& heap();  // only after loadProbe()

    void useLayers() { useStandardLayers(host.mesh()); }

    // The value the panel shows in the control with this label, as the host
    // reads it through the tool's getter; the panel is opened first if the
    // host has none yet. nullopt when the getter hands out nothing (as it
    // does for every control once the tool has failed).
    std::optional<double> panelValue(const std::string& label);
    // A number the panel must show: one it does not show fails the test.
    double shown(const std::string& label);

    // Whether the tool is ready, as the panel's hidden control tells the host.
    Readiness readiness();

    // The tool's overlay in the host's last drawing shows the line through
    // the two line points, as it does once the three points are picked.
    bool drawsTheLine() const;

    // The action the host would act on now: queryAction's answer.
    int32_t queryAction() { return host.record().queryAction(host.instance()); }

    // Activates and asserts success.
    void activate();

    // Adds points to a layer; returns their indices.
    std::vector<int32_t> addPoints(int32_t layer, const std::vector<Vec3d>& positions, bool selected = false);

    // The first lines of the messages the host showed, in order.
    std::vector<std::string> messageLines() const;

    simhost::Host host;
};

}  // namespace tavrotest
