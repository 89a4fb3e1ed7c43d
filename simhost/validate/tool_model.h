// A model of what the tool must do, stated as rules the user and the host can
// observe, fed with the same events the session hands the module and with the
// host's own mesh. It never reruns the module's steps: where the tool follows
// a rule of its own (which pick fills which point, when a pick is refused,
// what it does with a host whose counts disagree with its scans), the rule is
// written here as the user or the host meets it, next to where it is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simhost/edit_session.h"
#include "simhost/mesh.h"

namespace simhost::validate {

// What one build must do, as the host sees it.
struct ExpectedBuild {
    bool failed = false;
    bool hostCalls = true;                 // false: the tool was inert
    std::optional<std::string> message;    // first line of the message shown
    bool moved = false;                    // a successful build that moved points
    std::vector<int32_t> movePoints;       // mesh point indices, in relocatePoint order
    std::vector<Vec3d> movePositions;      // net effect for each, from the host's positions
    int32_t refusedMove = 0;               // 1-based move the host refuses; 0 none
};

// A handle as the host should find it: the mesh point it stands for, and where.
struct ExpectedHandle {
    int32_t point = -1;
    Vec3d   position;
};

// The line of a completed pick, from the host's positions of the picked
// points at the build that followed the pick.
struct PickedLine {
    Vec3d  start;
    Vec3d  object;
    Vec3d  direction;              // unit vector from start to end
    double length = 0.0;
    double startDistance = 0.0;    // the object point's foot on the line, from the start
};

class ToolModel {
public:
    // --- Module load and activation -------------------------------------------
    void moduleLoaded() { onLineDefault_ = 1; }
    void activated();
    void released() { onLineDefault_ = placeOnLine; }

    // --- Events ------------------------------------------------------------------
    int32_t queryAction() const { return failed() ? 0 : pendingAction; }
    int32_t handleCount() const { return handlesShown ? static_cast<int32_t>(handles.size()) : 0; }
    int32_t buttonDown(int32_t flags);
    void dragHandle(int32_t handle, int32_t flags, Vec3d delta);
    void toolEvent(int32_t code);
    void finishEdit();
    // The setter's answer for a typed value (an integer one for the toggle).
    int32_t panelSet(int32_t id, double value);

    // --- Builds -----------------------------------------------------------------
    // The build the host runs now over its mesh, numbered in the activation;
    // heapRefused: the heap refused one of the module's requests meanwhile.
    ExpectedBuild build(const Mesh& mesh, const HostFaults& faults, int32_t buildNumber, bool heapRefused);

    bool failed() const { return status == -1; }
    bool gathered() const { return gathered_; }
    bool isMovingPoint(int32_t point) const;
    bool picking() const { return !lineStart || !lineEnd || !object; }
    // Where the points go for the current distance: a moving point the host
    // reports at p.
    Vec3d netEffect(Vec3d p) const;
    // The object point as the panel shows it.
    std::optional<Vec3d> objectPosition() const;

    // --- What the host can observe -------------------------------------------------
    int32_t pendingAction = 0;
    bool    handlesShown = false;
    int32_t status = 0;          // 0 ready, 1 a message shown, -1 failed
    int32_t placeOnLine = 1;
    double  distance = 0.0;      // Distance_1
    std::optional<int32_t> lineStart;  // picked handles of the current pick
    std::optional<int32_t> lineEnd;
    std::optional<int32_t> object;
    std::optional<PickedLine> line;    // of the last completed pick, kept until the next
    std::vector<ExpectedHandle> handles;
    int32_t movingCount = 0;           // handles 0 .. movingCount-1 are the moving points

private:
    struct Gathering;
    void restartPick();
    std::optional<std::string> gather(const Mesh& mesh, const HostFaults& faults, bool faulty, bool heapRefused);
    std::optional<std::string> refreshMoving(const Mesh& mesh, bool faulty, const HostFaults& faults);
    bool placeLine();
    void expectMoves(const Mesh& mesh, const HostFaults& faults, bool faulty, ExpectedBuild* e);
    ExpectedBuild fail(ExpectedBuild e, std::optional<std::string> message);

    int32_t onLineDefault_ = 1;
    bool    gathered_ = false;
    bool    lineReady_ = false;   // the line of the current pick is placed
    int32_t edited_ = 0;          // the edited layer at the first build
    bool    selection_ = false;   // points of it were selected then
    int32_t movingRoom_ = 0;      // moving points the first build found
    int32_t shownObject_ = 0;     // the handle whose position the panel shows
    int32_t shownLineStart_ = 0;  // the handle the line is drawn from, also between picks
    double  dragBase_ = 0.0;
};

}  // namespace simhost::validate
