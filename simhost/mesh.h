// The simulated host's mesh: numbered layers of points and polygons, which
// layers are foreground and background, and which one is being edited.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "host/abi.h"

namespace simhost {

struct Vec3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    friend bool operator==(const Vec3d&, const Vec3d&) = default;
};

struct MeshPoint {
    int32_t layer = 1;
    Vec3d   position;
    bool    selected = false;
};

struct MeshPolygon {
    int32_t                  layer = 1;
    std::vector<int32_t>     vertices;  // point indices
    std::vector<HostPointId> vertexIds; // the same as host ids, handed to the tool
};

// Host ids are point index + 1, so that no point has a null id.
HostPointId pointIdOf(int32_t index);
int32_t pointIndexOf(HostPointId id);  // -1 for an id no point has

class Mesh {
public:
    int32_t addPoint(int32_t layer, Vec3d position, bool selected = false);
    int32_t addPolygon(int32_t layer, std::vector<int32_t> vertices);
    void select(int32_t point, bool selected = true);
    void clearSelection();

    void setForeground(std::set<int32_t> layers) { foreground_ = std::move(layers); }
    void setBackground(std::set<int32_t> layers) { background_ = std::move(layers); }
    void setPrimary(int32_t layer) { primary_ = layer; }

    const std::set<int32_t>& foreground() const { return foreground_; }
    const std::set<int32_t>& background() const { return background_; }
    int32_t primary() const { return primary_; }

    std::vector<MeshPoint>& points() { return points_; }
    const std::vector<MeshPoint>& points() const { return points_; }
    const std::vector<MeshPolygon>& polygons() const { return polygons_; }
    std::set<int32_t> layers() const;  // every layer that holds a point or polygon

    // Membership of a point or polygon layer in the groups of a count or scan.
    bool inGroup(int32_t layer, int32_t group) const;

private:
    std::vector<MeshPoint>   points_;
    std::vector<MeshPolygon> polygons_;
    std::set<int32_t>        foreground_{1};
    std::set<int32_t>        background_;
    int32_t                  primary_ = 1;
};

}  // namespace simhost
