/*
 * Loads a build of the module into the simulated host for each test and lets the cases look at the
 * tool through its state record, the panel values the host reads, and the host's last drawing and
 * messages. Both shown() and readiness() go through panelValue(), which opens the panel when the
 * host has none. SetUp() has to load the module first, and activate() comes before the helpers
 * that use the tool's instance.
 */
#include "tests/support/fixture.h"

#include <cstdlib>
#include <limits>

namespace tavrotest {

namespace {
// TAVRO_MODULE and TAVRO_PROBE_MODULE point the suites at another build of
// the module, such as the Windows DLL.
std::string fromEnvironment(const char* name, const char* builtIn)
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so the built-in path is used for it too.
    return value != nullptr && *value != '\0' ? value : builtIn;
}
}  // namespace

std::string modulePath()
{
    return fromEnvironment("TAVRO_MODULE", TAVRO_MODULE_PATH);
}

std::string probeModulePath()
{
    return fromEnvironment("TAVRO_PROBE_MODULE", TAVRO_PROBE_MODULE_PATH);
}

void useStandardLayers(simhost::Mesh& mesh)
{
    mesh.setPrimary(1);
    mesh.setForeground({1});
    mesh.setBackground({2});
}

void HostFixture::SetUp()
{
    std::string error;
    ASSERT_TRUE(host.load(modulePath(), &error)) << error;
}

void HostFixture::loadProbe()
{
    std::string error;
    ASSERT_TRUE(host.load(probeModulePath(), &error)) << error;
    ASSERT_NE(host.module().heapProbe(), nullptr);
}

tavro::ToolState& HostFixture::state()
{
    EXPECT_NE(host.instance(), nullptr) << "the tool installed no instance";
    return *static_cast<tavro::ToolState*>(host.instance());
}

HeapProbe& HostFixture::heap()
{
    return *host.module().heapProbe();
}

std::optional<double> HostFixture::panelValue(const std::string& label)
{
    if (host.panel().last() == nullptr) {
        EXPECT_NE(host.openPanel(), nullptr) << "the host could not open the panel";
    }
    const simhost::PanelControlCopy* control = host.panel().find(label);
    EXPECT_NE(control, nullptr) << "no control labelled " << label;
    if (control == nullptr)
        return std::nullopt;
    // The copied control gives only its id; the value itself is asked for on every call.
    return host.panel().value(host.instance(), control->id);
}

double HostFixture::shown(const std::string& label)
{
    std::optional<double> value = panelValue(label);
    EXPECT_TRUE(value.has_value()) << "the panel shows no " << label;
    // NaN equals nothing, itself included, so a comparison with the result fails too while the
    // test runs on.
    return value.value_or(std::numeric_limits<double>::quiet_NaN());
}

Readiness HostFixture::readiness()
{
    std::optional<double> active = panelValue("--hidden--");
    if (!active)
        return Readiness::Failed;
    return *active != 0 ? Readiness::Ready : Readiness::AfterMessage;
}

bool HostFixture::drawsTheLine() const
{
    for (const simhost::WireCall& call : host.lastDrawing()) {
        if (call.kind == simhost::WireKind::LineTo)
            return true;
    }
    return false;
}

void PrintTo(Readiness readiness, std::ostream* out)
{
    // Indexed by the enumerator's value, so the order must match Readiness: AfterMessage is 1 and
    // prints "after a message".
    static const char* const names[] = {"ready", "after a message", "failed"};
    *out << names[static_cast<int>(readiness)];
}

void HostFixture::activate()
{
    // A failed ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_EQ(host.activate(), kActivateOk);
    ASSERT_TRUE(host.active());
}

std::vector<int32_t> HostFixture::addPoints(int32_t layer, const std::vector<Vec3d>& positions, bool selected)
{
    std::vector<int32_t> indices;
    for (const Vec3d& p : positions)
        indices.push_back(host.mesh().addPoint(layer, p, selected));
    return indices;
}

std::vector<std::string> HostFixture::messageLines() const
{
    std::vector<std::string> lines;
    for (const simhost::ShownMessage& m : host.messages)
        lines.push_back(m.first);
    return lines;
}

}  // namespace tavrotest
