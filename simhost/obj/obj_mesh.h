// simhost/obj: OBJ in and out. The mapped text (mesh_text), the strict reader
// (obj_reader over its pieces, lexer, byte scans and fresh pages, whose
// obj_detail headers are internal to this folder, on the cores of
// usable_cores), the numbers (obj_number) and the lossless writer
// (obj_writer). Includes only the host library
// (simhost/*.h), the standard library and the Dragonbox package's header;
// nothing else of simhost.
//
// Meshes in Wavefront OBJ. Each object ("o" statement) is a layer, numbered
// from 1 in file order; a vertex belongs to the object whose "o" statement
// comes before it (those before the first join it), and a face to the object
// it is written in. The text is kept (a file mapped, not copied), so that the
// edited mesh is the input with only the moved vertices' coordinates
// rewritten.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "simhost/obj/mesh_text.h"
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
    // The file as read, and where each point's "v" statement starts in it.
    // Empty for a mesh made in code.
    MeshText            text;
    std::vector<size_t> vertexAt;
    // "FILE:LINE:COLUMN: warning: ..." for each kind of statement kept unread.
    std::vector<std::string> warnings;

    int32_t layerCount() const { return static_cast<int32_t>(layerNames.size()); }
};

// A mesh that cannot be read: "FILE:LINE:COLUMN: what is wrong", or "FILE:
// what is wrong" for the file as a whole.
struct MeshError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ObjReadOptions {
    unsigned threads = 0;     // 0: one per core the process may use (usable_cores.h)
    size_t   chunkBytes = 0;  // 0: the reader's own; smaller pieces, more of them, for tests
};

// The threads the reader runs on for a text of textBytes: options.threads,
// or one per core the calling thread may use (its affinity and its cgroup's
// quota), and never more than the text has pieces.
unsigned readerThreads(size_t textBytes, const ObjReadOptions& options = {});

// Reads a mesh from its text; name is used in messages. Throws MeshError,
// or MeshChanged for a file that changed while it was read.
// A big text is read in pieces on all cores; the mesh and the first fault
// are the same as read in one piece.
ObjMesh readObj(std::string text, const std::string& name, const ObjReadOptions& options = {});
ObjMesh readObj(MeshText text, const std::string& name, const ObjReadOptions& options = {});
ObjMesh readObjFile(const std::string& path, const ObjReadOptions& options = {});

// The mesh's text with the points at the given positions (one per point).
// A mesh read from text gets that text back, with only the coordinates that
// changed (compared with ==, so -0 and 0 are one value) rewritten, each as
// the shortest text that reads back as its value; a mesh made in code is
// written one object per layer. Throws MeshError for a position that is not
// finite, before anything is written.
std::string objText(const ObjMesh& mesh, const std::vector<Vec3d>& positions);
// The same into a file. Of a mesh read from a file, the unchanged bytes are
// read again from the file (the one that was read, held open), windowBytes
// at a time, and each piece of them is checked to be what the reader read.
// Throws MeshError, or MeshChanged for a mesh file that is no longer what the
// mesh was read from (objText too).
inline constexpr size_t kWriteWindow = size_t{1} << 20;
void writeObjFile(const ObjMesh& mesh, const std::vector<Vec3d>& positions, const std::string& path,
                  size_t windowBytes = kWriteWindow);

}  // namespace simhost::cli
