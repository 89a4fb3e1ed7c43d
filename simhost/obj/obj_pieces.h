// The OBJ reader's pieces: a big text is read as runs of whole statements,
// each counted in a first pass and read into its place in the mesh's arrays
// in a second. Internal to simhost/obj: the records the reader and its
// pieces exchange, and the two passes over one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simhost/mesh.h"

namespace simhost::cli::obj_detail {

inline constexpr int64_t kMostPoints = std::numeric_limits<int32_t>::max();

inline std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Where the piece after offset may start: just after a line end that ends a
// statement (no backslash before it), so that no statement is cut.
size_t pieceBoundary(std::string_view text, size_t offset);

// The statements of a stretch that later statements count on or that take
// room in the mesh's arrays.
struct Tally {
    int64_t points = 0;
    int64_t textures = 0;
    int64_t normals = 0;
    int64_t polygons = 0;
    int64_t corners = 0;  // vertices of faces
    int64_t objects = 0;

    void add(const Tally& more)
    {
        points += more.points;
        textures += more.textures;
        normals += more.normals;
        polygons += more.polygons;
        corners += more.corners;
        objects += more.objects;
    }
};

// What the first pass counts in a piece.
struct PieceCounts : Tally {
    int64_t pointsAtLastObject = 0;  // points in the piece before its last "o"
    std::optional<size_t> nul;       // the offset of the piece's first NUL byte
};

// What comes before a piece: the counts of the pieces before it.
struct PieceStart : Tally {
    int64_t layerFirstPoint = 0;  // the first point of the layer the piece starts in
};

// A piece's first fault. A face's vertex of another layer is put in words
// once every layer's name is known.
struct Fault {
    size_t      offset = 0;
    std::string what;
    int32_t     foreignVertex = -1;
    int32_t     faceLayer = 0;
};

// What the second pass gathers in a piece besides its points and polygons.
struct PieceResult {
    std::vector<std::string>              objectNames;
    std::vector<PolygonList::LayerRun>    runs;
    std::map<std::string, std::pair<size_t, int>> unknown;  // keyword -> first offset, times
    std::optional<Fault>                  fault;
    std::exception_ptr                    error;  // anything else, such as memory running out
};

// The mesh's arrays, made at their full size before the second pass.
struct Arrays {
    MeshPoint* points = nullptr;
    size_t*    vertexAt = nullptr;
    size_t*    starts = nullptr;
    int32_t*   corners = nullptr;
};

// The first pass over the piece [begin, end) of text.
PieceCounts countPiece(std::string_view text, size_t begin, size_t end);

// The second pass: reads the piece [begin, end) into its place in arrays,
// with what comes before it in start and its own counts from the first pass.
// A fault of the text goes in result.fault; a disagreement of the passes is
// thrown as std::logic_error.
void readPiece(std::string_view text, size_t begin, size_t end, const PieceStart& start, const PieceCounts& counts,
               const Arrays& arrays, PieceResult& result);

}  // namespace simhost::cli::obj_detail
