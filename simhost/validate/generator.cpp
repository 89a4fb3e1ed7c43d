/*
 * Builds a random host state from a single seeded engine, then disturbs it. buildMesh draws the
 * scale, layers, points, selection and polygons into the host's mesh; chooseFault then picks a
 * table row whose function changes that mesh, sets the host's fault switches or fills in the plan.
 * The order matters: the arrangers read the points buildMesh added, and positions, deltas and
 * ordinary typed values are multiplied by the scale_ it chose. Because draws are taken from one
 * engine in sequence, adding, dropping or reordering one changes what an existing seed produces
 * from there on.
 */
#include "simhost/validate/generator.h"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "host/edit_op.h"

namespace simhost::validate {

namespace {

// Must stay apart from the layers buildMesh uses: 1 to 4 for the primary, 11 to 14 for the other
// foreground layer, 20 and 21 for the background.
constexpr int32_t kAddedBackgroundLayer = 30;

// Needs a non-empty list: with no items the range would be 0 to -1, which the distribution does
// not allow. The result refers into the list, so the list must outlive it.
template <typename T>
const T& anyOf(Generator& g, const std::vector<T>& items)
{
    return items[static_cast<size_t>(g.uniform(0, static_cast<int32_t>(items.size()) - 1))];
}

// Returns indices into mesh.points(), in ascending order. The filter is a plain function pointer,
// so a lambda passed here cannot capture and gets the mesh as an argument instead.
std::vector<int32_t> pointsWhere(const Mesh& mesh, bool (*keep)(const Mesh&, const MeshPoint&))
{
    std::vector<int32_t> result;
    for (int32_t i = 0; i < static_cast<int32_t>(mesh.points().size()); ++i) {
        if (keep(mesh, mesh.points()[static_cast<size_t>(i)]))
            result.push_back(i);
    }
    return result;
}

std::vector<int32_t> primaryPoints(const Mesh& mesh)
{
    return pointsWhere(mesh, [](const Mesh& m, const MeshPoint& p) { return p.layer == m.primary(); });
}

// A further background layer with one to four points; returns them.
std::vector<int32_t> addBackground(Generator& g, Mesh& mesh)
{
    // Starts from the layers already there, so those from buildMesh remain background.
    std::set<int32_t> background = mesh.background();
    background.insert(kAddedBackgroundLayer);
    mesh.setBackground(background);
    std::vector<int32_t> added;
    // At least one point is added, so callers may pass the result to anyOf or use it as a
    // polygon's vertices without an emptiness check.
    for (int32_t i = g.uniform(1, 4); i > 0; --i)
        added.push_back(mesh.addPoint(kAddedBackgroundLayer, g.randomPosition()));
    return added;
}

// Background polygons whose vertices include foreground points.
void addForeignPolygons(Generator& g, Mesh& mesh)
{
    std::vector<int32_t> foreground = pointsWhere(
        mesh, [](const Mesh& m, const MeshPoint& p) { return m.foreground().count(p.layer) != 0; });
    std::vector<int32_t> background = addBackground(g, mesh);
    for (int32_t p = g.uniform(1, 3); p > 0; --p) {
        // The first vertex is a background one; the foreground picks follow it. In a mesh without
        // foreground points the inner loop does not run and the polygon keeps this single vertex.
        std::vector<int32_t> vertices{anyOf(g, background)};
        for (int32_t v = g.uniform(1, 4); v > 0 && !foreground.empty(); --v)
            vertices.push_back(anyOf(g, foreground));
        mesh.addPolygon(kAddedBackgroundLayer, vertices);
    }
}

// --- The fault kinds, each with what it arranges ------------------------------------

void scanPrimaryFirst(Generator&, Host& host, FaultPlan&)
{
    host.faults().failPointScanGroup = kGroupPrimary;
}

void scanPrimaryLater(Generator& g, Host& host, FaultPlan&)
{
    host.faults().failPointScanGroup = kGroupPrimary;
    host.faults().fromBuild = g.uniform(2, 10);
}

void scanForeground(Generator& g, Host& host, FaultPlan&)
{
    std::vector<int32_t> primary = primaryPoints(host.mesh());
    if (!primary.empty())
        host.mesh().select(anyOf(g, primary));  // the foreground scan runs only with a selection
    host.faults().failPointScanGroup = kGroupForeground;
    host.faults().fromBuild = g.uniform(1, 2);
}

void scanBackground(Generator& g, Host& host, FaultPlan&)
{
    addBackground(g, host.mesh());
    host.faults().failPointScanGroup = kGroupBackground;
    host.faults().fromBuild = g.uniform(1, 2);
}

void scanPolygons(Generator& g, Host& host, FaultPlan&)
{
    // The argument is evaluated before addPolygon runs, so the layer and its points exist by the
    // time the polygon names them.
    host.mesh().addPolygon(kAddedBackgroundLayer, addBackground(g, host.mesh()));
    host.faults().failPolygonScan = true;
    host.faults().fromBuild = g.uniform(1, 2);
}

void refuseMove(Generator& g, Host& host, FaultPlan&)
{
    // The upper bound is one more than the primary points: five points give 1 to 6. The extra one
    // also keeps the range valid for an empty primary layer, where the draw is 1.
    host.faults().refuseMoveAt = g.uniform(1, static_cast<int32_t>(primaryPoints(host.mesh()).size()) + 1);
    host.faults().fromBuild = g.uniform(1, 12);
}

// The one arranger that writes its settings to the plan; the others work through the host.
void refuseHeap(Generator& g, Host&, FaultPlan& plan)
{
    plan.heap = true;
    plan.heapActivation = g.uniform(1, 2);
    plan.heapRefuseAt = g.uniform(1, 5);
}

// One count of the host's answers made smaller than what its scan visits.
void shortCount(Generator& g, Host& host, FaultPlan&)
{
    Mesh& mesh = host.mesh();
    if (g.chance(0.3))
        mesh.addPolygon(kAddedBackgroundLayer, addBackground(g, mesh));
    // 0 to 3 index the point-count keys below, 4 stands for the polygon count.
    int32_t which = g.uniform(0, 4);
    if (which == 4) {
        int32_t polygons = mesh.polygonCount(kGroupBackground);
        // With three polygons the override lies between -2 and 2, with none between -2 and 0, so
        // negative counts are tried as well.
        host.faults().polygonCountOverride[kGroupBackground] = g.uniform(-2, std::max(0, polygons - 1));
    } else {
        const std::pair<int32_t, int32_t> keys[] = {
            {kGroupPrimary, kModeAll}, {kGroupPrimary, kModeSelected}, {kGroupForeground, kModeAll},
            {kGroupBackground, kModeAll}};
        auto key = keys[which];
        host.faults().pointCountOverride[key] = g.uniform(-2, std::max(0, mesh.pointCount(key.first, key.second) - 1));
    }
    host.faults().fromBuild = g.uniform(1, 2);
}

void nullLookUp(Generator& g, Host& host, FaultPlan&)
{
    addForeignPolygons(g, host.mesh());
    host.faults().lookUpNull = true;
    host.faults().fromBuild = g.uniform(1, 2);
}

// Sets no fault switch: the unusual polygons are the whole arrangement.
void foreignVertices(Generator& g, Host& host, FaultPlan&)
{
    addForeignPolygons(g, host.mesh());
}

struct FaultKind {
    const char* name;
    void (*arrange)(Generator&, Host&, FaultPlan&);
};

// Faults that show a message, to pair with a host that offers no message service.
constexpr FaultKind kShowingAMessage[] = {
    {"", scanPrimaryFirst}, {"", scanPrimaryLater}, {"", refuseMove}, {"", shortCount}, {"", scanPolygons}};

void noMessages(Generator& g, Host& host, FaultPlan& plan)
{
    host.withholdMessages = true;
    // Only arrange is used from this table. The plan keeps the name chooseFault gave it, so the
    // report shows the missing message service and not the fault paired with it.
    kShowingAMessage[g.uniform(0, std::size(kShowingAMessage) - 1)].arrange(g, host, plan);
}

// Rows are equally likely: 55% of sessions get a fault, and eleven rows share that at 5% each. A
// new row is picked up through std::size, but it changes which fault existing seeds draw.
constexpr FaultKind kFaultKinds[] = {
    {"primary scan fails at the first build", scanPrimaryFirst},
    {"primary scan fails at a later build", scanPrimaryLater},
    {"foreground scan fails", scanForeground},
    {"background point scan fails", scanBackground},
    {"polygon scan fails", scanPolygons},
    {"host refuses a move", refuseMove},
    {"heap refuses a request", refuseHeap},
    {"no message service", noMessages},
    {"count shorter than its scan", shortCount},
    {"null point look-up", nullLookUp},
    {"polygon vertices outside the background", foreignVertices},
};

}  // namespace

Vec3d Generator::randomPosition()
{
    // Nine grid values per axis make exact coincidences likely. Both returns draw inside braces,
    // which are evaluated left to right, so x, y and z take their draws in a fixed order.
    if (chance(0.5))
        return Vec3d{uniform(-4, 4) * scale_, uniform(-4, 4) * scale_, uniform(-4, 4) * scale_};
    return Vec3d{real(-10, 10) * scale_, real(-10, 10) * scale_, real(-10, 10) * scale_};
}

Vec3d Generator::randomDelta()
{
    // At scale 1 a delta reaches 5 per axis, or 500 in one case out of five, while positions stay
    // within 10. z is exactly 0 in about 30% of the draws.
    double reach = scale_ * (chance(0.8) ? 5.0 : 500.0);
    return Vec3d{real(-reach, reach), real(-reach, reach), chance(0.3) ? 0.0 : real(-reach, reach)};
}

double Generator::randomTypedValue()
{
    // Each special case has one chance in twenty; the remaining 80% are ordinary values within 20
    // times the scale.
    int32_t r = uniform(0, 19);
    if (r == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (r == 1)
        return chance(0.5) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    // Finite, yet the distance or the positions may overflow. Where sums are
    // evaluated in a wider precision (the x87 of the 32-bit builds), whether
    // one near the largest double overflows depends on how the compiler
    // orders it, in the tool and in the model alike, so there the value
    // stays well inside the range.
    if (r == 2)
        return (chance(0.5) ? 1.0 : -1.0) * (FLT_EVAL_METHOD == 0 ? 1e308 : 1e300);
    if (r == 3)
        return 0.0;
    return real(-20, 20) * scale_;
}

void Generator::buildMesh(Host& host)
{
    Mesh& mesh = host.mesh();
    mesh.setNumbering(PointNumbering{kIdSchemes[uniform(0, std::size(kIdSchemes) - 1)],
                                     static_cast<uint64_t>(uniform(0, 1 << 20))});
    int r = uniform(0, 9);
    // Has to be set before the first randomPosition below. One mesh in ten is tiny, one in ten is
    // huge.
    scale_ = r == 0 ? 1e-3 : r == 1 ? 1e4 : 1.0;

    const int32_t primary = uniform(1, 4);
    mesh.setPrimary(primary);
    std::set<int32_t> foreground{primary};
    // Primary 3 gives 13, so the two foreground layers cannot coincide.
    const int32_t otherForeground = 10 + primary;
    int32_t otherCount = 0;
    if (chance(0.25)) {
        // A second foreground layer, with a host whose layer list names only
        // the edited one.
        foreground.insert(otherForeground);
        host.layerListText = std::to_string(primary);
        otherCount = uniform(1, 4);
    }
    mesh.setForeground(foreground);
    std::set<int32_t> background;
    int32_t backgroundLayers = uniform(0, 2);
    for (int32_t i = 0; i < backgroundLayers; ++i)
        background.insert(20 + i);
    mesh.setBackground(background);

    int32_t primaryCount = 0;
    // Out of 100: 4 empty primary layers, 6 with one or two points, 12 with exactly three, 78 with
    // four to fourteen.
    r = uniform(0, 99);
    if (r < 4)
        primaryCount = 0;
    else if (r < 10)
        primaryCount = uniform(1, 2);
    else if (r < 22)
        primaryCount = 3;  // a tiny primary layer
    else
        primaryCount = uniform(4, 14);

    // Points of every layer, in a shuffled scan order.
    std::vector<int32_t> layers(static_cast<size_t>(primaryCount), primary);
    for (int32_t i = 0; i < otherCount; ++i)
        layers.push_back(otherForeground);
    for (int32_t layer : background) {
        int32_t n = uniform(0, 6);
        for (int32_t i = 0; i < n; ++i)
            layers.push_back(layer);
    }
    shuffle(layers.begin(), layers.end());
    // Decided once per mesh, then each point is selected with even odds whatever its layer. A mesh
    // meant to have a selection can therefore still end up with none.
    bool select = chance(0.65);
    for (int32_t layer : layers) {
        Vec3d position = randomPosition();
        // The first point has nothing to copy. Later ones may take the exact position of an
        // earlier point of any layer, which gives coincidences off the grid too.
        if (!mesh.points().empty() && chance(0.15))
            position = mesh.points()[static_cast<size_t>(uniform(0, static_cast<int32_t>(mesh.points().size()) - 1))]
                           .position;  // coinciding points
        mesh.addPoint(layer, position, select && chance(0.5));
    }

    // Background polygons sharing vertices with each other and with the
    // background points.
    std::vector<int32_t> backgroundPoints = pointsWhere(
        mesh, [](const Mesh& m, const MeshPoint& p) { return m.background().count(p.layer) != 0; });
    // The emptiness check guards anyOf below, since background layers may be absent or have no
    // points.
    if (!backgroundPoints.empty() && chance(0.6)) {
        int32_t polygons = uniform(1, 4);
        for (int32_t p = 0; p < polygons; ++p) {
            std::vector<int32_t> vertices;
            int32_t n = uniform(1, 4);
            // Vertices are drawn with replacement, so a polygon can name the same point twice.
            for (int32_t v = 0; v < n; ++v)
                vertices.push_back(anyOf(*this, backgroundPoints));
            // The first vertex decides the polygon's layer; the others may come from a different
            // background layer.
            int32_t layer = mesh.points()[static_cast<size_t>(vertices.front())].layer;
            mesh.addPolygon(layer, vertices);
        }
    }
}

FaultPlan Generator::chooseFault(Host& host)
{
    FaultPlan plan;
    // The plan returned here keeps its defaults: the name "none" and no heap refusal.
    if (chance(0.45))
        return plan;
    const FaultKind& kind = kFaultKinds[uniform(0, std::size(kFaultKinds) - 1)];
    plan.name = kind.name;
    kind.arrange(*this, host, plan);
    return plan;
}

}  // namespace simhost::validate
