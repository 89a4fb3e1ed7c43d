// Fixture of the interaction and overlay tests: a small mesh with three
// selected points to move and three background points to pick the line on,
// and helpers that call single handlers the way the host's loop would.
#pragma once

#include <array>
#include <iosfwd>
#include <optional>
#include <vector>

#include "host/tool_record.h"
#include "simhost/wire_recorder.h"
#include "tests/support/fixture.h"

namespace tavrotest {

inline constexpr int32_t kLeft = 0;
inline constexpr int32_t kRight = kEventFlagRightButton;
inline constexpr int32_t kCtrl = kEventFlagCtrl;
inline constexpr int32_t kApplyContinue = kEventFlagCtrl | kEventFlagRightButton;

// What the host can tell of the tool between two of its calls, short of
// drawing: the action and the redraw it would be told of, how many handles
// it would be offered, the position the handle query gives for each of the
// fixture's entries, and what the panel shows. Copied so that a test can
// tell whether a call changed any of it.
struct HostView {
    int32_t action, redraw, handleCount;
    std::vector<std::array<double, 3>> positions;  // the entries the handle query answers for
    std::optional<double> ready, onLine, distance, percent, remaining;
    std::array<std::optional<double>, 3> object;  // Position X, Y, Z
    friend bool operator==(const HostView&, const HostView&) = default;
};
void PrintTo(const HostView& view, std::ostream* out);

// The fields of the tool state that the handlers read or write, for a
// failed tool alone: it hides all of them from the host, which can then
// tell no change that a handler made.
struct ToolFields {
    int32_t pendingAction, handlesShown, needsRedraw, status, lineReady, gathered, placeOnLine;
    int32_t picking, needLineStart, needLineEnd, needObjectPoint;
    int32_t lineStartIndex, lineEndIndex, objectIndex;
    double  distance, remaining, dragBase, lineLength, percent;
    std::array<double, 3> lineDirection, slideOffset, landOffset;
    int32_t movingCount, pointCount;
    std::vector<std::array<double, 3>> positions;  // empty once nothing may be read
    friend bool operator==(const ToolFields&, const ToolFields&) = default;
};
void PrintTo(const ToolFields& fields, std::ostream* out);

// The picks as the overlay of the host's last drawing shows them: the
// handle under each mark (-1 where none is drawn), and whether the line
// through the line points is drawn, which it is once all three are picked.
struct ShownPicks {
    int32_t lineStart = -1, lineEnd = -1, object = -1;
    bool    line = false;
    friend bool operator==(const ShownPicks&, const ShownPicks&) = default;
};
void PrintTo(const ShownPicks& picks, std::ostream* out);

// A position within tol of the expected one, coordinate by coordinate.
::testing::AssertionResult near(Vec3d actual, Vec3d expected, double tol = 1e-9);

// Drawing calls alike in kind, code and radius, with points within tol.
::testing::AssertionResult sameDrawing(const std::vector<simhost::WireCall>& actual,
                                       const std::vector<simhost::WireCall>& expected, float tol);

simhost::WireCall moveTo(float x, float y, float z, int32_t code = 0);
simhost::WireCall lineTo(float x, float y, float z);
simhost::WireCall circle(double radius);

// Mesh, gathered in this order (handle = mesh index):
//   layer 1 (primary, foreground), selected, the moving points:
//     0 (2, 2, 0)   1 (2, 3, 0)   2 (3, 2, 0)
//   layer 2 (background), the reference points:
//     3 (0, 0, 0)   4 (10, 0, 0)   5 (0, 10, 0)
// Picking the line 3 -> 4 and the object point 0 gives lineDirection
// (1, 0, 0), lineLength 10 and distance 2; with the toggle set the moving
// points are carried by (0, -2, 0) onto (2, 0, 0), (2, 1, 0), (3, 0, 0).
inline constexpr int32_t kObject = 0;
inline constexpr int32_t kOrigin = 3;
inline constexpr int32_t kEast = 4;
inline constexpr int32_t kNorth = 5;
inline constexpr int32_t kHandles = 6;

class ToolFixture : public HostFixture {
protected:
    // Builds the mesh above; coincide puts the east point on the origin, so
    // that a line between them cannot be built.
    void buildMesh(bool coincide = false);
    // Activates, runs the first build and presses once so that the handles
    // are offered.
    void startPicking();
    // Ctrl clicks on the two line points, a plain click on the object point.
    void pickAll(int32_t start, int32_t end, int32_t object, int32_t button = kLeft);
    // startPicking, then the line 3 -> 4 and the object point 0.
    void enterMovingMode();

    // Single handler calls, without the host loop after them.
    int32_t callDrag(int32_t handle, int32_t flags, Vec3d delta = {});
    int32_t callPress(int32_t flags);
    void callToolEvent(int32_t code);
    int32_t callQueryAction();
    int32_t callRedrawQuery();
    int32_t callHandleCount();
    int32_t callHandlePosition(int32_t handle, double* out);

    HostView view();
    ToolFields snapshot();
    ShownPicks shownPicks();
    // The distance the next drag starts from, as the host meets it: a drag of
    // no travel after the press puts the distance there, which the panel
    // shows. Drags the object point.
    double distanceAfterStillDrag(int32_t flags);
};

}  // namespace tavrotest
