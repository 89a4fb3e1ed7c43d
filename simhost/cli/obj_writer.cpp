// Writing the edited mesh: the text it was read from, with only the
// coordinates that changed rewritten.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "simhost/cli/obj_mesh.h"
#include "simhost/cli/obj_number.h"

namespace simhost::cli {

namespace {

// Compares bits, so 0.0 and -0.0 count as different and a change of sign alone is written out.
bool sameDouble(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Runs before any text is built, so a bad position yields no output at all. The number in the
// message is the 0-based point index, whereas the reader's messages count vertices from 1.
void checkFinite(const std::vector<Vec3d>& positions)
{
    for (size_t i = 0; i < positions.size(); ++i) {
        const Vec3d& p = positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            throw MeshError("point " + std::to_string(i) + " was moved to a position that is not finite (" +
                            coordinateText(p.x) + ", " + coordinateText(p.y) + ", " + coordinateText(p.z) +
                            "); the mesh is not written");
    }
}

// Copies the text and swaps in new coordinates at their spans. If y in "v 1 2 3" becomes 2.5, its
// span is 4 to 5: "v 1 " is copied, "2.5" added, and the copy goes on from offset 5. With no
// change the text comes back byte for byte.
std::string editedText(const ObjMesh& mesh, const std::vector<Vec3d>& positions)
{
    struct Replacement {
        TextSpan    span;
        std::string text;
    };
    std::vector<Replacement> replacements;
    const auto& points = mesh.mesh.points();
    for (size_t i = 0; i < points.size(); ++i) {
        const double before[3] = {points[i].position.x, points[i].position.y, points[i].position.z};
        const double after[3] = {positions[i].x, positions[i].y, positions[i].z};
        for (size_t k = 0; k < 3; ++k) {
            if (!sameDouble(before[k], after[k]))
                replacements.push_back({mesh.coordinates.at(i)[k], coordinateText(after[k])});
        }
    }
    // Points are read in text order, so their spans already come in order.
    std::string out;
    // The 8 bytes per replacement are only a guess at the growth; the string still grows if they
    // fall short.
    out.reserve(mesh.text.size() + replacements.size() * 8);
    size_t copied = 0;
    for (const Replacement& r : replacements) {
        out.append(mesh.text, copied, r.span.begin - copied);
        out += r.text;
        copied = r.span.end;
    }
    out.append(mesh.text, copied, std::string::npos);
    return out;
}

// A mesh made in code: one object per layer, its points, then its faces.
std::string generatedText(const ObjMesh& mesh, const std::vector<Vec3d>& positions)
{
    const auto& points = mesh.mesh.points();
    // Points and polygons may use layers beyond the named ones, so the highest layer in use sets
    // the number of objects. Those without a name are called "layer3" and so on.
    int32_t layers = mesh.layerCount();
    for (const MeshPoint& p : points)
        layers = std::max(layers, p.layer);
    for (const MeshPolygon& p : mesh.mesh.polygons())
        layers = std::max(layers, p.layer);

    std::string out = "# Written by simhost: one object per layer\n";
    std::vector<int32_t> written(points.size(), 0);  // 1-based number in the file
    int32_t count = 0;
    for (int32_t layer = 1; layer <= layers; ++layer) {
        std::string name = layer <= mesh.layerCount() ? mesh.layerNames[static_cast<size_t>(layer - 1)] : "";
        out += "o " + (name.empty() ? "layer" + std::to_string(layer) : name) + "\n";
        for (size_t i = 0; i < points.size(); ++i) {
            if (points[i].layer != layer)
                continue;
            const Vec3d& p = positions[i];
            out += "v " + coordinateText(p.x) + ' ' + coordinateText(p.y) + ' ' + coordinateText(p.z) + "\n";
            // Points are regrouped by layer, so their numbers can differ from their order in the
            // mesh. For points in layers 2, 1 and 2, the second is written first and the numbers
            // are 2, 1 and 3. Faces follow their layer's points because they look their numbers up
            // here.
            written[i] = ++count;
        }
        for (const MeshPolygon& polygon : mesh.mesh.polygons()) {
            if (polygon.layer != layer)
                continue;
            out += "f";
            for (int32_t v : polygon.vertices)
                out += ' ' + std::to_string(written.at(static_cast<size_t>(v)));
            out += "\n";
        }
    }
    return out;
}

}  // namespace

// The sizes are compared first, as all that follows indexes positions by point. A mesh with text
// and one set of spans per point is edited in place; any other is written from scratch.
std::string objText(const ObjMesh& mesh, const std::vector<Vec3d>& positions)
{
    if (positions.size() != mesh.mesh.points().size())
        throw MeshError("the edited mesh has " + std::to_string(positions.size()) + " positions for " +
                        std::to_string(mesh.mesh.points().size()) + " points");
    checkFinite(positions);
    if (mesh.coordinates.size() == mesh.mesh.points().size() && !mesh.text.empty())
        return editedText(mesh, positions);
    return generatedText(mesh, positions);
}

}  // namespace simhost::cli
