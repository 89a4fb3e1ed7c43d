#include "simhost/host.h"
#include "simhost/host_fp_state.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace simhost {

namespace {

Host* g_current = nullptr;

// The host's own values in the 13 handler slots: distinct functions, so
// distinct addresses, so that a test can tell which slots the tool overwrote.
template <int N>
void hostSlot()
{
}
// Activation copies this array over the handler table byte for byte, so its order is the table's
// slot order and the two sizes must agree.
constexpr HostSlotFn kHostSlots[13] = {
    hostSlot<0>, hostSlot<1>, hostSlot<2>, hostSlot<3>, hostSlot<4>,  hostSlot<5>, hostSlot<6>,
    hostSlot<7>, hostSlot<8>, hostSlot<9>, hostSlot<10>, hostSlot<11>, hostSlot<12>,
};
static_assert(sizeof(HostHandlerTable) == sizeof(kHostSlots));

}  // namespace

Host::Host() : panel_(createPanel, describePanelData, applyPanelHints)
{
    // Throwing here leaves the first host registered: the destructor does not run for an object
    // whose constructor threw, so the pointer is not cleared.
    if (g_current != nullptr)
        throw std::logic_error("only one simulated host can run at a time");
    g_current = this;
    messageRecord_.showError = showError;
    stateQueryRecord_.listLayers = listLayers;
}

Host::~Host()
{
    // Unloading comes before the pointer is cleared, because releasing the tool runs module code
    // that may still call the services.
    unload();
    g_current = nullptr;
}

bool Host::load(const std::string& path, std::string* error)
{
    // The earlier module goes first, even if the new one then fails to load. The reason is written
    // only on failure.
    unload();
    std::string reason;
    bool ok = library_.load(path, &reason);
    if (!ok && error != nullptr)
        *error = reason;
    return ok;
}

void Host::unload()
{
    if (active_)
        release();
    library_.unload();
    record_ = HostToolRecord{};
    edit_.reset();
    closedEdit_.reset();
    ++positionChanges_;  // the mesh's own positions again
    setHandles(0);
    handlesMayHaveMoved_ = true;
}

HostSlotFn Host::hostSlotValue(int slot)
{
    return kHostSlots[slot];
}

void* Host::globalLookup(const char* name, int32_t /*use*/)
{
    Host* host = g_current;
    if (host == nullptr || name == nullptr)
        return nullptr;
    // The name is logged before it is matched, so withheld and unknown services appear in the log
    // too; a null name does not.
    host->lookups.emplace_back(name);
    if (std::strcmp(name, kPanelServiceName) == 0 && !host->withholdPanel)
        return const_cast<HostPanelService*>(host->panel_.record());
    if (std::strcmp(name, kMessageServiceName) == 0 && !host->withholdMessages)
        return &host->messageRecord_;
    if (std::strcmp(name, kStateQueryName) == 0 && !host->withholdStateQuery)
        return &host->stateQueryRecord_;
    return nullptr;
}

int32_t Host::showError(const char* first, const char* second)
{
    if (g_current != nullptr)
        g_current->messages.push_back({first != nullptr ? first : "", second != nullptr ? second : ""});
    return 0;
}

HostPanelId Host::createPanel(int32_t kind, const HostPanelControl* controls)
{
    return g_current != nullptr ? g_current->panel_.createPanel(kind, controls) : nullptr;
}

int32_t Host::describePanelData(HostPanelId panel, const HostPanelControl* description, PanelGetFn getter,
                                PanelSetFn setter)
{
    return g_current != nullptr ? g_current->panel_.describePanelData(panel, description, getter, setter) : 0;
}

int32_t Host::applyPanelHints(HostPanelId panel, int32_t controlId, const HostHintWord* hints)
{
    return g_current != nullptr ? g_current->panel_.applyPanelHints(panel, controlId, hints) : 0;
}

const char* Host::listLayers(int32_t /*group*/, const char* /*unused*/)
{
    Host* host = g_current;
    if (host == nullptr)
        return "";
    if (host->layerListText) {
        // The text is kept in a member so that the returned pointer outlives this call; the next
        // call overwrites it. Without an override, foreground layers 1 and 3 give "1 3".
        host->layerText_ = *host->layerListText;
    } else {
        host->layerText_.clear();
        for (int32_t layer : host->mesh_.foreground()) {
            if (!host->layerText_.empty())
                host->layerText_ += ' ';
            host->layerText_ += std::to_string(layer);
        }
    }
    return host->layerText_.c_str();
}

int32_t Host::activate(int32_t version)
{
    if (!library_.loaded())
        throw std::logic_error("activate without a loaded module");
    record_ = HostToolRecord{};
    // The table is refilled on each activation, so slots overwritten by an earlier tool do not
    // pass for ones this tool installed.
    std::memcpy(&table_, kHostSlots, sizeof table_);
    record_.handlers = &table_;
    if (edit_)
        closeEdit();  // dropped with its moves
    setHandles(0);
    handlesMayHaveMoved_ = true;
    // Build numbers restart here, which makes the fromBuild of the faults count within one
    // activation.
    buildCount_ = 0;
    int32_t result = callModule("activateTool", [&] { return library_.server()->activate(version, globalLookup, &record_); });
    // Both signs are needed: an OK answer without an instance leaves the tool inactive, and the
    // loop then calls nothing.
    active_ = result == kActivateOk && record_.instance != nullptr;
    return result;
}

void Host::release()
{
    if (!active_)
        return;
    // The edit ends while the instance still exists, so its moves reach the mesh and finishEdit is
    // called before releaseTool.
    if (edit_)
        endEdit();
    callModule("releaseTool", [&] { return table_.releaseTool(record_.instance); });
    active_ = false;
    setHandles(0);
    handlesMayHaveMoved_ = true;
}

const char* Host::build()
{
    if (!active_)
        throw std::logic_error("build without an active tool");
    if (!edit_)
        openEdit();
    ++buildCount_;
    handlesMayHaveMoved_ = true;
    const HostEditOp* op = edit_->beginBuild(buildCount_);
    const auto started = std::chrono::steady_clock::now();
    const char* text = callModule("buildEdit", [&] { return record_.buildEdit(record_.instance, op); });
    buildSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (text != nullptr) {
        // A failed build's edit is dropped: the mesh keeps its positions from
        // before the edit, whatever the build moved before it failed.
        buildTexts.emplace_back(text);
        edit_->discardMoves();
        closeEdit();
    }
    return text;
}

void Host::openEdit()
{
    std::vector<OpCall>* log = recordCalls ? &calls_ : nullptr;
    if (closedEdit_) {
        edit_ = std::move(closedEdit_);
        edit_->reopen(log);
    } else {
        edit_ = std::make_unique<EditSession>(mesh_, faults_, log, &positionChanges_);
    }
}

void Host::closeEdit()
{
    // Kept for the next edit: its arrays, a point each, are made once. Moves
    // not written into the mesh by now are dropped with the edit.
    edit_->discardMoves();
    closedEdit_ = std::move(edit_);
}

void Host::endEdit()
{
    // The moves are in the mesh before the tool hears that the edit is over. finishEdit is called
    // even when no edit is open, so a tool must be active here.
    if (edit_) {
        edit_->commit();
        closeEdit();
    }
    callModule("finishEdit", [&] { return record_.finishEdit(record_.instance); });
}

LoopResult Host::runLoop()
{
    LoopResult result;
    // An inactive tool gives a default result, which also replaces the last one, so lastLoop()
    // does not show an older pass.
    if (!active_)
        return lastLoop_ = result;
    // The action is asked once per pass; whatever the build changes in it is seen by the next
    // pass.
    result.action = callModule("queryAction", [&] { return record_.queryAction(record_.instance); });
    auto runBuild = [&] {
        const char* text = build();
        result.built = true;
        result.buildFailed = text != nullptr;
        result.buildText = text != nullptr ? text : "";
    };
    switch (result.action) {
    case kActionRebuild:
        runBuild();
        break;
    case kActionEvent2:
        // Ends the edit without building, so the next build starts from the committed positions.
        endEdit();
        break;
    case kActionApplyContinue:
        endEdit();
        runBuild();  // a new edit, starting from the applied positions
        break;
    default:
        break;
    }
    // Asked after the action is carried out, so a drawing shows the state the build left behind.
    if (callModule("redrawQuery", [&] { return table_.redrawQuery(record_.instance); }) != 0) {
        draw();
        result.drew = true;
    }
    offerHandles(false);
    return lastLoop_ = result;
}

const std::vector<WireCall>& Host::draw()
{
    // Clearing first makes the returned list hold this drawing alone. The reference is to the
    // recorder's own list, so the next drawing changes it.
    wire_.clear();
    callModule("drawOverlay", [&] { return table_.drawOverlay(record_.instance, wire_.access()); });
    ++drawCount_;
    return wire_.calls();
}

void Host::refreshHandles()
{
    offerHandles(true);
}

void Host::offerHandles(bool askPositions)
{
    if (!active_) {
        setHandles(0);
        return;
    }
    const int32_t count = callModule("handleCount", [&] { return table_.handleCount(record_.instance); });
    const size_t offered = count > 0 ? static_cast<size_t>(count) : 0;
    // A handle stands where the tool's gathered point stands, and the tool
    // changes its points and its failed state only in a build, an activation
    // or a release: with none of those since the last answers, and as many
    // handles as then, the positions are those answers.
    if (!askPositions && !handlesMayHaveMoved_ && offered == offered_)
        return;
    setHandles(offered);
    handlesMayHaveMoved_ = false;
    if (askPositions)
        askHandlePositions();
}

const std::vector<Handle>& Host::handles() const
{
    if (handlePositionsUnasked_)
        askHandlePositions();
    return handles_;
}

Handle Host::handle(size_t index) const
{
    if (!handlePositionsUnasked_)
        return handles_.at(index);
    if (index >= offered_)
        throw std::out_of_range("handle " + std::to_string(index) + " is not offered");
    return Handle{static_cast<int32_t>(index), askHandlePosition(index)};
}

Vec3d Host::askHandlePosition(size_t index) const
{
    const int32_t handle = static_cast<int32_t>(index);
    double p[3] = {0, 0, 0};
    callModule("handlePosition", [&] { return table_.handlePosition(record_.instance, 0, handle, p); });
    Vec3d position;
    std::memcpy(&position, p, sizeof position);
    return position;
}

void Host::askHandlePositions() const
{
    handlePositionsUnasked_ = false;
    // A loop that offers no more handles than an earlier one reuses the
    // buffer.
    handles_.resize(offered_);
    for (size_t i = 0; i < offered_; ++i)
        handles_[i] = Handle{static_cast<int32_t>(i), askHandlePosition(i)};
}

void Host::setHandles(size_t count)
{
    offered_ = count;
    ++handlesVersion_;
    // Asked when first needed: until the next build, activation or release
    // the answers would be the same.
    handlePositionsUnasked_ = true;
}

double handleDistance(Vec3d handle, Vec3d position)
{
    volatile double distance = std::hypot(handle.x - position.x, handle.y - position.y, handle.z - position.z);
    return distance;
}

namespace {

// Squared distances in the range where they hold their precision: no square
// overflowed, and none lost its digits below the smallest normal doubles.
constexpr double kLeastSafeSquare = 0x1p-900;
constexpr double kMostSafeSquare = 0x1p900;

double squaredDistance(const Vec3d& a, const Vec3d& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Whether a handle's squared distance orders it as handleDistance would, to
// within a few roundings: NaN (the distance is NaN or infinite, which is
// never nearest), a square in the safe range, or an exact zero.
bool safeSquare(double square, const Vec3d& handle, const Vec3d& position)
{
    if (std::isnan(square))
        return true;
    if (square >= kLeastSafeSquare && square <= kMostSafeSquare)
        return true;
    return square == 0.0 && handle == position;
}

struct NearCandidate {
    int32_t index;
    double  square;
    Vec3d   position;
};

// The nearest of count handles, positionOf(i) giving each in turn, by
// squared distances: the nearest by handleDistance is among the handles
// whose square is within a few roundings of the least (a square is within
// 2^-50 of the true one, the distance within a few ulps), so only those few
// are kept and measured, in order: the same handle as measuring all of
// them, ties to the first. nullopt where a square does not hold its
// precision or the position is not finite: then every handle must be
// measured.
template <typename PositionOf>
std::optional<int32_t> nearestBySquares(size_t count, const PositionOf& positionOf, Vec3d position)
{
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return std::nullopt;
    constexpr double kRoundings = 1.0 + 0x1p-40;
    double least = std::numeric_limits<double>::infinity();
    double within = least;
    std::vector<NearCandidate> candidates;
    for (size_t i = 0; i < count; ++i) {
        const Vec3d h = positionOf(i);
        const double square = squaredDistance(h, position);
        if (!safeSquare(square, h, position))
            return std::nullopt;
        if (square < least) {
            least = square;
            within = least * kRoundings;
            std::erase_if(candidates, [within](const NearCandidate& c) { return !(c.square <= within); });
        }
        if (square <= within)
            candidates.push_back({static_cast<int32_t>(i), square, h});
    }
    int32_t best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const NearCandidate& c : candidates) {
        const double d = handleDistance(c.position, position);
        if (d < bestDistance) {
            bestDistance = d;
            best = c.index;
        }
    }
    return best;
}

}  // namespace

int32_t Host::nearestHandle(Vec3d position) const
{
    // A scan offers a million handles: a pick before anything listed them
    // asks each position as it goes and keeps none of them.
    std::optional<int32_t> quick;
    if (handlePositionsUnasked_)
        quick = nearestBySquares(offered_, [this](size_t i) { return askHandlePosition(i); }, position);
    else
        quick = nearestBySquares(handles_.size(), [this](size_t i) { return handles_[i].position; }, position);
    if (quick)
        return *quick;
    // Every handle measured. Far apart finite points can be more than the
    // largest double apart; then every distance is taken on coordinates
    // scaled by a quarter (exact for all but the tiniest values), where none
    // can overflow.
    const std::vector<Handle>& offered = handles();
    auto nearest = [&](double scale, bool* overflow) {
        int32_t best = -1;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (const Handle& h : offered) {
            const Vec3d scaled{h.position.x * scale, h.position.y * scale, h.position.z * scale};
            const double d = handleDistance(scaled, Vec3d{position.x * scale, position.y * scale, position.z * scale});
            // Between finite points an infinite distance, or a NaN one (a
            // difference that overflowed), means they are too far apart.
            if (!std::isfinite(d) && std::isfinite(h.position.x) && std::isfinite(h.position.y) &&
                std::isfinite(h.position.z))
                *overflow = true;
            if (d < bestDistance) {
                bestDistance = d;
                best = h.index;
            }
        }
        return best;
    };
    bool overflow = false;
    int32_t best = nearest(1.0, &overflow);
    if (overflow)
        best = nearest(0.25, &overflow);
    return best;
}

HostToolEvent makeToolEvent(int32_t flags, Vec3d delta)
{
    HostToolEvent event;
    std::memset(&event, 0, sizeof event);
    event.delta[0] = delta.x;
    event.delta[1] = delta.y;
    event.delta[2] = delta.z;
    event.flags = flags;
    return event;
}

int32_t Host::press(int32_t flags)
{
    HostToolEvent event = makeToolEvent(flags, Vec3d{});
    int32_t result = callModule("buttonDown", [&] { return table_.buttonDown(record_.instance, &event); });
    // The loop runs whatever the tool answered, and may change the handle list before the caller's
    // next step.
    runLoop();
    return result;
}

std::optional<int32_t> Host::dragHandle(int32_t handle, int32_t flags, Vec3d delta)
{
    if (handle < 0 || static_cast<size_t>(handle) >= offered_)
        return std::nullopt;
    return dragHandleUnchecked(handle, flags, delta);
}

int32_t Host::dragHandleUnchecked(int32_t handle, int32_t flags, Vec3d delta)
{
    HostToolEvent event = makeToolEvent(flags, delta);
    int32_t result = callModule("dragHandle", [&] { return table_.dragHandle(record_.instance, &event, handle); });
    runLoop();
    return result;
}

bool Host::click(int32_t handle, int32_t flags)
{
    // A press the tool takes for itself (apply and continue) starts no drag.
    if (press(flags) != 0)
        return false;
    // The index is checked against the handles offered after the press, not those from before it.
    return dragHandle(handle, flags, Vec3d{}).has_value();
}

bool Host::drag(int32_t handle, int32_t flags, Vec3d delta, int steps)
{
    if (press(flags) != 0)
        return false;
    steps = steps < 1 ? 1 : steps;
    for (int k = 1; k <= steps; ++k) {
        // Travel counts from the press, so steps grow instead of adding up: 4 steps to 8 send 2,
        // 4, 6 and 8. The last fraction is exactly 1, so the drag ends exactly on delta. If the
        // handle disappears on the way, the steps already made stay.
        double f = static_cast<double>(k) / steps;
        if (!dragHandle(handle, flags, Vec3d{delta.x * f, delta.y * f, delta.z * f}))
            return false;
    }
    return true;
}

void Host::toolEvent(int32_t code)
{
    callModule("toolEvent", [&] { return table_.toolEvent(record_.instance, code); });
    runLoop();
}

void* Host::openPanel()
{
    return callModule("openPanel", [&] { return table_.openPanel(record_.instance); });
}

std::optional<int32_t> Host::type(const std::string& labelOrId, double value)
{
    const PanelControlCopy* control = panel_.find(labelOrId);
    if (control == nullptr)
        return std::nullopt;
    // An integer control takes only values whose whole part fits 32 bits: 2147483647 passes, while
    // 2147483648, -2147483648, NaN and infinities are refused before the setter is reached.
    if (control->kind == "integer" && !(std::isfinite(value) && std::fabs(value) < 2147483648.0))
        return std::nullopt;
    std::optional<int32_t> answer = panel_.type(record_.instance, control->id, value);
    // Without an answer there was no event, so the loop does not run.
    if (answer)
        runLoop();
    return answer;
}

}  // namespace simhost
