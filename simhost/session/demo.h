// The built-in sample: a small mesh and a session that tells the tool's
// story on it.
#pragma once

#include <string>

#include "simhost/obj/obj_mesh.h"

namespace simhost::cli {

// Layer 1 "square": a unit square of four points and one face, at (1..2,
// 4..5, 0). Layer 2 "grid": nine points at x 0, 4, 8 and y -3, 0, 3 with
// four quads between them.
ObjMesh sampleMesh();

// Selects the square, picks the grid's diagonal from (0, -3, 0) to (8, 3, 0)
// as the line and the square's corner (1, 4, 0) as the object point, drags
// fast by 2.5 along x and types Percent 0.8.
const std::string& demoSession();

}  // namespace simhost::cli
