/*
 * Holds the constant tables that openPanel passes to the host's panel service: the controls, the
 * types of their data, and the hint words that point at the texts kept here. Both control tables
 * list the same ids in the same order and end with a zero entry.
 */
#include "panel/panel_tables.h"

namespace tavro {

// The extern declarations in the header give these constants external linkage; without that
// include, constexpr would keep them local to this file.
constexpr char panelTitle[] = "Tavro_Mek";
constexpr char infoText[] = "m413";
constexpr char inactiveText[] = "Tool is currently inactive";

// Twelve rows and the closing null make the 13 entries of kHelpLineCount + 1.
constexpr const char* helpLines[kHelpLineCount + 1] = {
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
    nullptr,
};

constexpr HostPanelControl panelControls[11] = {
    {kControlInfo, "", "sInfo"},
    {kControlHelp, "", "iPopChoice"},
    {kControlPositionX, "Position X", "distance"},
    {kControlPositionY, "Y", "distance"},
    {kControlPositionZ, "Z", "distance"},
    {kControlPercent, "Percent", "percent"},
    {kControlDistance1, "Distance_1", "distance"},
    {kControlDistance2, "_2", "distance"},
    {kControlOnLine, "Tavro mek", "iBoolean"},
    {kControlActive, "--hidden--", "integer"},
    {0, nullptr, nullptr},
};

// Ids and labels match panelControls, but some types differ: Percent is "percent" there and
// "float" here.
constexpr HostPanelControl panelDataDescription[11] = {
    {kControlInfo, "", "char"},
    {kControlHelp, "", "integer"},
    {kControlPositionX, "Position X", "distance"},
    {kControlPositionY, "Y", "distance"},
    {kControlPositionZ, "Z", "distance"},
    {kControlPercent, "Percent", "float"},
    {kControlDistance1, "Distance_1", "distance"},
    {kControlDistance2, "_2", "distance"},
    {kControlOnLine, "Tavro mek", "integer"},
    {kControlActive, "--hidden--", "integer"},
    {0, nullptr, nullptr},
};

namespace {
// A reinterpret_cast is not allowed in a constant expression, so panelHints is const where the
// other tables are constexpr.
HostHintWord address(const void* p)
{
    return reinterpret_cast<HostHintWord>(p);
}
}  // namespace

// Five hints: the panel title, Percent's scale, the help rows, the hidden
// control, and the value controls that depend on the hidden one. The tags
// are the host's codes, as the host defines them.
const HostHintWord panelHints[kPanelHintWords] = {
    0x3D000B03, 0, address(panelTitle), 0,
    0x3D014102, kControlPercent, 100,
    0x3D014503, kControlHelp, address(helpLines), 0,
    0x3D000E01, kControlActive,
    0x3D01F984, kControlActive, address(inactiveText), 0, 0,
    kControlPositionX, kControlPositionY, kControlPositionZ, kControlPercent,
    kControlDistance1, kControlDistance2, kControlHelp, 0,
    0,
};

}  // namespace tavro
