// Meshes in Wavefront OBJ: each object ("o" line) is a layer, numbered from
// 1 in file order; a vertex belongs to the object whose "o" line comes
// before it, and a face to the object it is written in.
#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "simhost/mesh.h"

namespace simhost::cli {

struct ObjMesh {
    Mesh                     mesh;        // points numbered from 0 in "v" line order
    std::vector<std::string> layerNames;  // entry i names layer i + 1
    int32_t layerCount() const { return static_cast<int32_t>(layerNames.size()); }
};

// A mesh that cannot be read, with the reason in its message.
struct MeshError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a mesh; name is used in messages. Throws MeshError.
ObjMesh readObj(std::istream& in, const std::string& name);
ObjMesh readObjFile(const std::string& path);

// Writes the mesh with the given point positions (one per point), so that
// readObj gives back the same layers, points, positions and faces.
void writeObj(std::ostream& out, const ObjMesh& mesh, const std::vector<Vec3d>& positions);

}  // namespace simhost::cli
