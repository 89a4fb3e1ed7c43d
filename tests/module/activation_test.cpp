// Activation: the host's version and services, the foreground layer check,
// the starting state, and what the tool installs in the host's record.
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace tavrotest {
namespace {

using simhost::ShownMessage;

constexpr int kSlots = 13;

std::vector<std::string> allLookups()
{
    return {kPanelServiceName, kMessageServiceName, kStateQueryName};
}

bool allZero(const tavro::ToolState& state)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&state);
    for (size_t i = 0; i < sizeof state; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// True when the address lies in the image of the module file at path.
// The module library knows its own code and data, whether a shared object or
// a mapped Windows image.
bool inModule(const simhost::ModuleLibrary& module, const void* address)
{
    return address != nullptr && module.contains(address);
}

template <typename Fn>
const void* addressOf(Fn fn)
{
    return reinterpret_cast<const void*>(fn);
}

class ActivationTest : public HostFixture {
protected:
    // Edited layer 1 with three selected points, background layer 2 with two.
    void useMesh()
    {
        useLayers();
        addPoints(1, {{1, 2, 0}, {1, 3, 0}, {2, 2, 0}}, true);
        addPoints(2, {{0, 0, 0}, {4, 0, 0}});
    }

    // Gathers and picks the three points, so that the state holds values of
    // every kind.
    void pickLine()
    {
        host.runLoop();
        host.press(0);
        ASSERT_TRUE(host.click(3, kEventFlagCtrl));
        ASSERT_TRUE(host.click(4, kEventFlagCtrl));
        ASSERT_TRUE(host.click(0, 0));
        ASSERT_TRUE(drawsTheLine());
    }

    std::vector<HostSlotFn> slots()
    {
        std::vector<HostSlotFn> result(kSlots);
        std::memcpy(result.data(), &host.table(), sizeof(HostHandlerTable));
        return result;
    }

    // The record and table as the host handed them: nothing of the tool's.
    void expectRecordAsHanded()
    {
        EXPECT_EQ(host.record().instance, nullptr);
        EXPECT_EQ(host.record().queryAction, nullptr);
        EXPECT_EQ(host.record().buildEdit, nullptr);
        EXPECT_EQ(host.record().finishEdit, nullptr);
        std::vector<HostSlotFn> table = slots();
        for (int slot = 0; slot < kSlots; ++slot)
            EXPECT_EQ(table[slot], simhost::Host::hostSlotValue(slot)) << "slot " << slot;
        EXPECT_FALSE(host.active());
    }
};

// --- Refusals ------------------------------------------------------------------

class VersionTest : public ActivationTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(VersionTest, AnotherVersionIsRefusedWithOneAndChangesNothing)
{
    useMesh();
    activate();
    pickLine();
    tavro::ToolState* instance = &state();
    const HostHandlerTable table = host.table();
    tavro::ToolState before;
    std::memcpy(&before, instance, sizeof before);
    host.lookups.clear();

    EXPECT_EQ(host.activate(GetParam()), kActivateBadVersion);
    EXPECT_EQ(std::memcmp(&before, instance, sizeof before), 0) << "the state changed";
    EXPECT_TRUE(host.lookups.empty());
    expectRecordAsHanded();
    table.releaseTool(instance);  // the earlier activation's work ends as usual
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest, ::testing::Values(0, 3, 5, -4));

TEST_F(ActivationTest, WithoutPanelServiceActivationAnswersTwoAfterZeroFilling)
{
    useMesh();
    activate();
    pickLine();
    tavro::ToolState* instance = &state();
    host.release();
    host.withholdPanel = true;
    host.lookups.clear();

    EXPECT_EQ(host.activate(), kActivateNoService);
    EXPECT_EQ(host.lookups, std::vector<std::string>{kPanelServiceName});
    EXPECT_TRUE(allZero(*instance));
    EXPECT_TRUE(host.messages.empty());
    expectRecordAsHanded();
}

struct AcceptedLayers {
    const char* name;
    const char* list;
};

class AcceptedLayerTest : public ActivationTest, public ::testing::WithParamInterface<AcceptedLayers> {};

TEST_P(AcceptedLayerTest, ALayerListWithoutBlankIsAccepted)
{
    useMesh();
    host.layerListText = GetParam().list;
    EXPECT_EQ(host.activate(), kActivateOk);
    EXPECT_TRUE(host.active());
    EXPECT_NE(host.record().instance, nullptr);
    EXPECT_EQ(host.lookups, allLookups());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(queryAction(), kActionRebuild);
}

INSTANTIATE_TEST_SUITE_P(Lists, AcceptedLayerTest,
                         ::testing::Values(AcceptedLayers{"OneNumber", "1"}, AcceptedLayers{"TwoDigits", "12"},
                                           AcceptedLayers{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal that answers 0: the state is zero-filled, both services are kept,
// and neither the record, the table nor the registry is touched.
struct RefusedActivation {
    const char* name;
    bool        withholdStateQuery;
    const char* layers;  // list the state query answers, when there is one
    bool        message;
};

class RefusedActivationTest : public ActivationTest, public ::testing::WithParamInterface<RefusedActivation> {
protected:
    void SetUp() override
    {
        ActivationTest::SetUp();
        loadProbe();
    }
};

TEST_P(RefusedActivationTest, RefusalAnswersZeroAndLeavesRecordTableAndRegistry)
{
    const RefusedActivation& c = GetParam();
    useMesh();
    // A first activation without message service gathers, so the registry
    // holds blocks; the tool's functions are kept to reach it later.
    host.withholdMessages = true;
    activate();
    host.runLoop();
    const int32_t tracked = heap().liveBlocks;
    ASSERT_GT(tracked, 0);
    tavro::ToolState* instance = &state();
    const HostToolRecord record = host.record();
    const HostHandlerTable table = host.table();
    // Without panel service the panel pointer is null before the refusal.
    host.withholdPanel = true;
    ASSERT_EQ(host.activate(), kActivateNoService);

    host.withholdPanel = false;
    host.withholdMessages = false;
    host.withholdStateQuery = c.withholdStateQuery;
    if (c.layers != nullptr)
        host.layerListText = c.layers;
    host.lookups.clear();
    EXPECT_EQ(host.activate(), kActivateOk);
    EXPECT_EQ(host.lookups, allLookups());
    if (c.message) {
        EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{"Specify a singular FG layer :", c.layers}}));
    } else {
        EXPECT_TRUE(host.messages.empty());
    }
    EXPECT_TRUE(allZero(*instance));
    EXPECT_EQ(instance->pendingAction, 0);
    expectRecordAsHanded();
    EXPECT_EQ(heap().liveBlocks, tracked);

    // Both services were stored: the panel opens, and a build without data
    // shows its message, releasing the blocks the registry still tracks.
    host.messages.clear();
    EXPECT_NE(table.openPanel(instance), nullptr);
    host.mesh().setPrimary(9);
    simhost::EditSession edit(host.mesh(), host.faults(), nullptr);
    EXPECT_STREQ(record.buildEdit(instance, edit.beginBuild(1)), "Failed");
    EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{"No data", " >> Please cancel plug-in"}}));
    EXPECT_EQ(heap().liveBlocks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedActivationTest,
    ::testing::Values(RefusedActivation{"NoStateQuery", true, nullptr, false},
                      RefusedActivation{"TwoLayers", false, "1 2", true},
                      RefusedActivation{"OneLayerAndABlank", false, "1 ", true},
                      RefusedActivation{"BlankFirst", false, " 3", true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The starting state ------------------------------------------------------------

struct StartingState {
    const char* name;
    bool        workedBefore;  // a finished pick and a release came first
};

class StartingStateTest : public ActivationTest, public ::testing::WithParamInterface<StartingState> {};

TEST_P(StartingStateTest, ActivationSetsTheStartingValues)
{
    useMesh();
    if (GetParam().workedBefore) {
        activate();
        pickLine();
        ASSERT_TRUE(host.drag(0, kEventFlagRightButton, {1, 1, 0}));
        host.release();
    }
    activate();
    // What the host meets: a build asked for, no handle, no redraw, a ready
    // tool with the toggle set and nothing measured yet, and no object point
    // to show.
    EXPECT_EQ(queryAction(), kActionRebuild);
    EXPECT_EQ(host.table().handleCount(host.instance()), 0);
    EXPECT_EQ(host.table().redrawQuery(host.instance()), 0);
    EXPECT_EQ(readiness(), Readiness::Ready);
    EXPECT_EQ(panelValue("Tavro mek"), 1.0);
    for (const char* label : {"Distance_1", "Percent", "_2"})
        EXPECT_EQ(panelValue(label), 0.0) << label;
    EXPECT_EQ(panelValue("Position X"), std::nullopt);
    // The rest of the record, which the host sees only through what the
    // next builds and picks do with it, starts as at a first activation.
    const tavro::ToolState& s = state();
    EXPECT_EQ(s.lineReady, 0);
    EXPECT_EQ(s.gathered, 0);
    EXPECT_EQ(s.picking, 1);
    EXPECT_EQ(s.needLineStart, 1);
    EXPECT_EQ(s.needLineEnd, 1);
    EXPECT_EQ(s.needObjectPoint, 1);
    for (int32_t value : {s.layerNumber, s.lineStartIndex, s.lineEndIndex, s.objectIndex, s.selectFilter,
                          s.movingCount, s.pointCount, s.polygonCount})
        EXPECT_EQ(value, 0);
    for (double value : {s.dragBase, s.lineLength})
        EXPECT_EQ(value, 0.0);
    for (const tavro::Vec3& v : {s.slideOffset, s.landOffset, s.lineDirection}) {
        EXPECT_EQ(v.x, 0.0);
        EXPECT_EQ(v.y, 0.0);
        EXPECT_EQ(v.z, 0.0);
    }
    EXPECT_EQ(s.pointIds, nullptr);
    EXPECT_EQ(s.positions, nullptr);
    EXPECT_EQ(s.polygons, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Activations, StartingStateTest,
                         ::testing::Values(StartingState{"FreshlyLoaded", false},
                                           StartingState{"AfterAFinishedEdit", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActivationTest, RecordHandsTheModulesOneStateAsInstance)
{
    activate();
    void* first = host.instance();
    EXPECT_TRUE(inModule(host.module(), first)) << "the instance is not the module's own record";
    host.release();
    activate();
    EXPECT_EQ(host.instance(), first);
    EXPECT_TRUE(inModule(host.module(), addressOf(host.record().queryAction)));
    EXPECT_TRUE(inModule(host.module(), addressOf(host.record().buildEdit)));
    EXPECT_TRUE(inModule(host.module(), addressOf(host.record().finishEdit)));
    EXPECT_EQ(host.record().handlers, &host.table());
}

TEST_F(ActivationTest, ToolFillsNineSlotsAndLeavesTheHostsFour)
{
    activate();
    std::vector<HostSlotFn> table = slots();
    for (int slot = 0; slot < kSlots; ++slot) {
        bool hostsOwn = slot == 2 || slot == 6 || slot == 9 || slot == 10;
        if (hostsOwn) {
            EXPECT_EQ(table[slot], simhost::Host::hostSlotValue(slot)) << "slot " << slot;
        } else {
            EXPECT_NE(table[slot], simhost::Host::hostSlotValue(slot)) << "slot " << slot;
            EXPECT_TRUE(inModule(host.module(), addressOf(table[slot]))) << "slot " << slot;
        }
    }
}

// --- The on-line toggle across activations ---------------------------------------------

TEST_F(ActivationTest, ReleaseCarriesTheToggleIntoTheNextActivationWhileLoaded)
{
    useMesh();
    activate();
    ASSERT_NE(host.openPanel(), nullptr);
    ASSERT_EQ(host.type("Tavro mek", 0), 2);
    host.release();

    activate();
    EXPECT_EQ(panelValue("Tavro mek"), 0.0);
    host.release();
    activate();
    EXPECT_EQ(panelValue("Tavro mek"), 0.0) << "a release with the toggle clear keeps it clear";

    host.unload();
    std::string error;
    ASSERT_TRUE(host.load(modulePath(), &error)) << error;
    activate();
    ASSERT_NE(host.openPanel(), nullptr) << "the panel of the module loaded before is gone with it";
    EXPECT_EQ(panelValue("Tavro mek"), 1.0);
}

TEST_F(ActivationTest, ToggleCarriesOverOnlyThroughRelease)
{
    activate();
    ASSERT_NE(host.openPanel(), nullptr);
    ASSERT_EQ(host.panel().type(host.instance(), 0x800A, 0), 2);
    activate();  // again, without a release
    EXPECT_EQ(panelValue("Tavro mek"), 1.0);
}

}  // namespace
}  // namespace tavrotest
