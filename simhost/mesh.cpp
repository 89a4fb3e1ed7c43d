#include "simhost/mesh.h"

#include <stdexcept>

#include "host/edit_op.h"

namespace simhost {

HostPointId pointIdOf(int32_t index)
{
    return reinterpret_cast<HostPointId>(static_cast<uintptr_t>(index) + 1);
}

int32_t pointIndexOf(HostPointId id)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(id);
    if (value == 0 || value > static_cast<uintptr_t>(INT32_MAX))
        return -1;
    return static_cast<int32_t>(value - 1);
}

int32_t Mesh::addPoint(int32_t layer, Vec3d position, bool selected)
{
    points_.push_back(MeshPoint{layer, position, selected});
    return static_cast<int32_t>(points_.size() - 1);
}

int32_t Mesh::addPolygon(int32_t layer, std::vector<int32_t> vertices)
{
    MeshPolygon polygon;
    polygon.layer = layer;
    for (int32_t v : vertices) {
        if (v < 0 || static_cast<size_t>(v) >= points_.size())
            throw std::out_of_range("polygon vertex is not a point of the mesh");
        polygon.vertexIds.push_back(pointIdOf(v));
    }
    polygon.vertices = std::move(vertices);
    polygons_.push_back(std::move(polygon));
    return static_cast<int32_t>(polygons_.size() - 1);
}

void Mesh::select(int32_t point, bool selected)
{
    points_.at(static_cast<size_t>(point)).selected = selected;
}

void Mesh::clearSelection()
{
    for (MeshPoint& p : points_)
        p.selected = false;
}

std::set<int32_t> Mesh::layers() const
{
    std::set<int32_t> result;
    for (const MeshPoint& p : points_)
        result.insert(p.layer);
    for (const MeshPolygon& p : polygons_)
        result.insert(p.layer);
    return result;
}

bool Mesh::inGroup(int32_t layer, int32_t group) const
{
    switch (group) {
    case kGroupPrimary:
        return layer == primary_;
    case kGroupForeground:
        return foreground_.count(layer) != 0;
    case kGroupBackground:
        return background_.count(layer) != 0;
    default:
        return false;
    }
}

}  // namespace simhost
