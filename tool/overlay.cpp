// The overlay: the picked points' marks and, while moving, the line extended
// past both line points.
#include "tool/overlay.h"

#include "tool/tool_state.h"

namespace tavro {

namespace {

constexpr double kLineExtension = 50.0;
constexpr double kPickedLinePointRadius = 0.3;
constexpr double kMovingLinePointRadius = 0.2;
constexpr double kObjectPointRadius = 0.6;
constexpr int32_t kCircleCode = 101;
constexpr int32_t kFirstMoveCode = 1;
constexpr int32_t kPlainCode = 0;

// The host takes single-precision points, so the coordinates are narrowed here, after the
// arithmetic in double.
void moveTo(const HostWireDraw* draw, double x, double y, double z, int32_t code)
{
    const float point[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    draw->wireMoveTo(draw->drawContext, point, code);
}

void lineTo(const HostWireDraw* draw, double x, double y, double z)
{
    const float point[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    draw->wireLineTo(draw->drawContext, point, kPlainCode);
}

// wireCircle is given no centre: the circle goes where the preceding move left the pen, so the
// move must come first.
void mark(const HostWireDraw* draw, const Vec3& at, double radius)
{
    moveTo(draw, at.x, at.y, at.z, kPlainCode);
    draw->wireCircle(draw->drawContext, radius, kCircleCode);
}

}  // namespace

void HOST_ABI drawOverlay(void* instance, const HostWireDraw* draw)
{
    auto* state = static_cast<ToolState*>(instance);
    // Before the first gathering positions holds no points to index, so nothing may be read from
    // it.
    if (state->gathered == 0 || state->status == kStatusFailed)
        return;
    const Vec3* positions = state->positions;
    if (state->picking != 0) {
        // An index counts only once its need flag is 0, so each mark waits for its own pick.
        if (state->needLineStart == 0)
            mark(draw, positions[state->lineStartIndex], kPickedLinePointRadius);
        if (state->needLineEnd == 0)
            mark(draw, positions[state->lineEndIndex], kPickedLinePointRadius);
        if (state->needObjectPoint == 0)
            mark(draw, positions[state->objectIndex], kObjectPointRadius);
    } else {
        const Vec3& start = positions[state->lineStartIndex];
        const Vec3& end = positions[state->lineEndIndex];
        const Vec3& dir = state->lineDirection;
        double e = kLineExtension;
        // The direction has unit length, so the extension is 50 units at each end: a line from x =
        // 0 to x = 10 is drawn from -50 to 60.
        moveTo(draw, start.x - e * dir.x, start.y - e * dir.y, start.z - e * dir.z, kFirstMoveCode);
        lineTo(draw, end.x + e * dir.x, end.y + e * dir.y, end.z + e * dir.z);
        mark(draw, start, kMovingLinePointRadius);
        mark(draw, end, kMovingLinePointRadius);
        mark(draw, positions[state->objectIndex], kObjectPointRadius);
    }
    // Cleared after the drawing, so an early return above leaves the request standing.
    state->needsRedraw = 0;
}

}  // namespace tavro
