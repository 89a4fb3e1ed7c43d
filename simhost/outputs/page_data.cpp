/*
 * Turns a mesh and a drawing's overlay marks into data for the pages. Number arrays travel as
 * base64 text of their raw bytes, while the layer list stays plain JSON. Per-point and per-polygon
 * arrays are parallel, so a reader matches their entries by index.
 */
#include "simhost/outputs/page_data.h"

#include <bit>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "simhost/session/overlay_sight.h"

namespace simhost::cli {

namespace {

// The pages read the arrays as little-endian typed arrays.
static_assert(std::endian::native == std::endian::little);

template <typename T>
std::string base64Of(const std::vector<T>& values)
{
    // The length is in bytes, not elements: two uint32_t values make 8 bytes and so 12 characters.
    // GLib allocates the text, hence the copy and g_free.
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(values.data()), values.size() * sizeof(T));
    std::string result(text);
    g_free(text);
    return result;
}

}  // namespace

std::string base64(const std::vector<uint8_t>& values) { return base64Of(values); }
std::string base64(const std::vector<uint32_t>& values) { return base64Of(values); }
std::string base64(const std::vector<int32_t>& values) { return base64Of(values); }

std::string base64(const std::vector<Vec3d>& points)
{
    // Copied to x, y, z doubles so the bytes don't depend on how Vec3d is laid out; each point
    // takes 24 bytes.
    std::vector<double> flat;
    flat.reserve(points.size() * 3);
    for (const Vec3d& p : points) {
        flat.push_back(p.x);
        flat.push_back(p.y);
        flat.push_back(p.z);
    }
    return base64Of(flat);
}

std::vector<ReplayMark> marksOf(const std::vector<WireCall>& drawing)
{
    std::vector<ReplayMark> marks;
    for (const OverlayMark& mark : readOverlay(drawing).marks)
        marks.push_back({markName(mark.kind), mark.centre, mark.radius});
    return marks;
}

nlohmann::json meshData(const ObjMesh& objMesh, const std::vector<Vec3d>& positions, const std::vector<bool>* selected)
{
    const Mesh& mesh = objMesh.mesh;
    nlohmann::json layers = nlohmann::json::array();
    for (size_t i = 0; i < objMesh.layerNames.size(); ++i)
        layers.push_back({{"number", i + 1}, {"name", objMesh.layerNames[i]}});

    std::vector<uint32_t> pointLayers;
    for (const MeshPoint& p : mesh.points())
        pointLayers.push_back(static_cast<uint32_t>(p.layer));
    // Corners of all polygons run together in polygonPoints, and polygonSizes tells them apart: a
    // triangle then a quad give sizes 3, 4, with the quad starting at entry 3.
    std::vector<uint32_t> polygonLayers, polygonSizes, polygonPoints;
    for (MeshPolygon polygon : mesh.polygons()) {
        polygonLayers.push_back(static_cast<uint32_t>(polygon.layer));
        polygonSizes.push_back(static_cast<uint32_t>(polygon.vertices.size()));
        for (int32_t v : polygon.vertices)
            polygonPoints.push_back(static_cast<uint32_t>(v));
    }
    nlohmann::json data = {
        {"layers", layers},
        {"points", base64(positions)},
        {"pointLayers", base64(pointLayers)},
        {"polygonLayers", base64(polygonLayers)},
        {"polygonSizes", base64(polygonSizes)},
        {"polygonPoints", base64(polygonPoints)},
    };
    // A null selected leaves the key out. vector<bool> has no plain element array to encode, so
    // each flag becomes a byte, 0 or 1.
    if (selected)
        data["pointSelected"] = base64(std::vector<uint8_t>(selected->begin(), selected->end()));
    return data;
}

}  // namespace simhost::cli
