/*
 * Plays one random session of host events against a loaded module and compares what the module
 * does with a model of the tool. run() builds the mesh, loads, chooses a fault and activates;
 * step() then picks the events. An event goes to host_ first, the answer is compared, model_ takes
 * the same event, and afterEvent() checks the action, build, messages, handles and heap that
 * followed. host_.calls() collects the module's calls and is cleared between events, or a build
 * would be judged by older moves. The first mismatch throws CheckFailed, which run() turns into a
 * failed outcome.
 */
#include "simhost/validate/session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "host/edit_op.h"
#include "host/tool_record.h"
#include "simhost/host.h"
#include "simhost/validate/tool_model.h"

namespace simhost::validate {

namespace {

constexpr int32_t kCtrl = 1;
constexpr int32_t kRight = 8;
// Second half of an expected message. checkBuild pairs it with the model's text and afterEvent
// compares the pairs with ==, so the leading space counts.
constexpr const char* kSecondLine = " >> Please cancel plug-in";

// Order matters: chooseFault casts a number from 1 to Count - 1, here 1 to 11, so None must stay
// first and Count last. A fault added before Count is drawn at once and needs its own case in
// faultName and in chooseFault, whose default case arranges nothing.
enum class Fault {
    None,
    ScanPrimaryFirst,   // group 0 scan fails at the first build
    ScanPrimaryLater,   // group 0 scan fails from a later build on
    ScanForeground,     // group 1 scan fails
    ScanBackground,     // group 2 point scan fails
    ScanPolygons,       // group 2 polygon scan fails
    RefuseMove,         // relocatePoint refuses the k-th move of a build
    Heap,               // the heap refuses the k-th request
    NoMessages,         // no message service, with a failure that shows a message
    ShortCount,         // a count below what its scan visits
    NullLookUp,         // lookUpPoint answers null
    ForeignVertices,    // background polygons with vertices outside the background
    Count
};

const char* faultName(Fault f)
{
    switch (f) {
    case Fault::None: return "none";
    case Fault::ScanPrimaryFirst: return "primary scan fails at the first build";
    case Fault::ScanPrimaryLater: return "primary scan fails at a later build";
    case Fault::ScanForeground: return "foreground scan fails";
    case Fault::ScanBackground: return "background point scan fails";
    case Fault::ScanPolygons: return "polygon scan fails";
    case Fault::RefuseMove: return "host refuses a move";
    case Fault::Heap: return "heap refuses a request";
    case Fault::NoMessages: return "no message service";
    case Fault::ShortCount: return "count shorter than its scan";
    case Fault::NullLookUp: return "null point look-up";
    case Fault::ForeignVertices: return "polygon vertices outside the background";
    case Fault::Count: break;
    }
    return "?";
}

// Thrown by failCheck and caught in run. It does not derive from std::exception, so run needs a
// separate handler for it.
struct CheckFailed {
    std::string what;
};

double norm(Vec3d v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool finite(Vec3d v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Within a tight tolerance relative to the magnitudes involved; equal
// infinities (a percentage of a distance near the largest double) agree.
bool near(double a, double b, double scale)
{
    // The 1.0 keeps a floor of 1e-9 for values around zero; with scale 99 the tolerance is 1e-7.
    // The test for equality is needed because the difference of two equal infinities is NaN, which
    // fails the comparison. A NaN on either side never agrees.
    return a == b || std::fabs(a - b) <= 1e-9 * (1.0 + scale);
}

bool near(Vec3d a, Vec3d b, double scale)
{
    return near(a.x, b.x, scale) && near(a.y, b.y, scale) && near(a.z, b.z, scale);
}

std::string text(Vec3d v)
{
    std::ostringstream s;
    // Seventeen significant digits tell any two doubles apart, so a logged position can be
    // compared exactly.
    s.precision(17);
    s << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return s.str();
}

class Session {
public:
    Session(const std::string& path, uint64_t seed, const SessionConfig& config, std::ostream* log)
        : path_(path), rng_(seed), config_(config), log_(log)
    {
    }

    SessionOutcome run();

private:
    // --- Randomness --------------------------------------------------------------
    int32_t uniform(int32_t low, int32_t high)  // inclusive
    {
        return std::uniform_int_distribution<int32_t>(low, high)(rng_);
    }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng_); }
    bool chance(double p) { return real(0.0, 1.0) < p; }
    Vec3d randomPosition();
    Vec3d randomDelta();
    double randomTypedValue();

    // --- Setting up ----------------------------------------------------------------
    void buildMesh();
    void chooseFault();
    void load();

    // --- Host events, each checked --------------------------------------------------
    void activate();
    void release();
    void reload();
    void press(int32_t flags);
    void dragOffered(int32_t handle, int32_t flags, Vec3d delta);
    void dragOutOfRange();
    void pick();
    void dragAlongLine();
    void typeValue();
    void toolEvent();
    void changeSelection();
    void step();

    // --- Checks ------------------------------------------------------------------------
    void note(const std::string& what);
    [[noreturn]] void failCheck(const std::string& what);
    void expect(bool ok, const std::string& what)
    {
        if (!ok)
            failCheck(what);
    }
    void afterEvent();
    void checkBuild(const ExpectedBuild& e);
    void checkPanelAfterMove();
    void checkHandles();
    void checkHeap();
    void checkInert();
    const void* get(int32_t id);

    std::string      path_;
    // Source of the random choices in this class, seeded once. An added, removed or moved draw
    // shifts the ones after it, so a seed noted earlier then plays a different session.
    std::mt19937_64  rng_;
    SessionConfig    config_;
    std::ostream*    log_;
    Host             host_;
    ToolModel        model_;
    HeapModel        heapModel_;
    SessionOutcome   outcome_;
    Fault            fault_ = Fault::None;
    // Whether the loaded module offers a heap probe. Without one checkHeap returns at once and the
    // model builds without a heap model.
    bool             probe_ = false;
    // Stays set across a release and the next activation; load is what clears it. The toggle check
    // in activate therefore also runs when the panel was opened earlier.
    bool             panelOpen_ = false;
    // Limits the automatic call in afterEvent to one per activation and keeps checkInert and
    // afterEvent from calling each other without end.
    bool             inertChecked_ = false;
    // Size of the whole scene: 1e-3, 1 or 1e4. Positions, travels and most typed values are
    // multiplied by it, so they stay in proportion.
    double           scale_ = 1.0;
    int32_t          activations_ = 0;
    int32_t          heapFaultActivation_ = 0;  // 1-based; 0: none
    int32_t          heapRefuseAt_ = 0;
    std::vector<ShownMessage> expectedMessages_;
    std::string      lastEvent_ = "start";
};

// --- Randomness ---------------------------------------------------------------------

Vec3d Session::randomPosition()
{
    // Half the time whole multiples of scale_, nine values an axis, which makes equal coordinates
    // likely. The braces evaluate their parts from left to right, so x, y and z take their draws
    // in a fixed order.
    if (chance(0.5))
        return Vec3d{uniform(-4, 4) * scale_, uniform(-4, 4) * scale_, uniform(-4, 4) * scale_};
    return Vec3d{real(-10, 10) * scale_, real(-10, 10) * scale_, real(-10, 10) * scale_};
}

Vec3d Session::randomDelta()
{
    // One travel in five has a reach a hundred times longer, 500 * scale_ against 5 * scale_, far
    // outside the 10 * scale_ that randomPosition keeps to.
    double reach = scale_ * (chance(0.8) ? 5.0 : 500.0);
    return Vec3d{real(-reach, reach), real(-reach, reach), chance(0.3) ? 0.0 : real(-reach, reach)};
}

double Session::randomTypedValue()
{
    // Twenty equal cases: NaN, an infinity, 1e308 of either sign and zero take one each, 5 in 100;
    // the other sixteen give a value within 20 * scale_.
    int32_t r = uniform(0, 19);
    if (r == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (r == 1)
        return chance(0.5) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    if (r == 2)
        return chance(0.5) ? 1e308 : -1e308;  // finite, yet the distance may not be
    if (r == 3)
        return 0.0;
    return real(-20, 20) * scale_;
}

// --- Setting up -----------------------------------------------------------------------

void Session::buildMesh()
{
    Mesh& mesh = host_.mesh();
    int r = uniform(0, 9);
    // Set before the first randomPosition call, which multiplies by it. One mesh in ten is tiny
    // and one in ten is huge.
    scale_ = r == 0 ? 1e-3 : r == 1 ? 1e4 : 1.0;

    const int32_t primary = uniform(1, 4);
    mesh.setPrimary(primary);
    std::set<int32_t> foreground{primary};
    // Layer numbers come from separate ranges: primary 1 to 4, the other foreground layer 11 to
    // 14, background 20 and 21, and 30 for what chooseFault adds. The roles therefore cannot
    // collide.
    const int32_t otherForeground = 10 + primary;
    int32_t otherCount = 0;
    if (chance(0.25)) {
        // A second foreground layer, with a host whose layer list names only
        // the edited one.
        foreground.insert(otherForeground);
        host_.layerListText = std::to_string(primary);
        otherCount = uniform(1, 4);
    }
    mesh.setForeground(foreground);
    std::set<int32_t> background;
    int32_t backgroundLayers = uniform(0, 2);
    for (int32_t i = 0; i < backgroundLayers; ++i)
        background.insert(20 + i);
    mesh.setBackground(background);

    int32_t primaryCount = 0;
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
    std::shuffle(layers.begin(), layers.end(), rng_);
    bool select = chance(0.65);
    for (int32_t layer : layers) {
        Vec3d position = randomPosition();
        if (!mesh.points().empty() && chance(0.15))
            position = mesh.points()[static_cast<size_t>(uniform(0, static_cast<int32_t>(mesh.points().size()) - 1))]
                           .position;  // coinciding points
        mesh.addPoint(layer, position, select && chance(0.5));
    }

    // Background polygons sharing vertices with each other and with the
    // background points.
    std::vector<int32_t> backgroundPoints;
    // Runs after all points are added, since it stores indices into mesh.points(). The shuffle has
    // mixed the layers, so the background points do not form one block.
    for (int32_t i = 0; i < static_cast<int32_t>(mesh.points().size()); ++i) {
        if (background.count(mesh.points()[static_cast<size_t>(i)].layer) != 0)
            backgroundPoints.push_back(i);
    }
    if (!backgroundPoints.empty() && chance(0.6)) {
        int32_t polygons = uniform(1, 4);
        for (int32_t p = 0; p < polygons; ++p) {
            std::vector<int32_t> vertices;
            int32_t n = uniform(1, 4);
            // Vertices are drawn with replacement, so a polygon may name the same point twice.
            // They may also come from two background layers; the polygon then takes the layer of
            // its first vertex.
            for (int32_t v = 0; v < n; ++v)
                vertices.push_back(backgroundPoints[static_cast<size_t>(
                    uniform(0, static_cast<int32_t>(backgroundPoints.size()) - 1))]);
            int32_t layer = mesh.points()[static_cast<size_t>(vertices.front())].layer;
            mesh.addPolygon(layer, vertices);
        }
    }
}

void Session::chooseFault()
{
    Mesh& mesh = host_.mesh();
    HostFaults& faults = host_.faults();
    // 45 in 100 sessions run without a fault; the remaining 55 are shared by eleven faults, 5 in
    // 100 each. The mesh has to be built before this method runs, as the code below selects,
    // counts and adds points in it.
    if (chance(0.45))
        return;
    fault_ = static_cast<Fault>(uniform(1, static_cast<int32_t>(Fault::Count) - 1));
    Fault effective = fault_;
    if (fault_ == Fault::NoMessages) {
        host_.withholdMessages = true;
        // Pair it with a failure that shows a message.
        const Fault paired[] = {Fault::ScanPrimaryFirst, Fault::ScanPrimaryLater, Fault::RefuseMove,
                                Fault::ShortCount, Fault::ScanPolygons};
        // fault_ keeps NoMessages for the outcome's name while effective steers the switch below,
        // so the session gets both: no message service and a second fault.
        effective = paired[uniform(0, 4)];
    }

    auto primaryPoints = [&] {
        std::vector<int32_t> result;
        for (int32_t i = 0; i < static_cast<int32_t>(mesh.points().size()); ++i) {
            if (mesh.points()[static_cast<size_t>(i)].layer == mesh.primary())
                result.push_back(i);
        }
        return result;
    };
    // Adds layer 30 to the background set and gives it one to four points, so the result is never
    // empty and callers may index it. The set is copied and put back whole, which keeps the layers
    // it had.
    auto ensureBackground = [&] {
        int32_t layer = 30;
        std::set<int32_t> background = mesh.background();
        background.insert(layer);
        mesh.setBackground(background);
        std::vector<int32_t> added;
        for (int32_t i = uniform(1, 4); i > 0; --i)
            added.push_back(mesh.addPoint(layer, randomPosition()));
        return added;
    };
    auto addForeignPolygons = [&] {
        std::vector<int32_t> foreground;
        for (int32_t i = 0; i < static_cast<int32_t>(mesh.points().size()); ++i) {
            if (mesh.foreground().count(mesh.points()[static_cast<size_t>(i)].layer) != 0)
                foreground.push_back(i);
        }
        std::vector<int32_t> background = ensureBackground();
        for (int32_t p = uniform(1, 3); p > 0; --p) {
            // The first vertex is a background point, and one to four foreground points follow.
            // Without foreground points the loop does not run, and the polygon has that single
            // vertex.
            std::vector<int32_t> vertices{background[static_cast<size_t>(uniform(0, static_cast<int32_t>(background.size()) - 1))]};
            for (int32_t v = uniform(1, 4); v > 0 && !foreground.empty(); --v)
                vertices.push_back(foreground[static_cast<size_t>(uniform(0, static_cast<int32_t>(foreground.size()) - 1))]);
            mesh.addPolygon(30, vertices);
        }
    };

    switch (effective) {
    case Fault::ScanPrimaryFirst:
        faults.failPointScanGroup = kGroupPrimary;
        break;
    case Fault::ScanPrimaryLater:
        faults.failPointScanGroup = kGroupPrimary;
        faults.fromBuild = uniform(2, 10);
        break;
    case Fault::ScanForeground: {
        std::vector<int32_t> primary = primaryPoints();
        // An empty layer has to be skipped: uniform(0, -1) would have its bounds the wrong way
        // round, which the distribution does not allow.
        if (!primary.empty())
            mesh.select(primary[static_cast<size_t>(uniform(0, static_cast<int32_t>(primary.size()) - 1))]);
        faults.failPointScanGroup = kGroupForeground;
        faults.fromBuild = uniform(1, 2);
        break;
    }
    case Fault::ScanBackground:
        ensureBackground();
        faults.failPointScanGroup = kGroupBackground;
        faults.fromBuild = uniform(1, 2);
        break;
    case Fault::ScanPolygons: {
        std::vector<int32_t> background = ensureBackground();
        mesh.addPolygon(30, background);
        faults.failPolygonScan = true;
        faults.fromBuild = uniform(1, 2);
        break;
    }
    case Fault::RefuseMove:
        // Moves are counted from 1, and the range ends one past the primary points: with 5 points
        // it is 1 to 6, where 6 is a refusal that five moves do not reach.
        faults.refuseMoveAt = uniform(1, static_cast<int32_t>(primaryPoints().size()) + 1);
        faults.fromBuild = uniform(1, 12);
        break;
    case Fault::Heap:
        // Nothing is refused yet: activate hands the request number to the probe when its count
        // reaches the chosen activation.
        heapFaultActivation_ = uniform(1, 2);
        heapRefuseAt_ = uniform(1, 5);
        break;
    case Fault::ShortCount: {
        if (chance(0.3)) {
            std::vector<int32_t> background = ensureBackground();
            mesh.addPolygon(30, background);
        }
        int32_t which = uniform(0, 4);
        if (which == 4) {
            int32_t polygons = static_cast<int32_t>(mesh.polygons().size());
            faults.polygonCountOverride[kGroupBackground] = uniform(-2, std::max(0, polygons - 1));
        } else {
            const std::pair<int32_t, int32_t> keys[] = {{kGroupPrimary, kModeAll},
                                                       {kGroupPrimary, kModeSelected},
                                                       {kGroupForeground, kModeAll},
                                                       {kGroupBackground, kModeAll}};
            auto key = keys[which];
            // Counts the points of this group and mode to bound the override: 6 points give -2 to
            // 5, while none give -2 to 0.
            int32_t real = 0;
            for (const MeshPoint& p : mesh.points()) {
                if (mesh.inGroup(p.layer, key.first) && (key.second != kModeSelected || p.selected))
                    ++real;
            }
            faults.pointCountOverride[key] = uniform(-2, std::max(0, real - 1));
        }
        faults.fromBuild = uniform(1, 2);
        break;
    }
    case Fault::NullLookUp:
        addForeignPolygons();
        faults.lookUpNull = true;
        faults.fromBuild = uniform(1, 2);
        break;
    case Fault::ForeignVertices:
        addForeignPolygons();
        break;
    default:
        break;
    }
}

void Session::load()
{
    std::string error;
    expect(host_.load(path_, &error), "the module \"" + path_ + "\" did not load: " + error);
    model_.moduleLoaded();
    // The heap model, the probe flag and the panel flag belong to one load of the module, so they
    // are set anew here. activations_ and expectedMessages_ carry on through the session.
    heapModel_ = HeapModel{};
    probe_ = host_.module().heapProbe() != nullptr;
    panelOpen_ = false;
}

// --- Host events ---------------------------------------------------------------------------

void Session::note(const std::string& what)
{
    // failCheck adds this text to its message, so event methods call note before they check the
    // answer; otherwise a failure would name the event before.
    lastEvent_ = what;
    if (log_ != nullptr)
        *log_ << "  " << what << "\n";
}

void Session::failCheck(const std::string& what)
{
    // Leaves the whole session, back to run. Code after a failed expect does not run, and callers
    // count on that when they read an optional or a pointer they have just checked.
    throw CheckFailed{what + " (after: " + lastEvent_ + ")"};
}

void Session::activate()
{
    ++activations_;
    if (probe_) {
        HeapProbe* probe = host_.module().heapProbe();
        int32_t refuseAt = activations_ == heapFaultActivation_ ? heapRefuseAt_ : 0;
        // Probe and model restart their counts together, before the host activates the tool, so
        // request number k means the same on both sides.
        probe->requests = 0;
        probe->refuseAt = refuseAt;
        heapModel_.requests = 0;
        heapModel_.refuseAt = refuseAt;
    }
    inertChecked_ = false;
    int32_t result = host_.activate();
    note("activate -> " + std::to_string(result));
    expect(result == kActivateOk && host_.active(), "activation did not install the tool");
    model_.activated();
    // Drops the calls made by the activation itself, so the first build is judged by its own.
    host_.calls().clear();
    if (chance(0.75)) {
        void* panel = host_.openPanel();
        note("open panel");
        expect(panel != nullptr, "openPanel gave no panel");
        panelOpen_ = true;
    }
    if (panelOpen_) {
        const void* onLine = get(0x800A);
        expect(onLine != nullptr, "the on-line toggle reads null after activation");
        int32_t value = 0;
        std::memcpy(&value, onLine, sizeof value);
        expect(value == model_.placeOnLine, "the on-line toggle did not carry over: " + std::to_string(value));
    }
    // The loop is run explicitly here because afterEvent judges what it finds in lastLoop().
    host_.runLoop();
    afterEvent();
}

void Session::release()
{
    host_.release();
    note("release");
    model_.finishEdit();
    model_.released();
    heapModel_.releaseAll();
    // Has to run while the module is loaded, since checkHeap returns early once it is not; reload
    // therefore releases before it unloads.
    checkHeap();
    host_.calls().clear();
}

void Session::reload()
{
    release();
    host_.unload();
    note("unload");
    load();
    note("load");
}

void Session::press(int32_t flags)
{
    int32_t result = host_.press(flags);
    note("press flags " + std::to_string(flags) + " -> " + std::to_string(result));
    // The model hears of the press through this call alone, and it has to do so before afterEvent
    // asks it for the action that follows.
    expect(result == model_.buttonDown(flags), "buttonDown answered " + std::to_string(result));
    afterEvent();
}

void Session::dragOffered(int32_t handle, int32_t flags, Vec3d delta)
{
    std::optional<int32_t> result = host_.dragHandle(handle, flags, delta);
    note("drag handle " + std::to_string(handle) + " flags " + std::to_string(flags) + " travel " + text(delta));
    expect(result.has_value(), "the host did not offer handle " + std::to_string(handle));
    expect(*result == handle, "dragHandle answered " + std::to_string(*result));
    model_.dragHandle(handle, flags, delta);
    afterEvent();
}

void Session::dragOutOfRange()
{
    int32_t count = static_cast<int32_t>(host_.handles().size());
    int32_t handle = chance(0.5) ? count + uniform(0, 3) : -uniform(1, 3);
    if (chance(0.2))
        handle = chance(0.5) ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    Vec3d delta = randomDelta();
    int32_t flags = uniform(0, 1) * kCtrl + uniform(0, 1) * kRight;
    int32_t result = host_.dragHandleUnchecked(handle, flags, delta);
    note("unchecked drag of handle " + std::to_string(handle));
    expect(result == handle, "dragHandle answered " + std::to_string(result) + " for an out-of-range handle");
    // A handle the tool does not have changes nothing, whatever the host
    // offered; one it has counts as an ordinary drag.
    model_.dragHandle(handle, flags, delta);
    afterEvent();
}

void Session::pick()
{
    bool lineNeeded = model_.needLineStart || model_.needLineEnd;
    bool ctrl = lineNeeded ? chance(0.8) : chance(0.2);
    int32_t flags = (ctrl ? kCtrl : 0) | (chance(0.3) ? kRight : 0);
    if ((flags & (kCtrl | kRight)) == (kCtrl | kRight))
        flags = kCtrl;  // that press would apply and continue
    press(flags);
    int32_t count = static_cast<int32_t>(host_.handles().size());
    if (count == 0)
        return;
    int32_t handle = uniform(0, count - 1);
    // Now and then a line end on the line start's position: coinciding line points.
    if (ctrl && !model_.needLineStart && model_.needLineEnd && chance(0.25)) {
        // The line start's own handle is left out by its index. Positions are compared exactly,
        // which can succeed because buildMesh copies about 15 in 100 of them from earlier points;
        // a later match replaces an earlier one.
        Vec3d start = host_.handles().at(static_cast<size_t>(model_.lineStartIndex)).position;
        for (const Handle& h : host_.handles()) {
            if (h.index != model_.lineStartIndex && h.position == start)
                handle = h.index;
        }
    }
    dragOffered(handle, flags, Vec3d{});
}

void Session::dragAlongLine()
{
    int32_t flags = chance(0.5) ? kRight : 0;
    if (chance(0.15))
        flags |= kCtrl;
    if ((flags & (kCtrl | kRight)) == (kCtrl | kRight))
        flags = kCtrl;
    press(flags);
    int32_t count = static_cast<int32_t>(host_.handles().size());
    if (count == 0)
        return;
    int32_t handle = uniform(0, count - 1);
    Vec3d end = randomDelta();
    int32_t steps = uniform(1, 4);
    for (int32_t k = 1; k <= steps && !host_.handles().empty(); ++k) {
        double f = static_cast<double>(k) / steps;
        // If 5 handles have dropped to 2, handle 4 becomes min(4, 1) = 1. The loop condition keeps
        // the list non-empty, so the result is not negative.
        handle = std::min(handle, static_cast<int32_t>(host_.handles().size()) - 1);
        dragOffered(handle, flags, Vec3d{end.x * f, end.y * f, end.z * f});
    }
}

void Session::typeValue()
{
    if (!panelOpen_) {
        expect(host_.openPanel() != nullptr, "openPanel gave no panel");
        note("open panel");
        panelOpen_ = true;
    }
    // checkPanelAfterMove reads 0x8006 as Percent, 0x8007 as Distance_1 and 0x8008 as _2; 0x800A
    // is the on-line toggle, read as an integer in activate. The draw below covers indices 0 to 6,
    // so it has to grow with the list.
    const int32_t ids[] = {0x8003, 0x8004, 0x8005, 0x8006, 0x8007, 0x8008, 0x800A};
    int32_t id = ids[uniform(0, 6)];
    double value = id == 0x800A ? static_cast<double>(uniform(0, 3) == 0 ? uniform(-3, 3) : uniform(0, 1))
                                : randomTypedValue();
    char idText[16];
    std::snprintf(idText, sizeof idText, "0x%X", static_cast<unsigned>(id));
    std::optional<int32_t> answer = host_.type(idText, value);
    std::ostringstream what;
    what.precision(17);
    what << "type " << idText << " = " << value << " -> " << (answer ? std::to_string(*answer) : "none");
    note(what.str());
    expect(answer.has_value(), "the panel took no typed value for a control it describes");
    int32_t expected = model_.panelSet(id, value);
    expect(*answer == expected, "the setter answered " + std::to_string(*answer) + ", expected " +
                                    std::to_string(expected));
    afterEvent();
}

void Session::toolEvent()
{
    const int32_t codes[] = {0, 1, 2, 2, 3, -1, 7, std::numeric_limits<int32_t>::min()};
    int32_t code = codes[uniform(0, 7)];
    host_.toolEvent(code);
    note("tool event " + std::to_string(code));
    model_.toolEvent(code);
    afterEvent();
}

void Session::changeSelection()
{
    Mesh& mesh = host_.mesh();
    bool select = chance(0.6);
    for (int32_t i = 0; i < static_cast<int32_t>(mesh.points().size()); ++i)
        mesh.select(i, select && chance(0.5));
    note("selection changed");
}

void Session::step()
{
    if (!host_.active()) {
        activate();
        return;
    }
    int32_t r = uniform(0, 99);
    // Picking needs a tool that is waiting for a pick, has points and has not failed. Otherwise
    // these draws go to dragAlongLine, so no step is lost.
    if (model_.picking && model_.pointCount > 0 && model_.status != -1 && r < 45) {
        pick();
    } else if (r < 65) {
        dragAlongLine();
    } else if (r < 76) {
        typeValue();
    } else if (r < 82) {
        toolEvent();
    } else if (r < 86) {
        press(kCtrl | kRight);  // apply and continue
    } else if (r < 89) {
        dragOutOfRange();
    } else if (r < 93) {
        release();
        if (chance(0.3))
            changeSelection();
        activate();
    } else if (r < 95) {
        reload();
        if (chance(0.3))
            changeSelection();
        activate();
    } else if (r < 97) {
        const std::vector<WireCall>& drawing = host_.draw();
        note("redraw");
        if (model_.status == -1)
            expect(drawing.empty(), "the failed tool drew");
    } else {
        checkInert();
    }
}

// --- Checks ---------------------------------------------------------------------------------

const void* Session::get(int32_t id)
{
    HostPanel* panel = host_.panel().last();
    if (panel == nullptr || panel->getter == nullptr)
        failCheck("the panel has no getter");
    // Null is passed on, since callers differ: activate and checkPanelAfterMove fail on it, while
    // checkInert demands it from a failed tool.
    return panel->getter(host_.instance(), id);
}

void Session::afterEvent()
{
    ++outcome_.events;
    const LoopResult& loop = host_.lastLoop();
    int32_t action = model_.queryAction();
    expect(loop.action == action,
           "queryAction answered " + std::to_string(loop.action) + ", expected " + std::to_string(action));
    // 1 asks for a build, 2 ends the edit and 4 does both; for other answers neither happens. The
    // edit is finished before the model builds, so a 4 is compared with a build from the finished
    // state.
    if (action == 2 || action == 4)
        model_.finishEdit();
    bool build = action == 1 || action == 4;
    expect(loop.built == build, build ? "the host was not asked to build" : "the host was asked to build");
    if (build) {
        ExpectedBuild e = model_.build(host_.mesh(), host_.faults(), host_.buildCount(), probe_ ? &heapModel_ : nullptr);
        expect(loop.buildFailed == e.failed,
               std::string("the build ") + (loop.buildFailed ? "failed" : "succeeded") + " unexpectedly");
        checkBuild(e);
    }
    // expectedMessages_ grows over the whole session and is not cleared, so a missing, extra or
    // reordered message shows here.
    expect(host_.messages == expectedMessages_,
           "messages differ: " + std::to_string(host_.messages.size()) + " shown, " +
               std::to_string(expectedMessages_.size()) + " expected" +
               (host_.messages.empty() ? std::string() : ", last \"" + host_.messages.back().first + "\""));
    checkHandles();
    checkHeap();
    if (model_.status == -1 && !inertChecked_)
        checkInert();
    // Without this the next checkBuild would count the moves of this build again.
    host_.calls().clear();
}

void Session::checkBuild(const ExpectedBuild& e)
{
    ++outcome_.builds;
    if (e.failed) {
        ++outcome_.failedBuilds;
        expect(host_.lastLoop().buildText == "Failed", "a failed build returned \"" + host_.lastLoop().buildText + "\"");
    }
    if (!e.hostCalls) {
        expect(host_.calls().empty(), "the inert tool called the host during a build");
        return;
    }
    // Added here because afterEvent compares the messages right after this method. With the
    // message service withheld, no message is expected.
    if (e.message && !host_.withholdMessages)
        expectedMessages_.push_back(ShownMessage{*e.message, kSecondLine});

    std::vector<const OpCall*> moves;
    for (const OpCall& call : host_.calls()) {
        if (call.kind == OpKind::RelocatePoint)
            moves.push_back(&call);
    }
    // Equal sizes let the loop below index e.movePoints with the same i.
    expect(moves.size() == e.movePoints.size(), "the build made " + std::to_string(moves.size()) +
                                                    " moves, expected " + std::to_string(e.movePoints.size()));
    const Mesh& mesh = host_.mesh();
    for (size_t i = 0; i < moves.size(); ++i) {
        const OpCall& call = *moves[i];
        std::string which = "move " + std::to_string(i + 1) + " (point " + std::to_string(call.point) + ")";
        expect(call.point >= 0 && static_cast<size_t>(call.point) < mesh.points().size(), which + ": no such point");
        const MeshPoint& point = mesh.points()[static_cast<size_t>(call.point)];
        bool moving = point.layer == model_.layerNumber && (model_.selectFilter == -1 || point.selected);
        expect(moving && model_.isMovingPoint(call.point), which + ": not a moving point");
        expect(call.point == e.movePoints[i], which + ": expected point " + std::to_string(e.movePoints[i]));
        expect(finite(call.position), which + ": position not finite " + text(call.position));
        Vec3d expected = e.movePositions[i];
        // Shifts x alone. With the default 0.0 nothing changes; a bias beyond the tolerance makes
        // the comparison below fail on a correct move.
        expected.x += config_.moveBias;
        Vec3d p = point.position;
        // Adds up the magnitudes that go into the result, so rounding in large operands is allowed
        // for: a sum of 9999 gives a tolerance of 1e-5 a coordinate.
        double scale = norm(p) + norm(model_.startAtPick) + norm(model_.objectAtPick) + std::fabs(model_.distance) +
                       std::fabs(model_.distanceAtPick);
        expect(near(call.position, expected, scale),
               which + ": moved to " + text(call.position) + ", net effect " + text(expected));
        // refusedMove counts from 1: at 3, the third call must have a non-zero result and the
        // others zero.
        bool refused = e.refusedMove == static_cast<int32_t>(i + 1);
        expect((call.result != 0) == refused, which + ": host answer " + std::to_string(call.result));
    }
    if (e.moved) {
        ++outcome_.movingBuilds;
        if (panelOpen_)
            checkPanelAfterMove();
    }
}

void Session::checkPanelAfterMove()
{
    auto read = [&](int32_t id) {
        const void* value = get(id);
        if (value == nullptr)
            failCheck("control " + std::to_string(id) + " reads null after a move");
        double v = 0;
        std::memcpy(&v, value, sizeof v);
        return v;
    };
    double d1 = read(0x8007);
    double percent = read(0x8006);
    double remaining = read(0x8008);
    Vec3d s = model_.startAtPick;
    Vec3d e = model_.endAtPick;
    Vec3d d{e.x - s.x, e.y - s.y, e.z - s.z};
    double length = norm(d);
    expect(near(d1, model_.distance, std::fabs(d1)), "Distance_1 reads " + std::to_string(d1) + ", expected " +
                                                         std::to_string(model_.distance));
    // Percent is a plain ratio, not times 100. With a length of 10 and Distance_1 at 2.5, Percent
    // must read 0.25 and _2 must read 7.5. Both are held against the d1 just read rather than the
    // model's distance.
    expect(near(percent, d1 / length, std::fabs(percent)),
           "Percent reads " + std::to_string(percent) + ", Distance_1 / length is " + std::to_string(d1 / length));
    expect(near(remaining, length - d1, length + std::fabs(d1)),
           "_2 reads " + std::to_string(remaining) + ", length - Distance_1 is " + std::to_string(length - d1));
}

void Session::checkHandles()
{
    const std::vector<Handle>& handles = host_.handles();
    expect(static_cast<int32_t>(handles.size()) == model_.handleCount(),
           "handleCount answered " + std::to_string(handles.size()) + ", expected " +
               std::to_string(model_.handleCount()));
    if (model_.status == -1)
        return;
    for (const Handle& h : handles) {
        Vec3d expected = model_.positions[static_cast<size_t>(h.index)];
        expect(near(h.position, expected, norm(expected) + norm(h.position)),
               "handle " + std::to_string(h.index) + " stands at " + text(h.position) + ", expected " + text(expected));
    }
}

void Session::checkHeap()
{
    if (!probe_ || !host_.module().loaded())
        return;
    const HeapProbe* probe = host_.module().heapProbe();
    // Exact equality, so a block kept too long and one freed too early both show, at the event
    // where it happens.
    expect(probe->liveBlocks == heapModel_.liveBlocks, "the heap holds " + std::to_string(probe->liveBlocks) +
                                                           " blocks, expected " +
                                                           std::to_string(heapModel_.liveBlocks));
}

// The status protocol once a build has failed: nothing answers any more.
void Session::checkInert()
{
    if (model_.status != -1)
        return;
    // Set before the checks because typing into the panel below leads to afterEvent, which would
    // otherwise call this method again.
    inertChecked_ = true;
    note("inert checks");
    expect(host_.record().queryAction(host_.instance()) == 0, "the failed tool asks for an action");
    const std::vector<WireCall>& drawing = host_.draw();
    expect(drawing.empty(), "the failed tool drew");
    if (panelOpen_) {
        for (int32_t id = 0x8001; id <= 0x800A; ++id)
            expect(get(id) == nullptr, "the failed tool's getter answers for control " + std::to_string(id));
        std::optional<int32_t> answer = host_.type("0x8007", 1.0);
        expect(answer.has_value() && *answer == 0, "the failed tool's setter took a value");
        afterEvent();
    }
    // A host that builds anyway gets "Failed" and no call.
    host_.calls().clear();
    // Called outside the loop, as the tool asks for no build. The calls were cleared just before,
    // so whatever is found afterwards comes from this build.
    const char* result = host_.build();
    expect(result != nullptr && std::strcmp(result, "Failed") == 0, "a build of the failed tool did not fail");
    expect(host_.calls().empty(), "a build of the failed tool called the host");
    host_.calls().clear();
}

SessionOutcome Session::run()
{
    try {
        buildMesh();
        load();
        chooseFault();
        // Without the probe the outcome records the skip and the fault is named none. The heap
        // fields may stay set, because activate reads them only with a probe.
        if (fault_ == Fault::Heap && !probe_) {
            outcome_.heapFaultSkipped = true;
            fault_ = Fault::None;
        }
        outcome_.fault = faultName(fault_);
        if (log_ != nullptr)
            *log_ << "  mesh: " << host_.mesh().points().size() << " points, " << host_.mesh().polygons().size()
                  << " polygons; fault: " << outcome_.fault << "\n";
        activate();
        int32_t steps = uniform(6, 40);
        for (int32_t i = 0; i < steps; ++i)
            step();
        if (host_.active())
            release();
        host_.unload();
    } catch (const CheckFailed& failure) {
        outcome_.passed = false;
        outcome_.failure = failure.what;
    } catch (const std::exception& error) {
        outcome_.passed = false;
        // failCheck has already put the last event into its message; for other exceptions it is
        // added here.
        outcome_.failure = std::string("the host stopped: ") + error.what() + " (after: " + lastEvent_ + ")";
    }
    return outcome_;
}

}  // namespace

// The Session is new for each call, so host, models and random source start afresh. log may be
// null, in which case note writes nothing.
SessionOutcome runSession(const std::string& modulePath, uint64_t seed, const SessionConfig& config,
                          std::ostream* log)
{
    Session session(modulePath, seed, config, log);
    return session.run();
}

}  // namespace simhost::validate
