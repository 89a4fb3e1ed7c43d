// What a run of a session left: each step's record as the runner fills it,
// and the mesh before and after, which the transcript, the picture and the
// replay read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "simhost/obj/obj_mesh.h"
#include "simhost/host.h"
#include "simhost/tool_panel.h"

namespace simhost::cli {

// The panel's values as the tool hands them out (none where it gives none).
struct PanelValues {
    std::optional<double>  positionX, positionY, positionZ;
    std::optional<double>  percent, distance1, distance2;
    std::optional<int32_t> onLine;  // the toggle: 0 off, any other value on
};

// The panel's number controls: the label a session types into and the
// transcript shows, the control the host reads, and where a run keeps it.
struct PanelNumber {
    const char*                          label;
    int32_t                              control;
    std::optional<double> PanelValues::* value;
};

inline constexpr PanelNumber kPanelNumbers[] = {
    {"Position X", kControlPositionX, &PanelValues::positionX},
    {"Y", kControlPositionY, &PanelValues::positionY},
    {"Z", kControlPositionZ, &PanelValues::positionZ},
    {"Percent", kControlPercent, &PanelValues::percent},
    {"Distance_1", kControlDistance1, &PanelValues::distance1},
    {"_2", kControlDistance2, &PanelValues::distance2},
};

struct StepRecord {
    int                       line = 0;
    std::string               text;
    std::string               outcome;      // what the host did, in words
    std::string               failure;      // why the step could not be carried out; empty when it was
    int32_t                   builds = 0;   // builds the host ran in this step
    double                    buildSeconds = 0;  // the time they took, in seconds (the live server reports it)
    std::vector<std::string>  failedBuilds; // texts of the failed ones
    std::vector<ShownMessage> messages;     // two-line messages shown
    bool                      drew = false;
    int32_t                   handles = 0;  // handles offered afterwards
    std::optional<PanelValues> panel;       // while a panel is open and the tool active
    std::string               panelText;    // "show": the whole panel
    std::string               noEffect;     // why a pick, drag, typed value or apply changed nothing
    std::vector<uint32_t>     moved;        // the points whose position's bits the step changed; listed when the player keeps them
};

struct RunResult {
    std::string              sessionName;
    std::string              meshName;
    std::string              modulePath;
    std::shared_ptr<const ObjMesh> mesh;    // as loaded: positions before the session
    std::vector<Vec3d>       after;         // every point's position after it
    std::vector<StepRecord>  steps;
    // The tool's last drawing that showed anything, and the handles offered
    // then: an apply clears the overlay, but the picture still shows the line
    // and marks the edit was made with.
    std::vector<WireCall>    drawing;
    std::vector<Handle>      drawingHandles;
    std::vector<Handle>      handles;       // the handles last offered
    std::set<int32_t>        foreground;    // the foreground layers at the end
    bool                     activeAtEnd = false;

    const Mesh& before() const { return mesh->mesh; }
    bool moved(size_t point) const { return !(before().points().at(point).position == after.at(point)); }
};

}  // namespace simhost::cli
