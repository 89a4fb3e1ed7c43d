// A scan-like OBJ mesh: a bumpy torus sampled on a grid, each point written
// as a "v" with a texture coordinate ("vt") and a normal ("vn") beside it,
// six decimals each, and two triangles per grid cell written "f v/vt/vn"
// three times, as scanners and their exporters write them.
#pragma once

#include <cstdint>
#include <string>

namespace tavrobench {

struct ScanShape {
    int64_t points = 0;     // rings x segments, close to the number asked for
    int64_t triangles = 0;  // two per point: the grid wraps around both ways
};

// The torus's grid for about this many points (at least 3 x 3).
ScanShape scanShape(int64_t points);

// Writes the mesh to path (one object, "o scan"); throws std::runtime_error
// when the file cannot be written.
ScanShape writeScanObj(const std::string& path, int64_t points);

}  // namespace tavrobench
