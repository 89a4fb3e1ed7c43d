#include "simhost/session/runner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "host/tool_record.h"
#include "simhost/session/display_text.h"
#include "simhost/session/overlay_sight.h"
#include "simhost/session/step_effect.h"
#include "simhost/tool_panel.h"

namespace simhost::cli {

namespace {

struct StepFault {
    std::string what;
};

// The shortest text that reads back as the same double.
std::string shortest(double value)
{
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string gesture(int32_t flags)
{
    std::string text = (flags & kEventFlagCtrl) != 0 ? "Ctrl + " : "";
    return text + ((flags & kEventFlagRightButton) != 0 ? "right button" : "left button");
}

}  // namespace

class Player {
public:
    Player(const ObjMesh& mesh, RunResult& result, PlayerOptions options)
        : mesh_(mesh), result_(result), options_(options)
    {
        // The transcript and the picture need only what each step leaves
        // behind; a log of every host call would grow with every drag step.
        host_.recordCalls = false;
    }

    const Host& host() const { return host_; }

    void load(const std::string& path)
    {
        std::string reason;
        if (!host_.load(path, &reason))
            throw std::runtime_error("cannot load the tool module \"" + path + "\": " + reason);
        host_.mesh() = mesh_.mesh;
        shown_.clear();
        shown_.reserve(mesh_.mesh.points().size());
        for (const MeshPoint& p : mesh_.mesh.points())
            shown_.push_back(p.position);
        notedChanges_ = host_.positionChanges();
    }

    // Carries out the step; on a fault, record holds what happened up to it.
    void play(const Step& step, StepRecord& record)
    {
        record.line = step.line;
        record.text = step.text;
        // Build numbers start again at each activation.
        int32_t buildsBefore = step.kind == StepKind::Activate ? 0 : host_.buildCount();
        double buildSecondsBefore = host_.buildSeconds();
        size_t failedBefore = host_.buildTexts.size();
        size_t messagesBefore = host_.messages.size();
        int32_t drawsBefore = host_.drawCount();
        StepSight sight;
        sight.before = overlay_;
        sight.failedSince = failedSince_;
        handle_.reset();
        answer_.reset();

        try {
            record.outcome = (this->*kHandlers[static_cast<size_t>(step.kind)].handler)(step, record);
        } catch (const StepFault& fault) {
            record.failure = fault.what;
        }
        // A host redraws its viewports after every build that moved points,
        // whether or not the tool asked: the overlay follows a typed value as
        // it follows a drag.
        sight.moved = noteMoves(record);
        if (sight.moved != 0 && host_.active() && !host_.lastLoop().drew)
            host_.draw();
        // The button a press put down stays down through the moves after it;
        // any other step lets it go.
        if (step.kind == StepKind::Press && record.failure.empty())
            buttonDown_ = step.flags;
        else if (step.kind != StepKind::Move)
            buttonDown_.reset();

        record.builds = host_.buildCount() - buildsBefore;
        record.buildSeconds = host_.buildSeconds() - buildSecondsBefore;
        for (size_t i = failedBefore; i < host_.buildTexts.size(); ++i)
            record.failedBuilds.push_back(host_.buildTexts[i]);
        for (size_t i = messagesBefore; i < host_.messages.size(); ++i)
            record.messages.push_back(host_.messages[i]);
        if (!record.messages.empty())
            lastMessage_ = {record.messages.back(), step.line};
        record.drew = host_.drawCount() != drawsBefore;
        record.handles = static_cast<int32_t>(host_.handleCount());
        // The handle lists are copied only when the host set its list anew:
        // a scan's million handles would otherwise be copied at every step.
        if (options_.keepHandles && !host_.handles().empty() && host_.handlesVersion() != handlesCopied_) {
            result_.handles = host_.handles();
            handlesCopied_ = host_.handlesVersion();
        }
        if (!host_.lastDrawing().empty() && record.drew) {
            result_.drawing = host_.lastDrawing();
            if (options_.keepHandles && host_.handlesVersion() != drawingHandlesCopied_) {
                result_.drawingHandles = host_.handles();
                drawingHandlesCopied_ = host_.handlesVersion();
            }
        }
        if (host_.active() && host_.panel().last() != nullptr)
            record.panel = panelValues();

        followTool(step, record);
        sight.after = overlay_;
        sight.handle = handle_;
        sight.answer = answer_;
        record.noEffect = noEffect(step, record, sight);
    }

    // A failed step's message: the fault, and the tool's last message since
    // its activation, which often tells why (a tool that failed offers no
    // handle and takes no value).
    std::string failureMessage(const StepRecord& record) const
    {
        if (!lastMessage_)
            return record.failure;
        return record.failure + "; the tool showed \"" + lastMessage_->first.first + "\" / \"" +
               lastMessage_->first.second + "\" at line " + std::to_string(lastMessage_->second);
    }

    // Every step ends by noting where the points stand, so the positions
    // noted after the last step are every point's position now.
    void finish()
    {
        result_.after = std::move(shown_);
        result_.foreground = host_.mesh().foreground();
        result_.activeAtEnd = host_.active();
    }

private:
    using Handler = std::string (Player::*)(const Step&, StepRecord&);

    // What the host knows of the tool after the step: whether its builds
    // fail, and what its overlay shows (a tool that fails draws nothing).
    void followTool(const Step& step, const StepRecord& record)
    {
        if (step.kind == StepKind::Activate || step.kind == StepKind::Release || !host_.active()) {
            overlay_ = {};
            failedSince_.reset();
        }
        if (record.builds != 0) {
            bool lastFailed = record.failedBuilds.size() == static_cast<size_t>(record.builds) ||
                              (!record.failedBuilds.empty() && host_.lastLoop().buildFailed);
            if (!lastFailed)
                failedSince_.reset();
            else if (!failedSince_)
                failedSince_ = step.line;
        }
        if (record.drew && !failedSince_)
            overlay_ = readOverlay(host_.lastDrawing());
    }

    // Finds every point whose position's bits changed since the last step (a
    // -0 that became 0 included, a NaN that stayed the same NaN not), lists
    // them in the record when asked to, remembers where they stand now, and
    // answers how many of them stand elsewhere. A step in which the host
    // neither accepted a move nor dropped one moved nothing, and costs no
    // look at the points.
    size_t noteMoves(StepRecord& record)
    {
        if (host_.positionChanges() == notedChanges_)
            return 0;
        notedChanges_ = host_.positionChanges();
        size_t moved = 0;
        for (size_t i = 0; i < shown_.size(); ++i) {
            Vec3d now = host_.positionOf(static_cast<int32_t>(i));
            if (std::memcmp(&now, &shown_[i], sizeof now) == 0)
                continue;
            if (!(now == shown_[i]))
                ++moved;
            if (options_.listMoves)
                record.moved.push_back(static_cast<uint32_t>(i));
            shown_[i] = now;
        }
        return moved;
    }

    void needActive(const char* word)
    {
        if (!host_.active())
            throw StepFault{std::string("the tool is not active, so it cannot ") + word + " (activate it first)"};
    }

    void checkLayers(const std::vector<int32_t>& layers)
    {
        for (int32_t layer : layers) {
            if (layer > mesh_.layerCount())
                throw StepFault{"there is no layer " + std::to_string(layer) + ": the mesh has " +
                                std::to_string(mesh_.layerCount()) + " (one per object, numbered from 1)"};
        }
    }

    int32_t resolveHandle(const Step& step)
    {
        const size_t offered = host_.handleCount();
        if (offered == 0)
            throw StepFault{"the tool offers no handle (it offers them after a press, once it has gathered points)"};
        int32_t handle = 0;
        if (step.at)
            handle = host_.nearestHandle(*step.at);
        else if (step.handle)
            handle = *step.handle;
        if (handle < 0 || static_cast<size_t>(handle) >= offered)
            throw StepFault{"handle " + std::to_string(handle) + " is not offered: the tool offers handles 0 to " +
                            std::to_string(offered - 1)};
        return handle;
    }

    static std::string describeHandle(const Handle& handle)
    {
        return "handle " + std::to_string(handle.index) + " " + coordinates(handle.position);
    }

    // --- One handler per step kind ----------------------------------------------

    std::string primary(const Step& step, StepRecord&)
    {
        checkLayers(step.numbers);
        host_.mesh().setPrimary(step.numbers.front());
        host_.runLoop();
        return "the edited (primary) layer is " + std::to_string(step.numbers.front());
    }

    std::string foreground(const Step& step, StepRecord&)
    {
        checkLayers(step.numbers);
        host_.mesh().setForeground({step.numbers.begin(), step.numbers.end()});
        host_.runLoop();
        return "foreground layers set";
    }

    std::string background(const Step& step, StepRecord&)
    {
        checkLayers(step.numbers);
        host_.mesh().setBackground({step.numbers.begin(), step.numbers.end()});
        host_.runLoop();
        return step.numbers.empty() ? "no background layer" : "background layers set";
    }

    std::string select(const Step& step, StepRecord&)
    {
        Mesh& mesh = host_.mesh();
        if (step.selectMode == SelectMode::None) {
            mesh.clearSelection();
            host_.runLoop();
            return "nothing selected";
        }
        // A point named twice, or in a layer named twice, is one point selected.
        std::vector<bool> named(mesh.points().size(), false);
        if (step.selectMode == SelectMode::Layers) {
            checkLayers(step.numbers);
            for (size_t i = 0; i < mesh.points().size(); ++i) {
                for (int32_t layer : step.numbers)
                    named[i] = named[i] || mesh.points()[i].layer == layer;
            }
        } else {
            for (int32_t point : step.numbers) {
                if (static_cast<size_t>(point) >= mesh.points().size())
                    throw StepFault{"there is no point " + std::to_string(point) + ": the mesh has " +
                                    std::to_string(mesh.points().size()) + " points, numbered from 0"};
                named[static_cast<size_t>(point)] = true;
            }
        }
        size_t count = 0;
        for (size_t i = 0; i < named.size(); ++i) {
            if (named[i]) {
                mesh.select(static_cast<int32_t>(i));
                ++count;
            }
        }
        host_.runLoop();
        return std::to_string(count) + (count == 1 ? " point selected" : " points selected");
    }

    std::string activate(const Step& step, StepRecord&)
    {
        if (host_.active())
            throw StepFault{"the tool is already active (release it first)"};
        int32_t answer = step.version ? host_.activate(*step.version) : host_.activate();
        lastMessage_.reset();
        host_.runLoop();
        if (host_.active())
            return "activated";
        return "activation answered " + std::to_string(answer) + "; the tool is not active";
    }

    std::string press(const Step& step, StepRecord&)
    {
        needActive("take a press");
        int32_t answer = host_.press(step.flags);
        return gesture(step.flags) + " pressed" + (answer != 0 ? ": apply and continue" : "");
    }

    std::string pick(const Step& step, StepRecord&)
    {
        needActive("pick");
        if (host_.press(step.flags) != 0)
            return gesture(step.flags) + ": the press applied and continued";
        int32_t handle = resolveHandle(step);
        handle_ = host_.handle(static_cast<size_t>(handle));
        std::string what = gesture(step.flags) + " on " + describeHandle(*handle_);
        host_.dragHandle(handle, step.flags, Vec3d{});
        return what;
    }

    std::string drag(const Step& step, StepRecord&)
    {
        needActive("be dragged");
        if (host_.press(step.flags) != 0)
            return gesture(step.flags) + ": the press applied and continued";
        int32_t handle = resolveHandle(step);
        handle_ = host_.handle(static_cast<size_t>(handle));
        std::string what =
            gesture(step.flags) + " drag on " + describeHandle(*handle_) + " by " + coordinates(step.travel);
        for (int32_t k = 1; k <= step.dragSteps; ++k) {
            double f = static_cast<double>(k) / step.dragSteps;
            Vec3d delta{step.travel.x * f, step.travel.y * f, step.travel.z * f};
            if (!host_.dragHandle(handle, step.flags, delta))
                throw StepFault{"handle " + std::to_string(handle) + " stopped being offered during the drag"};
        }
        return what;
    }

    // One drag step, as a host sends one per pointer motion while the button
    // is down: the travel is measured from the press.
    std::string move(const Step& step, StepRecord&)
    {
        needActive("be dragged");
        if (buttonDown_ != step.flags)
            throw StepFault{std::string("a move drags with the button held down since a press: write \"press ") +
                            ((step.flags & kEventFlagCtrl) != 0 ? "ctrl " : "") +
                            ((step.flags & kEventFlagRightButton) != 0 ? "right" : "left") +
                            "\" before it, with no other step between them but moves"};
        int32_t handle = resolveHandle(step);
        const Handle moved = host_.handle(static_cast<size_t>(handle));
        std::string what = gesture(step.flags) + " drag on " + describeHandle(moved) + ", " +
                           coordinates(step.travel) + " from the press";
        if (!host_.dragHandle(handle, step.flags, step.travel))
            throw StepFault{"handle " + std::to_string(handle) + " is not offered"};
        return what;
    }

    std::string type(const Step& step, StepRecord&)
    {
        needActive("take a typed value");
        if (host_.panel().last() == nullptr)
            host_.openPanel();
        const PanelControlCopy* control = host_.panel().find(step.label);
        if (control == nullptr)
            throw StepFault{"no panel control is labelled \"" + step.label + "\" (the labels are: " + labels() + ")"};
        std::string applied = typedValue(step, *control);
        double sent = step.onOff ? (*step.onOff ? 1.0 : 0.0) : step.value;
        std::optional<int32_t> answer = host_.type(step.label, sent);
        answer_ = answer;
        if (!answer)
            throw StepFault{"the control \"" + step.label + "\" takes no typed value"};
        return "typed " + applied + " into \"" + step.label + "\"" + (*answer == 0 ? ": the tool refused it" : "");
    }

    std::string event(const Step& step, StepRecord&)
    {
        needActive("take an event");
        host_.toolEvent(step.code);
        return "tool event " + std::to_string(step.code);
    }

    std::string apply(const Step&, StepRecord&)
    {
        needActive("apply");
        host_.press(kEventFlagCtrl | kEventFlagRightButton);
        return "Ctrl + right button: apply and continue";
    }

    std::string release(const Step&, StepRecord&)
    {
        needActive("be released");
        host_.release();
        return "released; the edit is kept";
    }

    std::string panel(const Step&, StepRecord&)
    {
        needActive("open its panel");
        void* panel = host_.openPanel();
        host_.runLoop();
        return panel != nullptr ? "panel opened" : "the tool made no panel";
    }

    std::string show(const Step&, StepRecord& record)
    {
        needActive("show its panel");
        if (host_.panel().last() == nullptr)
            throw StepFault{"no panel is open (open it with \"panel\")"};
        host_.runLoop();
        record.panelText = host_.panel().render(host_.instance());
        return "panel shown";
    }

    std::string redraw(const Step&, StepRecord&)
    {
        needActive("draw");
        host_.draw();
        host_.runLoop();
        return "the host redrew its viewports";
    }

    // One handler per step kind, indexed by the kind; each entry names its
    // kind so that the order is checked rather than kept by hand.
    struct HandlerEntry {
        StepKind kind;
        Handler  handler;
    };
    static constexpr std::array<HandlerEntry, 16> kHandlers = {{
        {StepKind::Primary, &Player::primary},   {StepKind::Foreground, &Player::foreground},
        {StepKind::Background, &Player::background}, {StepKind::Select, &Player::select},
        {StepKind::Activate, &Player::activate}, {StepKind::Press, &Player::press},
        {StepKind::Pick, &Player::pick},         {StepKind::Drag, &Player::drag},
        {StepKind::Move, &Player::move},         {StepKind::Type, &Player::type},
        {StepKind::Event, &Player::event},       {StepKind::Apply, &Player::apply},
        {StepKind::Release, &Player::release},   {StepKind::Panel, &Player::panel},
        {StepKind::Show, &Player::show},         {StepKind::Redraw, &Player::redraw},
    }};
    static_assert(kHandlers.size() == static_cast<size_t>(StepKind::Redraw) + 1, "one handler per step kind");
    static_assert(
        [] {
            for (size_t i = 0; i < kHandlers.size(); ++i)
                if (kHandlers[i].kind != static_cast<StepKind>(i))
                    return false;
            return true;
        }(),
        "the handlers in the order of StepKind");

    // Checks that the control takes the value as written and returns it as
    // the host hands it to the tool: a whole-number control (the toggle)
    // takes "on" (1), "off" (0) or a whole number, the others any number.
    static std::string typedValue(const Step& step, const PanelControlCopy& control)
    {
        bool whole = control.kind == "integer";
        if (whole && step.onOff)
            return *step.onOff ? "on" : "off";
        if (whole) {
            if (!(std::isfinite(step.value) && step.value == std::trunc(step.value) && step.value >= INT32_MIN &&
                  step.value <= INT32_MAX))
                throw StepFault{"the control \"" + step.label + "\" takes on, off or a whole number from " +
                                std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX) + ", not " +
                                shortest(step.value)};
            return shortest(step.value);
        }
        if (step.onOff)
            throw StepFault{"the control \"" + step.label + "\" takes a number, not " + (*step.onOff ? "on" : "off")};
        return shortest(step.value);
    }

    std::string labels()
    {
        const HostPanel& panel = *host_.panel().last();
        std::string text;
        for (const PanelControlCopy& c : panel.dataDescription) {
            bool hidden = std::find(panel.hiddenControls.begin(), panel.hiddenControls.end(), c.id) !=
                          panel.hiddenControls.end();
            if (c.label.empty() || hidden)
                continue;
            text += (text.empty() ? "\"" : ", \"") + c.label + "\"";
        }
        return text;
    }

    PanelValues panelValues()
    {
        const PanelService& panel = host_.panel();
        void* instance = host_.instance();
        PanelValues v;
        for (const PanelNumber& number : kPanelNumbers)
            v.*number.value = panel.value(instance, number.control);
        if (std::optional<double> on = panel.value(instance, kControlOnLine))
            v.onLine = static_cast<int32_t>(*on);
        return v;
    }

    Host           host_;
    const ObjMesh& mesh_;
    RunResult&     result_;
    std::optional<std::pair<ShownMessage, int>> lastMessage_;  // and its line, since the last activation
    std::vector<Vec3d> shown_;  // every point where the host showed it after the last step
    uint64_t notedChanges_ = 0;  // the host's count of position changes when shown_ was taken
    PlayerOptions options_;
    uint64_t handlesCopied_ = 0;         // the host's handle list last copied into the result
    uint64_t drawingHandlesCopied_ = 0;  // and last copied as the drawing's
    std::optional<int32_t> buttonDown_;  // the flags of the press whose button is still down
    OverlaySight overlay_;            // the tool's overlay as the host last drew it
    std::optional<int> failedSince_;  // the line of a failed build with no good one since, in this activation
    std::optional<Handle> handle_;    // the handle the step's pick or drag went to
    std::optional<int32_t> answer_;   // the tool's answer to the step's typed value
};

StepPlayer::StepPlayer(std::shared_ptr<const ObjMesh> mesh, const std::string& modulePath, PlayerOptions options)
{
    result_.modulePath = modulePath;
    result_.mesh = std::move(mesh);
    player_ = std::make_unique<Player>(*result_.mesh, result_, options);
    player_->load(modulePath);
}

StepPlayer::~StepPlayer() = default;

StepRecord StepPlayer::play(const Step& step)
{
    StepRecord record;
    player_->play(step, record);
    // The run keeps each step's account without its list of moved points,
    // which can hold every point of the mesh: that is for the caller, now.
    std::vector<uint32_t> moved = std::move(record.moved);
    if (record.failure.empty())
        result_.steps.push_back(record);
    record.moved = std::move(moved);
    return record;
}

std::string StepPlayer::failureMessage(const StepRecord& record) const
{
    return player_->failureMessage(record);
}

const Host& StepPlayer::host() const
{
    return player_->host();
}

RunResult StepPlayer::finish()
{
    player_->finish();
    return std::move(result_);
}

RunResult runSession(const Session& session, std::shared_ptr<const ObjMesh> mesh, const std::string& meshName,
                     const std::string& modulePath, const StepObserver& observer, const RunOptions& options)
{
    StepPlayer player(std::move(mesh), modulePath, {.keepHandles = options.keepHandles, .listMoves = false});
    for (const Step& step : session.steps) {
        StepRecord record = player.play(step);
        if (options.strict && record.failure.empty() && !record.noEffect.empty()) {
            record.failure = record.noEffect + " (with --strict a step that has no effect fails the run)";
            record.noEffect.clear();
        }
        if (observer)
            observer(record, player.host());
        if (!record.failure.empty())
            throw SessionError(stepMessage(session.name, step.line, player.failureMessage(record)));
    }
    RunResult result = player.finish();
    result.sessionName = session.name;
    result.meshName = meshName;
    return result;
}

RunResult runSession(const Session& session, const ObjMesh& mesh, const std::string& meshName,
                     const std::string& modulePath, const StepObserver& observer, const RunOptions& options)
{
    return runSession(session, std::make_shared<const ObjMesh>(mesh), meshName, modulePath, observer, options);
}

}  // namespace simhost::cli
