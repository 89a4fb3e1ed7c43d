// The tool's state record, the toggle default carried from one activation to
// the next, the host's services kept beside them, and the reset that starts a
// new pick of the three points.
#pragma once

#include <cstring>

#include "host/abi.h"
#include "host/services.h"

namespace tavro {

// Doubles sit on 8-byte boundaries, as the Windows DLL lays them out, so that
// both 32-bit builds share one layout and the tests can read the record of
// either (checked under ToolState).
struct alignas(8) Vec3 {
    double x;
    double y;
    double z;
};
static_assert(sizeof(Vec3) == 3 * sizeof(double));

// Three coordinates copied as bytes, between a Vec3 and the host's x, y, z
// doubles, which no compiler may carry out through the x87 registers
// (loading a signalling NaN there would change it). A function that copies
// coordinates only this way runs no floating-point instruction: it leaves
// the host's floating-point state as it came, and needs no boundary on the
// paths the host takes once per point or handle. Every coordinate keeps its
// bits.
inline void copyCoordinates(void* to, const void* from)
{
    std::memcpy(to, from, sizeof(Vec3));
}

// The tool's copy of what it uses of one background polygon.
struct PolygonEntry {
    int32_t            vertexCount;
    const HostPointId* vertices;  // host-owned; read only during the first build
};

// Status values shared by every handler.
inline constexpr int32_t kStatusReady = 0;
inline constexpr int32_t kStatusMessageShown = 1;
inline constexpr int32_t kStatusFailed = -1;

// selectFilter values fixed at the first gathering.
inline constexpr int32_t kFilterSelected = 1;
inline constexpr int32_t kFilterAll = -1;

struct ToolState {
    int32_t       pendingAction;    // action code queryAction hands to the host
    int32_t       handlesShown;     // handles are offered to the host
    int32_t       needsRedraw;      // overlay must be drawn again
    int32_t       status;           // 0 ready, 1 message shown, -1 failed and inert
    int32_t       lineReady;        // line and offsets computed for the current picks
    int32_t       gathered;         // arrays allocated and filled this activation
    int32_t       layerNumber;      // layer number of the edited layer
    int32_t       placeOnLine;      // on-line toggle: land the object point on the line
    Vec3          slideOffset;      // -distance * lineDirection at the pick
    Vec3          landOffset;       // line start minus object point at the pick
    int32_t       picking;          // at least one of the three points still to pick
    int32_t       needLineStart;
    int32_t       needLineEnd;
    int32_t       needObjectPoint;
    int32_t       lineStartIndex;   // entry of the first line point
    int32_t       lineEndIndex;     // entry of the second line point
    int32_t       objectIndex;      // entry of the object point
    alignas(8) double distance;     // projection of the object point along the line
    double        remaining;        // lineLength - distance
    double        dragBase;         // distance at the last ordinary press
    Vec3          lineDirection;    // unit vector from line start to line end
    double        lineLength;       // distance between the line points
    double        percent;          // distance / lineLength
    int32_t       selectFilter;     // 1: selected points move; -1: all points move
    int32_t       movingCount;      // entries 0 .. movingCount-1 are the moving points
    int32_t       pointCount;       // filled entries of pointIds and positions
    HostPointId*  pointIds;         // tracked block, parallel to positions
    Vec3*         positions;        // tracked block
    PolygonEntry* polygons;         // tracked block, background polygons
    int32_t       polygonCount;     // filled entries of polygons

    // Capacities fixed at the first gathering, so that no scan writes past an
    // array whatever the host reports later.
    int32_t       pointCapacity;    // entries of pointIds and positions
    int32_t       polygonCapacity;  // entries of polygons
    int32_t       movingCapacity;   // moving entries found by the first group 0 scan
    int32_t       scanOverflow;     // the scan in progress visited more than fits

    // The line start and the object point where the host reported them when
    // the line of the picks was computed. The moving entries hold the points
    // as the last build placed them, so typed coordinates count from these.
    Vec3          pickedLineStart;
    Vec3          pickedObject;
};
static_assert(!kHost32 || offsetof(ToolState, distance) == 112);
static_assert(!kHost32 || offsetof(ToolState, scanOverflow) == 216);
static_assert(!kHost32 || offsetof(ToolState, pickedObject) == 248);
static_assert(!kHost32 || sizeof(ToolState) == 272);

// The on-line toggle carried to the next activation while the module stays
// loaded; 1 at module load.
extern int32_t placeOnLineDefault;

// The host's services the tool keeps from activation on: the panel service,
// found under "LWXPanel" (activation fails without it), and the message
// service, found under "Info Messages 2" (null when the host offers none).
extern const HostPanelService* panelService;
extern const HostMessageService* messageService;

void resetPicking(ToolState* state);

}  // namespace tavro
