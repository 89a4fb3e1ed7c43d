// An independent model of what the tool must do, driven by the same events
// the session hands the module and by the host's own mesh. The validator
// compares every answer and every host call the module makes against it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simhost/edit_session.h"
#include "simhost/mesh.h"

namespace simhost::validate {

// The probe heap as the module should see it: which request is refused and
// how many blocks are live.
struct HeapModel {
    int32_t refuseAt = 0;   // 1-based request number to refuse; 0 never
    int32_t requests = 0;
    int32_t liveBlocks = 0;

    bool take();            // false when this request is refused
    void releaseAll() { liveBlocks = 0; }
};

// What one build must do.
struct ExpectedBuild {
    bool failed = false;
    bool hostCalls = true;                 // false: the tool was inert
    std::optional<std::string> message;    // first line of the message shown
    bool moved = false;                    // a successful build that moved points
    std::vector<int32_t> movePoints;       // mesh point indices, in relocatePoint order
    std::vector<Vec3d> movePositions;      // net effect for each, from the host's positions
    int32_t refusedMove = 0;               // 1-based move the host refuses; 0 none
};

class ToolModel {
public:
    // --- Module load and activation -------------------------------------------
    void moduleLoaded() { placeOnLineDefault = 1; }
    void activated();
    void released();

    // --- Handlers --------------------------------------------------------------
    int32_t queryAction() const { return status == -1 ? 0 : pendingAction; }
    int32_t handleCount() const { return handlesShown ? pointCount : 0; }
    int32_t buttonDown(int32_t flags);
    void dragHandle(int32_t handle, int32_t flags, Vec3d delta);
    void toolEvent(int32_t code);
    void finishEdit();
    // The setter's answer for a typed value; integerControl for 0x800A.
    int32_t panelSet(int32_t id, double value);

    // --- Builds -----------------------------------------------------------------
    // The build the host runs now, over its mesh as it is, numbered in the
    // activation, with the host's faults and the probe heap (null: no probe).
    ExpectedBuild build(const Mesh& mesh, const HostFaults& faults, int32_t buildNumber, HeapModel* heap);

    // Whether a point index of the mesh is one of the moving points fixed at
    // the first gathering.
    bool isMovingPoint(int32_t point) const;

    // --- The tool's state, field by field as the host can observe it ----------
    int32_t placeOnLineDefault = 1;
    int32_t pendingAction = 0;
    bool    handlesShown = false;
    int32_t status = 0;
    bool    lineReady = false;
    bool    gathered = false;
    bool    arrays = false;          // the point arrays exist
    int32_t placeOnLine = 1;
    bool    picking = true;
    bool    needLineStart = true;
    bool    needLineEnd = true;
    bool    needObjectPoint = true;
    int32_t lineStartIndex = 0;
    int32_t lineEndIndex = 0;
    int32_t objectIndex = 0;
    double  distance = 0.0;
    double  remaining = 0.0;
    double  percent = 0.0;
    double  dragBase = 0.0;
    Vec3d   lineDirection;
    double  lineLength = 0.0;
    Vec3d   landOffset;
    Vec3d   slideOffset;
    // The host positions the line was computed from.
    Vec3d   startAtPick;
    Vec3d   endAtPick;
    Vec3d   objectAtPick;
    double  distanceAtPick = 0.0;
    int32_t selectFilter = 0;
    int32_t layerNumber = 0;
    int32_t movingCount = 0;
    int32_t pointCount = 0;
    int32_t pointCapacity = 0;
    int32_t movingCapacity = 0;
    std::vector<int32_t> entries;    // mesh point index of each entry
    std::vector<Vec3d>   positions;  // the tool's position of each entry

private:
    void resetPicking();
    ExpectedBuild fail(ExpectedBuild e, const char* message, HeapModel* heap);
    bool append(int32_t point, Vec3d position);
};

// Net effect of a build on a moving point the host reports at p.
Vec3d netEffect(const ToolModel& model, Vec3d p);

}  // namespace simhost::validate
