// The panel the tool describes to the host: its controls, data types, help
// rows and hints, and how often it is created.
#include <vector>

#include "tests/panel/panel_fixture.h"

namespace tavrotest {
namespace {

using simhost::HostPanel;
using simhost::PanelControlCopy;

// The control list and the data description carry the same ids and labels in the same order and
// differ only in their third string, so one table serves both: expectList compares against
// controlClass for the first and dataType for the second.
struct ControlRow {
    int32_t     id;
    const char* label;
    const char* controlClass;
    const char* dataType;
};

// In the order the host receives them.
const std::vector<ControlRow> kControls = {
    {0x8002, "", "sInfo", "char"},
    {0x8009, "", "iPopChoice", "integer"},
    {0x8003, "Position X", "distance", "distance"},
    {0x8004, "Y", "distance", "distance"},
    {0x8005, "Z", "distance", "distance"},
    {0x8006, "Percent", "percent", "float"},
    {0x8007, "Distance_1", "distance", "distance"},
    {0x8008, "_2", "distance", "distance"},
    {0x800A, "Tavro mek", "iBoolean", "integer"},
    {0x8001, "--hidden--", "integer", "integer"},
};

// The spacer rows are a single blank, not an empty string, and the comparison with this table is
// exact.
const std::vector<std::string> kHelpRows = {
    "HELP",
    " ",
    "* Set *",
    "  Ctrl + LMB  Line points",
    "  LMB          Object point",
    " ",
    "* Move *",
    "  LMB          Slow",
    "  RMB          Fast",
    " ",
    "* Apply *",
    "  Ctrl + RMB  Continue",
};

// Rows up to the null address that ends the list.
std::vector<std::string> rowsAt(HostHintWord address)
{
    // A null address gives no rows, and the count of 64 bounds what is collected from a list
    // without a null at its end.
    std::vector<std::string> rows;
    const auto* list = reinterpret_cast<const char* const*>(address);
    for (size_t i = 0; list != nullptr && list[i] != nullptr && i < 64; ++i)
        rows.emplace_back(list[i]);
    return rows;
}

// Building a std::string from a null pointer is undefined, so a null address becomes "(null)" and
// shows up as an ordinary mismatch in the comparison.
std::string textAt(HostHintWord address)
{
    const char* text = reinterpret_cast<const char*>(address);
    return text != nullptr ? text : "(null)";
}

class PanelDefinitionTest : public PanelFixture {
protected:
    // The host loop is not run here, so the definition is checked before anything is gathered. A
    // fatal failure in SetUp keeps the test body from running, so no test goes on to use a null
    // panel.
    void SetUp() override
    {
        PanelFixture::SetUp();
        activate();
        ASSERT_NE(host.openPanel(), nullptr);
        panel = host.panel().last();
    }

    // Each list holds the ten rows, then the all-zero entry the copy stops at.
    void expectList(const std::vector<PanelControlCopy>& list, bool classes)
    {
        // The equal sizes make the index below valid for both lists.
        ASSERT_EQ(list.size(), kControls.size());
        for (size_t i = 0; i < list.size(); ++i) {
            const ControlRow& row = kControls[i];
            SCOPED_TRACE("entry " + std::to_string(i + 1));
            EXPECT_EQ(list[i].id, row.id);
            // An empty label is legal, as 0x8002 and 0x8009 show, so a null label has to be told
            // apart from it by its own flag.
            EXPECT_FALSE(list[i].labelNull);
            EXPECT_EQ(list[i].label, row.label);
            EXPECT_FALSE(list[i].kindNull);
            EXPECT_EQ(list[i].kind, classes ? row.controlClass : row.dataType);
        }
    }

    // Points at the panel opened in SetUp, which the host owns; opening another panel does not
    // change it.
    HostPanel* panel = nullptr;
};

TEST_F(PanelDefinitionTest, ControlListNamesTheTenControlsInPanelOrder)
{
    EXPECT_EQ(panel->createKind, 1);
    expectList(panel->controls, true);
}

TEST_F(PanelDefinitionTest, DataDescriptionTypesTheTenControlsInPanelOrder)
{
    EXPECT_TRUE(panel->described);
    EXPECT_NE(panel->getter, nullptr);
    EXPECT_NE(panel->setter, nullptr);
    expectList(panel->dataDescription, false);
}

TEST_F(PanelDefinitionTest, HintArrayIsTheTwentySevenWordsAndResolvesToTitleHelpAndMessage)
{
    ASSERT_TRUE(panel->hinted);
    EXPECT_EQ(panel->hintControl, 0);
    const std::vector<HostHintWord>& w = panel->hints;
    // The expected list below reads w[2], w[9] and w[15], so the size must be settled first.
    ASSERT_EQ(w.size(), 27u);
    // Words 2, 9 and 15 are addresses; they are compared through what they point to.
    const std::vector<HostHintWord> expected = {
        0x3D000B03, 0,      w[2],   0,      0x3D014102, 0x8006, 100,    0x3D014503, 0x8009,
        w[9],       0,      0x3D000E01, 0x8001, 0x3D01F984, 0x8001, w[15], 0,      0,
        0x8003,     0x8004, 0x8005, 0x8006, 0x8007,     0x8008, 0x8009, 0,      0,
    };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(w[i], expected[i]) << "word " << i;
    EXPECT_EQ(textAt(w[2]), "Tavro_Mek");
    EXPECT_EQ(rowsAt(w[9]), kHelpRows);
    EXPECT_EQ(textAt(w[15]), "Tool is currently inactive");
}

TEST_F(PanelDefinitionTest, HelpListHoldsTwelveRowsThenNull)
{
    EXPECT_EQ(panel->helpRows, kHelpRows);
    // at() throws on a short list, which fails the test instead of reading past its end.
    for (size_t spacer : {1u, 5u, 9u})
        EXPECT_EQ(panel->helpRows.at(spacer), " ") << "row " << spacer;
}

TEST_F(PanelDefinitionTest, EachOpenCreatesANewPanelAndHandsBackItsId)
{
    // SetUp has opened the first panel already, so this open brings each count to 2.
    void* second = host.openPanel();
    ASSERT_EQ(host.panel().panels().size(), 2u);
    EXPECT_EQ(second, host.panel().panels()[1].get());
    EXPECT_NE(second, host.panel().panels()[0].get());
    EXPECT_EQ(host.panel().describeCalls, 2);
    EXPECT_EQ(host.panel().hintCalls, 2);
}

TEST_F(PanelDefinitionTest, PanelTheHostCannotMakeEndsTheOpenWithNull)
{
    // Set only after SetUp has opened its panel, so counts that stay at 1 show that the refused
    // open stopped before the description and the hints.
    host.panel().refuseCreate = true;
    EXPECT_EQ(host.openPanel(), nullptr);
    EXPECT_EQ(host.panel().panels().size(), 1u);
    EXPECT_EQ(host.panel().describeCalls, 1) << "the refused panel was described";
    EXPECT_EQ(host.panel().hintCalls, 1) << "the refused panel was given hints";
}

}  // namespace
}  // namespace tavrotest
