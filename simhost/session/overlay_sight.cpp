/*
 * Rebuilds what the overlay shows from a list of drawing calls. readOverlay follows the pen
 * through the moves and lines and turns each circle into a mark at the pen's position; the members
 * of OverlaySight then answer from those marks.
 */
#include "simhost/session/overlay_sight.h"

#include <string>

namespace simhost::cli {

namespace {

// The tool marks the object point with a circle of this radius.
constexpr double kObjectMarkRadius = 0.6;

Vec3d toVec(const std::array<float, 3>& p)
{
    return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

}  // namespace

const OverlayMark* OverlaySight::find(MarkKind kind) const
{
    for (const OverlayMark& mark : marks) {
        if (mark.kind == kind)
            return &mark;
    }
    return nullptr;
}

std::string OverlaySight::missing() const
{
    std::string text;
    // The order here is the order of the words in the result.
    for (MarkKind kind : {MarkKind::LineStart, MarkKind::LineEnd, MarkKind::ObjectPoint}) {
        if (find(kind) == nullptr)
            text += (text.empty() ? "no " : ", no ") + std::string(markName(kind));
    }
    return text;
}

OverlaySight readOverlay(const std::vector<WireCall>& drawing)
{
    OverlaySight sight;
    Vec3d pen;
    int linePoints = 0;
    for (const WireCall& c : drawing) {
        switch (c.kind) {
        case WireKind::MoveTo:
            pen = toVec(c.point);
            break;
        case WireKind::LineTo:
            // A later line replaces an earlier one, so the last segment drawn is kept.
            sight.line = {pen, toVec(c.point)};
            pen = toVec(c.point);
            break;
        case WireKind::Circle:
            // The radius has to match exactly. Other circles are taken in drawing order, the first
            // as the start and later ones as the end; the object point's circle leaves that count
            // alone, wherever it is drawn.
            MarkKind kind = c.radius == kObjectMarkRadius ? MarkKind::ObjectPoint
                            : linePoints++ == 0           ? MarkKind::LineStart
                                                          : MarkKind::LineEnd;
            sight.marks.push_back({kind, pen, c.radius});
            break;
        }
    }
    return sight;
}

const char* markName(MarkKind kind)
{
    switch (kind) {
    case MarkKind::LineStart:
        return "line start";
    case MarkKind::LineEnd:
        return "line end";
    case MarkKind::ObjectPoint:
        return "object point";
    }
    return "";
}

}  // namespace simhost::cli
