/*
 * Holds the mesh's points and polygons and translates point indices to the opaque ids the tool
 * sees. idOf and indexOf are inverses for one scheme and salt, and polygonIds keeps idOf's answer
 * for each polygon corner until a change clears it. Polygons refer to points by index, so the
 * points must be added first. Polygon arrays are shared between copies and duplicated on the first
 * change.
 */
#include "simhost/mesh.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "host/edit_op.h"

namespace simhost {

namespace {

using Word = uintptr_t;  // an id's width: 32 bits in the 32-bit builds
constexpr int kHalfWidth = static_cast<int>(sizeof(Word) * 4);

// The multiplicative inverse of an odd number modulo 2 to the id width.
Word inverseOf(Word odd)
{
    Word inverse = odd;  // right in the lowest 3 bits; each step doubles that
    // Newton's iteration: the correct low bits go 3, 6, 12, 24, 48, 96, so the steps cover a
    // 64-bit id.
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - odd * inverse;
    return inverse;
}

Word scatterFactor(uint64_t salt)
{
    // Both factors are odd, so the product is odd and has an inverse, which unscatter needs.
    return static_cast<Word>(0x9E3779B97F4A7C15ull) * static_cast<Word>(2 * salt + 1);
}

constexpr Word kScatterMix = static_cast<Word>(0xD6E8FEB86659FD93ull);

// A one-to-one scattering of the id width that keeps 0 at 0.
Word scatter(Word x, uint64_t salt)
{
    x *= scatterFactor(salt);
    x ^= x >> kHalfWidth;
    return x * kScatterMix;
}

Word unscatter(Word x, uint64_t salt)
{
    // Undoes scatter's three steps in reverse order.
    x *= inverseOf(kScatterMix);
    x ^= x >> kHalfWidth;  // its own inverse at half the width
    return x * inverseOf(scatterFactor(salt));
}

Word sparseZeroPoint(uint64_t salt)
{
    // The index of the point that gets id 0: salt 5 makes it point 5.
    return static_cast<Word>(salt % 8);
}

// Records of 32, 48 or 64 bytes, 16-byte aligned, from a base high in the
// address space.
Word recordStride(uint64_t salt)
{
    // Salt 5 gives 16 * (2 + 2) = 64 bytes.
    return static_cast<Word>(16 * (2 + salt % 3));
}

Word recordBase(uint64_t salt)
{
    if constexpr (sizeof(Word) == 8)
        return static_cast<Word>(0x00007F0000000000ull + ((salt & 0xFFFF) << 24));
    else
        return static_cast<Word>(0xB0000000u + ((salt & 0xFF) << 16));
}

}  // namespace

const char* idSchemeName(IdScheme scheme)
{
    switch (scheme) {
    case IdScheme::FromOne: return "from-one";
    case IdScheme::FromZero: return "from-zero";
    case IdScheme::AddressLike: return "address";
    case IdScheme::Sparse: return "sparse";
    }
    return "?";
}

std::optional<IdScheme> idSchemeNamed(const std::string& name)
{
    for (IdScheme scheme : kIdSchemes) {
        if (name == idSchemeName(scheme))
            return scheme;
    }
    return std::nullopt;
}

PointNumbering defaultNumbering()
{
    PointNumbering numbering;
    const char* name = std::getenv("SIMHOST_POINT_IDS");
    if (name == nullptr || *name == '\0')
        return numbering;
    std::optional<IdScheme> scheme = idSchemeNamed(name);
    // The Mesh constructor calls this, so a misspelled name throws as soon as a mesh is made.
    if (!scheme)
        throw std::invalid_argument(std::string("SIMHOST_POINT_IDS names no numbering: ") + name);
    numbering.scheme = *scheme;
    numbering.salt = 5;
    return numbering;
}

const PolygonList::Arrays& PolygonList::arrays() const
{
    // Its starts array holds the single 0, so size() comes out as 0 for a list without arrays.
    static const Arrays kNone;
    return arrays_ ? *arrays_ : kNone;
}

PolygonList::Arrays& PolygonList::ownArrays()
{
    if (!arrays_)
        arrays_ = std::make_shared<Arrays>();
    else if (arrays_.use_count() != 1)
        arrays_ = std::make_shared<Arrays>(*arrays_);
    return *arrays_;
}

MeshPolygon PolygonList::operator[](size_t polygon) const
{
    const Arrays& a = arrays();
    // With starts {0, 3, 7}, polygon 1 begins at corner 3 and has 7 - 3 = 4 vertices. The index
    // must be below size(), as nothing checks it here.
    const size_t begin = a.starts[polygon];
    return MeshPolygon{layerOf(polygon),
                       std::span<const int32_t>(a.corners.data() + begin, a.starts[polygon + 1] - begin)};
}

int32_t PolygonList::layerOf(size_t polygon) const
{
    // A file has a run per object: a handful, so the search is short.
    const std::vector<LayerRun>& runs = arrays().runs;
    // Finds the first run that starts after the polygon; the one before it holds the polygon. With
    // runs starting at 0 and 5, polygon 4 falls in the first and polygon 5 in the second. Stepping
    // back is valid because the first run starts at 0, which add and adopt ensure.
    auto after = std::upper_bound(runs.begin(), runs.end(), polygon,
                                  [](size_t p, const LayerRun& run) { return p < run.first; });
    return (after - 1)->layer;
}

void PolygonList::add(int32_t layer, std::span<const int32_t> vertices)
{
    Arrays& a = ownArrays();
    // A run is opened only when the layer changes. Before the push below, starts.size() - 1 is the
    // new polygon's index.
    if (a.runs.empty() || a.runs.back().layer != layer)
        a.runs.push_back(LayerRun{a.starts.size() - 1, layer});
    a.corners.insert(a.corners.end(), vertices.begin(), vertices.end());
    a.starts.push_back(a.corners.size());
}

void PolygonList::adopt(std::vector<size_t> starts, std::vector<int32_t> corners, std::vector<LayerRun> runs)
{
    // Checks the ends only: offsets run from 0 to the corner count, and runs exist exactly when
    // polygons do, the first at 0. The caller must supply starts that do not decrease and runs in
    // ascending order.
    if (starts.empty() || starts.front() != 0 || starts.back() != corners.size() ||
        (runs.empty() != (starts.size() == 1)) || (!runs.empty() && runs.front().first != 0))
        throw std::invalid_argument("polygon arrays that do not fit together");
    // Fresh arrays replace the old ones, so lists that share the old ones keep their polygons.
    auto adopted = std::make_shared<Arrays>();
    adopted->starts = std::move(starts);
    adopted->corners = std::move(corners);
    adopted->runs = std::move(runs);
    arrays_ = std::move(adopted);
}

void Mesh::setNumbering(PointNumbering numbering)
{
    numbering_ = numbering;
    polygonIds_.clear();
}

const HostPointId* Mesh::polygonIds(size_t polygon) const
{
    const std::vector<int32_t>& corners = polygons_.corners();
    // A size mismatch is the sign of a stale cache. A change that keeps the corner count would go
    // unnoticed, so whatever changes the polygons or the numbering must clear polygonIds_.
    if (polygonIds_.size() != corners.size()) {
        polygonIds_.resize(corners.size());
        for (size_t c = 0; c < corners.size(); ++c)
            polygonIds_[c] = idOf(corners[c]);
    }
    return polygonIds_.data() + polygons_.starts()[polygon];
}

HostPointId Mesh::idOf(int32_t point) const
{
    const Word index = static_cast<Word>(static_cast<uint32_t>(point));
    const uint64_t salt = numbering_.salt;
    Word id = 0;
    switch (numbering_.scheme) {
    case IdScheme::FromOne: id = index + 1; break;
    case IdScheme::FromZero: id = index; break;
    // On 64 bits with salt 5, point 2 gets 0x7F0005000000 + 2 * 64 = 0x7F0005000080.
    case IdScheme::AddressLike: id = recordBase(salt) + index * recordStride(salt); break;
    // An index below the zero point wraps around as unsigned; indexOf's addition wraps it back.
    case IdScheme::Sparse: id = scatter(index - sparseZeroPoint(salt), salt); break;
    }
    return reinterpret_cast<HostPointId>(id);
}

int32_t Mesh::indexOf(HostPointId id) const
{
    const Word value = reinterpret_cast<Word>(id);
    const uint64_t salt = numbering_.salt;
    Word index = 0;
    switch (numbering_.scheme) {
    case IdScheme::FromOne:
        if (value == 0)
            return -1;
        index = value - 1;
        break;
    case IdScheme::FromZero:
        index = value;
        break;
    case IdScheme::AddressLike:
        // The comparison comes first because the subtraction would wrap for a smaller value. The
        // remainder rejects addresses between two records.
        if (value < recordBase(salt) || (value - recordBase(salt)) % recordStride(salt) != 0)
            return -1;
        index = (value - recordBase(salt)) / recordStride(salt);
        break;
    case IdScheme::Sparse:
        index = unscatter(value, salt) + sparseZeroPoint(salt);
        break;
    }
    // Every sparse value unscatters to some index, so this range check is what rejects ids that
    // belong to no point.
    if (index >= points_.size())
        return -1;
    return static_cast<int32_t>(index);
}

int32_t Mesh::addPoint(int32_t layer, Vec3d position, bool selected)
{
    // Ids depend on the index alone, so appending a point leaves the cached polygon ids valid.
    points_.push_back(MeshPoint{position, layer, selected});
    return static_cast<int32_t>(points_.size() - 1);
}

int32_t Mesh::addPolygon(int32_t layer, std::span<const int32_t> vertices)
{
    // All vertices are checked before anything is added, so a throw leaves the mesh as it was.
    for (int32_t v : vertices) {
        if (v < 0 || static_cast<size_t>(v) >= points_.size())
            throw std::out_of_range("polygon vertex is not a point of the mesh");
    }
    polygons_.add(layer, vertices);
    polygonIds_.clear();
    return static_cast<int32_t>(polygons_.size() - 1);
}

void Mesh::adoptPolygons(PolygonList polygons)
{
    for (int32_t v : polygons.corners()) {
        if (v < 0 || static_cast<size_t>(v) >= points_.size())
            throw std::out_of_range("polygon vertex is not a point of the mesh");
    }
    adoptPolygons(std::move(polygons), VerticesChecked{});
}

void Mesh::adoptPolygons(PolygonList polygons, VerticesChecked)
{
    // Nothing is checked here: a bad index would pass through polygonIds as an id.
    polygons_ = std::move(polygons);
    polygonIds_.clear();
}

void Mesh::select(int32_t point, bool selected)
{
    // A negative index converts to a huge size_t, so at() throws for it too.
    points_.at(static_cast<size_t>(point)).selected = selected;
}

void Mesh::clearSelection()
{
    for (MeshPoint& p : points_)
        p.selected = false;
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
        // An unknown group has no members, so its counts are 0.
        return false;
    }
}

int32_t Mesh::pointCount(int32_t group, int32_t mode) const
{
    int32_t count = 0;
    for (const MeshPoint& p : points_) {
        // Any mode other than kModeSelected counts the group's points whether selected or not.
        if (inGroup(p.layer, group) && (mode != kModeSelected || p.selected))
            ++count;
    }
    return count;
}

int32_t Mesh::polygonCount(int32_t group) const
{
    size_t count = 0;
    const auto& runs = polygons_.layerRuns();
    for (size_t r = 0; r < runs.size(); ++r) {
        if (inGroup(runs[r].layer, group))
            count += polygons_.runEnd(r) - runs[r].first;
    }
    return static_cast<int32_t>(count);
}

}  // namespace simhost
