// The data the pages read, made in one place for the replay and the live
// page: the mesh with its layers and polygons, the overlay's marks, and
// arrays as base64 of little-endian typed arrays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "simhost/obj/obj_mesh.h"
#include "simhost/host.h"

namespace simhost::cli {

// A mark of the tool's overlay: a circle around the pen, named by the pick
// it stands for.
struct ReplayMark {
    std::string label;  // "line start", "line end" or "object point"
    Vec3d       centre;
    double      radius = 0.0;
    friend bool operator==(const ReplayMark&, const ReplayMark&) = default;
};

// The marks of one drawing of the overlay. The tool marks the object point
// with its large circle and the line points with smaller ones, the line
// start before the line end; a circle stands around the pen, where the last
// move or line left it.
std::vector<ReplayMark> marksOf(const std::vector<WireCall>& drawing);

// The pages' arrays: base64 of little-endian values (a point: x, y, z as
// three doubles).
std::string base64(const std::vector<uint8_t>& values);
std::string base64(const std::vector<uint32_t>& values);
std::string base64(const std::vector<int32_t>& values);
std::string base64(const std::vector<Vec3d>& points);

// The mesh as the pages read it: its layers, the points at the given
// positions (one per point) with their layers, the polygons, and with
// selected (one per point) each point's selection; the arrays as base64 of
// little-endian typed arrays.
nlohmann::json meshData(const ObjMesh& mesh, const std::vector<Vec3d>& positions,
                        const std::vector<bool>* selected = nullptr);

}  // namespace simhost::cli
