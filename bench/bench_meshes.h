// Meshes for the build benchmarks: a background grid of quads sharing their
// vertices under a small primary layer, and a large primary layer to drag.
#pragma once

#include <cstdint>

#include "simhost/mesh.h"

namespace tavrobench {

inline constexpr int32_t kPrimaryLayer = 1;
inline constexpr int32_t kBackgroundLayer = 2;

// Side of the square grid closest to the given number of points.
int32_t gridSide(int64_t points);

struct BackgroundGrid {
    int32_t points = 0;    // background points
    int32_t polygons = 0;  // background quads
};

// A primary layer of 8 points, the first 4 selected, over a background of
// side x side points joined into (side - 1)^2 quads, each inner vertex shared
// by four of them.
BackgroundGrid makeBackgroundGridMesh(simhost::Mesh& mesh, int32_t side);

// A primary layer of side x side points, none selected (so all of them move),
// and two background points after them that serve as the line. Returns the
// index of the first line point; the second follows it.
int32_t makeDragMesh(simhost::Mesh& mesh, int32_t side);

}  // namespace tavrobench
