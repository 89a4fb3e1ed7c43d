// What a person needs to write a session for a mesh: its layers, and the
// handles the tool offers for a choice of layers, numbered as "pick H"
// numbers them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simhost/obj/obj_mesh.h"

namespace simhost::cli {

// "layer 1 "square": 4 points, 1 polygon, from (x, y, z) to (x, y, z)" per layer.
std::string describeLayers(const ObjMesh& mesh, const std::string& name);

struct HandleQuery {
    int32_t              primary = 1;
    std::vector<int32_t> foreground;    // empty: the primary layer alone
    std::vector<int32_t> background;
    std::vector<int32_t> selectLayers;  // layers whose points are selected
};

// Activates the tool on the mesh with those layers, as a session's steps
// would, and lists the handles it offers. Throws std::runtime_error when
// the module cannot be loaded or a layer does not exist.
std::string describeHandles(std::shared_ptr<const ObjMesh> mesh, const HandleQuery& query,
                            const std::string& modulePath);

}  // namespace simhost::cli
