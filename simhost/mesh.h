// The simulated host's mesh: numbered layers of points and polygons, which
// layers are foreground and background, and which one is being edited.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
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

// How the host numbers its points. A real host's ids are opaque: indices from
// 0 or from 1, addresses of its point records, anything pointer-sized; the
// tool may only compare them and hand them back.
enum class IdScheme {
    FromOne,      // point index + 1
    FromZero,     // point index; point 0 has the null id
    AddressLike,  // records in a heap: aligned, evenly spaced, high bits set
    Sparse,       // scattered over the whole id width; one point has id 0
};

struct PointNumbering {
    IdScheme scheme = IdScheme::FromOne;
    uint64_t salt = 0;  // varies the base address, the scattering and which point is 0
};

// "from-one", "from-zero", "address" or "sparse".
const char* idSchemeName(IdScheme scheme);
std::optional<IdScheme> idSchemeNamed(const std::string& name);
inline constexpr IdScheme kIdSchemes[] = {IdScheme::FromOne, IdScheme::FromZero, IdScheme::AddressLike,
                                          IdScheme::Sparse};

// The numbering a new mesh starts with: the environment variable
// SIMHOST_POINT_IDS names a scheme, so that a whole test run can use it;
// from one when it is not set.
PointNumbering defaultNumbering();

class Mesh {
public:
    Mesh() : numbering_(defaultNumbering()) {}

    // Renumbers every point, the polygons' vertex lists included.
    void setNumbering(PointNumbering numbering);
    const PointNumbering& numbering() const { return numbering_; }
    HostPointId idOf(int32_t point) const;
    int32_t indexOf(HostPointId id) const;  // -1 for an id no point has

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

    // Membership of a point or polygon layer in the groups of a count or scan.
    bool inGroup(int32_t layer, int32_t group) const;
    // The host's answer to countPoints(group, mode) for this mesh: the points
    // of the group, or only its selected ones with mode 1.
    int32_t pointCount(int32_t group, int32_t mode) const;
    int32_t polygonCount(int32_t group) const;

private:
    PointNumbering           numbering_;
    std::vector<MeshPoint>   points_;
    std::vector<MeshPolygon> polygons_;
    std::set<int32_t>        foreground_{1};
    std::set<int32_t>        background_;
    int32_t                  primary_ = 1;
};

}  // namespace simhost
