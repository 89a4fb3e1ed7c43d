/*
 * Reads OBJ text with tinyobj's callback reader, and writes a mesh back as text with one object
 * per layer. Reading has two steps: the callbacks, called in file order, only gather vertices,
 * faces and object names in a scratch record passed as user data, and readObj then checks that
 * record and fills the mesh from it. Points are checked before faces, so a bad coordinate is
 * reported ahead of a bad face.
 */
#include "simhost/cli/obj_mesh.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>

#ifndef TINYOBJLOADER_USE_DOUBLE
#define TINYOBJLOADER_USE_DOUBLE  // the double-precision build of the reader
#endif
#include <tiny_obj_loader.h>

#include "simhost/cli/obj_number.h"

namespace simhost::cli {

namespace {

struct RawFace {
    int32_t              layer = 1;
    int32_t              verticesSoFar = 0;  // for relative (negative) indices
    std::vector<int32_t> indices;            // as written: 1-based or negative
};

struct Reading {
    std::vector<Vec3d>       positions;
    std::vector<int32_t>     layers;
    std::vector<RawFace>     faces;
    std::vector<std::string> names;
    int32_t                  objects = 0;
    // Layer 1 covers both what comes before the first object and that object itself; the second
    // object starts layer 2.
    int32_t layer() const { return objects < 1 ? 1 : objects; }
};

// Grows positions and layers together, so that entry i of both is the same vertex.
void onVertex(void* data, double x, double y, double z, double /*w*/)
{
    auto* r = static_cast<Reading*>(data);
    r->positions.push_back(Vec3d{x, y, z});
    r->layers.push_back(r->layer());
}

void onFace(void* data, tinyobj::index_t* indices, int count)
{
    auto* r = static_cast<Reading*>(data);
    RawFace face;
    face.layer = r->layer();
    // Taken now because vertices read later must not change what a negative index means: after 8
    // vertices, -1 is the eighth even if more follow.
    face.verticesSoFar = static_cast<int32_t>(r->positions.size());
    for (int i = 0; i < count; ++i)
        face.indices.push_back(indices[i].vertex_index);
    r->faces.push_back(std::move(face));
}

void onObject(void* data, const char* name)
{
    auto* r = static_cast<Reading*>(data);
    ++r->objects;
    std::string text = name != nullptr ? name : "";
    // base() of the reverse search lies just past the last character that is not white space, so
    // an all-blank name becomes empty.
    text.erase(std::find_if(text.rbegin(), text.rend(), [](unsigned char c) { return !std::isspace(c); }).base(),
               text.end());
    // readObj puts in one empty name before parsing; replacing it here, rather than adding a
    // second, keeps names[i] the name of layer i + 1.
    if (r->objects == 1 && !r->names.empty())
        r->names[0] = text;  // what came before the first object joins it
    else
        r->names.push_back(text);
}

std::string layerText(const Reading& r, int32_t layer)
{
    const std::string& name = r.names.at(static_cast<size_t>(layer - 1));
    return name.empty() ? "layer " + std::to_string(layer) : "object \"" + name + "\"";
}

}  // namespace

ObjMesh readObj(std::istream& in, const std::string& name)
{
    Reading r;
    // Layer 1 exists even in a file without objects, and layerText looks its name up with at(), so
    // it needs an entry from the start.
    r.names.emplace_back();
    tinyobj::callback_t callbacks;
    callbacks.vertex_cb = onVertex;
    callbacks.index_cb = onFace;
    callbacks.object_cb = onObject;
    std::string warning;
    std::string error;
    if (!tinyobj::LoadObjWithCallback(in, callbacks, &r, nullptr, &warning, &error))
        throw MeshError(name + ": not a readable OBJ mesh" + (error.empty() ? "" : ": " + error));
    if (r.positions.empty())
        throw MeshError(name + ": no vertex (\"v\" line) in the file, so no mesh to edit");

    ObjMesh result;
    for (const std::string& n : r.names)
        result.layerNames.push_back(n);
    for (size_t i = 0; i < r.positions.size(); ++i) {
        const Vec3d& p = r.positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            throw MeshError(name + ": vertex " + std::to_string(i + 1) + " has a coordinate that is not a finite number");
        // Points are added in the order they were read, so the face indices worked out below count
        // the same points.
        result.mesh.addPoint(r.layers[i], p);
    }
    for (size_t f = 0; f < r.faces.size(); ++f) {
        const RawFace& face = r.faces[f];
        std::string which = "face " + std::to_string(f + 1) + " (in " + layerText(r, face.layer) + ")";
        if (face.indices.size() < 3)
            throw MeshError(name + ": " + which + " has " + std::to_string(face.indices.size()) +
                            " vertices; a face needs 3 or more");
        std::vector<int32_t> vertices;
        for (int32_t raw : face.indices) {
            // With 8 vertices so far, 3 becomes 2, -1 becomes 7 and -8 becomes 0; -9 becomes -1
            // and is refused.
            int64_t index = raw > 0 ? int64_t{raw} - 1 : int64_t{face.verticesSoFar} + raw;
            // The bound is the count at the face, not the final one: this refuses references to
            // later vertices and keeps the layer lookup below in range.
            if (raw == 0 || index < 0 || index >= face.verticesSoFar)
                throw MeshError(name + ": " + which + " refers to vertex " + std::to_string(raw) + ", but only " +
                                std::to_string(face.verticesSoFar) + " vertices come before it");
            int32_t layer = r.layers[static_cast<size_t>(index)];
            if (layer != face.layer)
                throw MeshError(name + ": " + which + " uses vertex " + std::to_string(index + 1) + " of " +
                                layerText(r, layer) + "; a face may use only the vertices of its own object");
            vertices.push_back(static_cast<int32_t>(index));
        }
        result.mesh.addPolygon(face.layer, std::move(vertices));
    }
    return result;
}

ObjMesh readObjFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw MeshError("cannot read mesh \"" + path + "\": " + std::strerror(errno));
    return readObj(in, path);
}

// Needs a position for each point it writes, since at() throws on a shorter list. A polygon's
// vertices must lie in its own or an earlier layer, because a point has no file number until its
// layer is written.
void writeObj(std::ostream& out, const ObjMesh& mesh, const std::vector<Vec3d>& positions)
{
    const auto& points = mesh.mesh.points();
    // Points or polygons may use layers beyond the named ones; the highest layer in use decides
    // how many objects are written.
    int32_t layers = mesh.layerCount();
    for (const MeshPoint& p : points)
        layers = std::max(layers, p.layer);
    for (const MeshPolygon& p : mesh.mesh.polygons())
        layers = std::max(layers, p.layer);

    out << "# Written by simhost: one object per layer\n";
    // Grouping by layer renumbers the points: for points in layers 2, 1, 2 the file numbers are 2,
    // 1, 3.
    std::vector<int32_t> written(points.size(), 0);  // 1-based number in the file
    int32_t count = 0;
    for (int32_t layer = 1; layer <= layers; ++layer) {
        std::string name = layer <= mesh.layerCount() ? mesh.layerNames[static_cast<size_t>(layer - 1)] : "";
        // A layer with no points still gets its line, so that the layers after it keep their
        // numbers when read back.
        out << "o " << (name.empty() ? "layer" + std::to_string(layer) : name) << "\n";
        for (size_t i = 0; i < points.size(); ++i) {
            if (points[i].layer != layer)
                continue;
            const Vec3d& p = positions.at(i);
            out << "v " << coordinateText(p.x) << ' ' << coordinateText(p.y) << ' ' << coordinateText(p.z) << "\n";
            written[i] = ++count;
        }
        // Faces follow their layer's vertices because readObj accepts only references to vertices
        // that come earlier.
        for (const MeshPolygon& polygon : mesh.mesh.polygons()) {
            if (polygon.layer != layer)
                continue;
            out << "f";
            for (int32_t v : polygon.vertices)
                out << ' ' << written.at(static_cast<size_t>(v));
            out << "\n";
        }
    }
}

}  // namespace simhost::cli
