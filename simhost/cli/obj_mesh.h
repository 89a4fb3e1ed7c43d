// Meshes in Wavefront OBJ. Each object ("o" statement) is a layer, numbered
// from 1 in file order; a vertex belongs to the object whose "o" statement
// comes before it (those before the first join it), and a face to the object
// it is written in. The text is kept, so that the edited mesh is the input
// with only the moved vertices' coordinates rewritten.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "simhost/mesh.h"

namespace simhost::cli {

// Where a piece of the mesh's text lies: byte offsets [begin, end).
struct TextSpan {
    size_t begin = 0;
    size_t end = 0;
};

struct ObjMesh {
    Mesh                     mesh;        // points numbered from 0 in "v" order
    std::vector<std::string> layerNames;  // entry i names layer i + 1
    // The file as read, and where each point's x, y and z are written in it.
    // Empty for a mesh made in code.
    std::string                          text;
    std::vector<std::array<TextSpan, 3>> coordinates;
    // "FILE:LINE:COLUMN: warning: ..." for each kind of statement kept unread.
    std::vector<std::string> warnings;

    int32_t layerCount() const { return static_cast<int32_t>(layerNames.size()); }
};

// A mesh that cannot be read: "FILE:LINE:COLUMN: what is wrong", or "FILE:
// what is wrong" for the file as a whole.
struct MeshError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a mesh from its text; name is used in messages. Throws MeshError.
ObjMesh readObj(std::string text, const std::string& name);
ObjMesh readObjFile(const std::string& path);

// The mesh's text with the points at the given positions (one per point).
// A mesh read from text gets that text back, with only the coordinates that
// changed rewritten, each as the shortest text that reads back as its
// value; a mesh made in code is written one object per layer. Throws
// MeshError for a position that is not finite.
std::string objText(const ObjMesh& mesh, const std::vector<Vec3d>& positions);

}  // namespace simhost::cli
