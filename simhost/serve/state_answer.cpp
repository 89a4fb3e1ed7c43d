// The live page's binary state answer.
#include "simhost/serve/state_answer.h"

#include <bit>

namespace simhost::cli {

// Packs the whole state into one string: meshArrays flattens the layers and polygons into plain
// arrays, and encodeState puts them, with the current positions, handles and selection, behind a
// JSON head. The arrays carry no lengths of their own, so the counts in the head are what lets a
// reader split the tail. Values are copied straight from memory, hence the refusal to build on a
// big-endian host.
static_assert(std::endian::native == std::endian::little, "the answer's arrays are the host's own bytes");

namespace {

void pad(std::string& out)
{
    // The outer % 8 turns a full 8 into nothing: a size of 13 gets 3 zero bytes, a size of 16
    // none.
    out.append((8 - out.size() % 8) % 8, '\0');
}

template <typename T>
void append(std::string& out, const T* values, size_t count)
{
    pad(out);
    out.append(reinterpret_cast<const char*>(values), count * sizeof(T));
}

}  // namespace

MeshArrays meshArrays(const ObjMesh& objMesh)
{
    MeshArrays arrays;
    arrays.layers = nlohmann::json::array();
    for (size_t i = 0; i < objMesh.layerNames.size(); ++i)
        arrays.layers.push_back({{"number", i + 1}, {"name", objMesh.layerNames[i]}});
    const Mesh& mesh = objMesh.mesh;
    arrays.pointLayers.reserve(mesh.points().size());
    for (const MeshPoint& p : mesh.points())
        arrays.pointLayers.push_back(static_cast<uint32_t>(p.layer));
    for (MeshPolygon polygon : mesh.polygons()) {
        arrays.polygonLayers.push_back(static_cast<uint32_t>(polygon.layer));
        // The sizes let the flat point list be cut up again: polygons 0 1 2 and 2 1 3 4 give sizes
        // 3, 4 and points 0 1 2 2 1 3 4.
        arrays.polygonSizes.push_back(static_cast<uint32_t>(polygon.vertices.size()));
        for (int32_t v : polygon.vertices)
            arrays.polygonPoints.push_back(static_cast<uint32_t>(v));
    }
    return arrays;
}

std::string encodeState(const LiveSession::StateParts& state, const MeshArrays& mesh)
{
    nlohmann::json head = state.small;
    head["mesh"] = {{"layers", mesh.layers}};
    head["transcript"] = state.transcript;
    head["counts"] = {{"points", state.positions.size()},
                      {"polygons", mesh.polygonLayers.size()},
                      {"corners", mesh.polygonPoints.size()},
                      {"handles", state.handles.size()}};
    // With replace, bytes that are not valid UTF-8 become U+FFFD; the default handler would throw.
    std::string text = head.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::vector<Vec3d> handlePositions;
    std::vector<int32_t> handleIndices;
    handlePositions.reserve(state.handles.size());
    handleIndices.reserve(state.handles.size());
    for (const Handle& h : state.handles) {
        handlePositions.push_back(h.position);
        handleIndices.push_back(h.index);
    }
    const std::vector<uint8_t>& selected = state.selection;

    std::string out;
    // Per point, 5 is a 4-byte layer and a selection byte; 64 covers up to 7 zero bytes before
    // each of the eight arrays.
    out.reserve(4 + text.size() + 64 + state.positions.size() * (sizeof(Vec3d) + 5) +
                handlePositions.size() * (sizeof(Vec3d) + 4) +
                (mesh.polygonLayers.size() * 2 + mesh.polygonPoints.size()) * sizeof(uint32_t));
    uint32_t length = static_cast<uint32_t>(text.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out += text;
    append(out, state.positions.data(), state.positions.size());
    append(out, handlePositions.data(), handlePositions.size());
    append(out, mesh.pointLayers.data(), mesh.pointLayers.size());
    append(out, mesh.polygonLayers.data(), mesh.polygonLayers.size());
    append(out, mesh.polygonSizes.data(), mesh.polygonSizes.size());
    append(out, mesh.polygonPoints.data(), mesh.polygonPoints.size());
    append(out, handleIndices.data(), handleIndices.size());
    append(out, selected.data(), selected.size());
    return out;
}

}  // namespace simhost::cli
