// The simulated host's mesh: numbered layers of points and polygons, which
// layers are foreground and background, and which one is being edited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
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

// 32 bytes: a scan's millions of points are most of a mesh's memory.
struct MeshPoint {
    Vec3d   position;
    int32_t layer = 1;
    bool    selected = false;
};

// One polygon as the mesh's flat arrays hold it; valid until the next
// addPolygon.
struct MeshPolygon {
    int32_t                  layer = 1;
    std::span<const int32_t> vertices;  // point indices
};

// The polygons of a mesh, in the order they were added: every polygon's
// vertices in one array, an offset per polygon into it, and the layer of
// each run of polygons (polygons come in runs of one layer, one run per
// object of a file). Copies share the arrays until one of them adds a
// polygon: a host's copy of a scan read from a file costs no second copy of
// its millions of polygons, which an edit never changes.
class PolygonList {
public:
    struct LayerRun {
        size_t  first = 0;  // the run's first polygon
        int32_t layer = 1;
    };

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MeshPolygon;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = MeshPolygon;

        Iterator() = default;
        Iterator(const PolygonList* list, size_t index) : list_(list), index_(index) {}
        MeshPolygon operator*() const { return (*list_)[index_]; }
        Iterator& operator++()
        {
            ++index_;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.index_ == b.index_; }

    private:
        const PolygonList* list_ = nullptr;
        size_t             index_ = 0;
    };

    size_t size() const { return arrays().starts.size() - 1; }
    bool empty() const { return size() == 0; }
    MeshPolygon operator[](size_t polygon) const;
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }
    int32_t layerOf(size_t polygon) const;
    const std::vector<LayerRun>& layerRuns() const { return arrays().runs; }
    // One past the last polygon of layer run r: the next run's first, or the end.
    size_t runEnd(size_t r) const { return r + 1 < layerRuns().size() ? layerRuns()[r + 1].first : size(); }

    // Every vertex of every polygon, in order, and where each polygon's start
    // (one more entry than polygons: the last is the end of the last).
    const std::vector<int32_t>& corners() const { return arrays().corners; }
    const std::vector<size_t>& starts() const { return arrays().starts; }

    void add(int32_t layer, std::span<const int32_t> vertices);
    // Takes over arrays filled in bulk (by a reader); the caller has checked
    // every vertex.
    void adopt(std::vector<size_t> starts, std::vector<int32_t> corners, std::vector<LayerRun> runs);

private:
    struct Arrays {
        std::vector<size_t>   starts{0};
        std::vector<int32_t>  corners;
        std::vector<LayerRun> runs;
    };
    // A list moved from holds none: it reads as empty.
    const Arrays& arrays() const;
    // The arrays for a change, copied first while another list shares them.
    Arrays& ownArrays();

    std::shared_ptr<Arrays> arrays_ = std::make_shared<Arrays>();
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
    int32_t addPolygon(int32_t layer, std::span<const int32_t> vertices);
    int32_t addPolygon(int32_t layer, std::initializer_list<int32_t> vertices)
    {
        return addPolygon(layer, std::span<const int32_t>(vertices.begin(), vertices.size()));
    }
    // Takes over the polygons of a reader; throws std::out_of_range for a
    // vertex that is not a point of the mesh.
    void adoptPolygons(PolygonList polygons);
    // The same from a reader that checked every vertex as it read it: no
    // second pass, on one thread, over a scan's millions of corners.
    struct VerticesChecked {};
    void adoptPolygons(PolygonList polygons, VerticesChecked);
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
    const PolygonList& polygons() const { return polygons_; }
    // The host ids of a polygon's vertices, as the tool is handed them: made
    // for every polygon at the first call after a change, then kept.
    const HostPointId* polygonIds(size_t polygon) const;

    // Membership of a point or polygon layer in the groups of a count or scan.
    bool inGroup(int32_t layer, int32_t group) const;
    // The host's answer to countPoints(group, mode) for this mesh: the points
    // of the group, or only its selected ones with mode 1.
    int32_t pointCount(int32_t group, int32_t mode) const;
    int32_t polygonCount(int32_t group) const;

private:
    PointNumbering           numbering_;
    std::vector<MeshPoint>   points_;
    PolygonList              polygons_;
    mutable std::vector<HostPointId> polygonIds_;  // one per corner; empty until asked for
    std::set<int32_t>        foreground_{1};
    std::set<int32_t>        background_;
    int32_t                  primary_ = 1;
};

}  // namespace simhost
