// The tool's overlay as the host sees it: the marks it draws at the picked
// points and, once the three points are picked, the line it moves them
// along. The host reads the tool's state from nothing else.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "simhost/mesh.h"
#include "simhost/wire_recorder.h"

namespace simhost::cli {

enum class MarkKind { LineStart, LineEnd, ObjectPoint };

// A circle of the overlay, around the pen where the last move or line left
// it. The tool marks the object point with its large circle and the line
// points with smaller ones, the line start before the line end.
struct OverlayMark {
    MarkKind kind = MarkKind::LineStart;
    Vec3d    centre;
    double   radius = 0.0;
};

struct OverlaySight {
    std::vector<OverlayMark>               marks;
    std::optional<std::pair<Vec3d, Vec3d>> line;  // the drawn line's ends, when one is drawn

    const OverlayMark* find(MarkKind kind) const;
    // While no line is drawn the tool is still picking; what it lacks, in
    // words ("no line end, no object point"), or empty.
    std::string missing() const;
};

OverlaySight readOverlay(const std::vector<WireCall>& drawing);

// "line start", "line end" or "object point".
const char* markName(MarkKind kind);

}  // namespace simhost::cli
