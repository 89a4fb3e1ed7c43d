// The simulated host: loads a tool module by file, offers the host services,
// the mesh and the user's pointer events, and records what the tool does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/module_descriptor.h"
#include "simhost/edit_session.h"
#include "simhost/mesh.h"
#include "simhost/module_library.h"
#include "simhost/panel_service.h"
#include "simhost/wire_recorder.h"

namespace simhost {

struct ShownMessage {
    std::string first;
    std::string second;
    friend bool operator==(const ShownMessage&, const ShownMessage&) = default;
};

// What happened in one pass of the host loop after an event.
struct LoopResult {
    int32_t     action = 0;        // queryAction's answer
    bool        built = false;
    bool        buildFailed = false;
    std::string buildText;         // text the build returned, if any
    bool        drew = false;
};

// A pointer event as the host delivers it: modifier and button flags, and the
// travel since the press; every other field zero.
HostToolEvent makeToolEvent(int32_t flags, Vec3d delta);

// A handle as the host offers it: the tool's index and position.
struct Handle {
    int32_t index = 0;
    Vec3d   position;
};

// The distance the host measures from a handle to a picked position: hypot
// of the differences, as a double. Out of line and rounded on the way out,
// so that on builds that compute in the x87's wider registers every caller
// gets the same double for the same two points, however its own code keeps
// values.
double handleDistance(Vec3d handle, Vec3d position);

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // --- Loading -----------------------------------------------------------
    bool load(const std::string& path, std::string* error = nullptr);
    void unload();  // releases an active tool first
    ModuleLibrary& module() { return library_; }
    const ModuleLibrary& module() const { return library_; }

    // --- Services ------------------------------------------------------------
    bool withholdPanel = false;
    bool withholdMessages = false;
    bool withholdStateQuery = false;
    std::optional<std::string> layerListText;  // default: the mesh's foreground layers
    std::vector<std::string> lookups;          // every name the tool looked up
    std::vector<ShownMessage> messages;        // every two-line message shown
    PanelService& panel() { return panel_; }

    // --- Activation ------------------------------------------------------------
    // Calls the activation entry with a record whose handler table holds the
    // host's own 13 values; the tool is active when it installed its instance.
    int32_t activate(int32_t version = kHostInterfaceVersion);
    bool active() const { return active_; }
    HostToolRecord& record() { return record_; }
    HostHandlerTable& table() { return table_; }
    static HostSlotFn hostSlotValue(int slot);  // what the host put in each slot
    void* instance() const { return record_.instance; }
    // Ends the open edit, then calls releaseTool.
    void release();

    // --- Mesh and builds ---------------------------------------------------------
    Mesh& mesh() { return mesh_; }
    const Mesh& mesh() const { return mesh_; }
    HostFaults& faults() { return faults_; }
    std::vector<OpCall>& calls() { return calls_; }
    bool recordCalls = true;
    int32_t buildCount() const { return buildCount_; }
    // The time spent in the tool's builds since the host was made, in
    // seconds (the live server reports each step's share).
    double buildSeconds() const { return buildSeconds_; }
    EditSession* edit() { return edit_.get(); }
    // A point's position as the user sees it: moved by the open edit, or committed.
    Vec3d positionOf(int32_t point) const
    {
        if (edit_)
            return edit_->positionOf(point);
        return mesh_.points().at(static_cast<size_t>(point)).position;
    }
    // Counts the events that changed positionOf's answer for some point (a
    // move accepted, an edit's moves dropped): while it stays the same, every
    // point stands where it stood, and nothing need compare them.
    uint64_t positionChanges() const { return positionChanges_; }
    // One build in the open edit (opened if none); the tool's text.
    const char* build();
    // Ends the open edit keeping its moves, and calls finishEdit.
    void endEdit();
    std::vector<std::string> buildTexts;  // every non-null build result

    // --- User events; each runs the host loop afterwards --------------------------
    int32_t press(int32_t flags);
    // dragHandle with travel measured from the press. Refused (nullopt) when
    // the handle was not offered by the last handleCount answer.
    std::optional<int32_t> dragHandle(int32_t handle, int32_t flags, Vec3d delta);
    // dragHandle without the host's check of the handle index.
    int32_t dragHandleUnchecked(int32_t handle, int32_t flags, Vec3d delta);
    // A press followed by a drag step of no travel on the handle: a pick.
    bool click(int32_t handle, int32_t flags);
    // A press and drag steps of growing travel, ending at delta.
    bool drag(int32_t handle, int32_t flags, Vec3d delta, int steps = 4);
    void toolEvent(int32_t code);
    void* openPanel();
    // Types a value into a panel control; the setter's answer, or nullopt when
    // there is no such control or it takes no typed value.
    std::optional<int32_t> type(const std::string& labelOrId, double value);

    // --- The host loop --------------------------------------------------------------
    LoopResult runLoop();
    const LoopResult& lastLoop() const { return lastLoop_; }
    // Redraws now, whatever redrawQuery says; the calls of this drawing.
    const std::vector<WireCall>& draw();
    const std::vector<WireCall>& lastDrawing() const { return wire_.calls(); }
    int32_t drawCount() const { return drawCount_; }
    // The handles offered after the last loop. After each loop the host asks
    // the tool how many handles it offers. Their positions it asks when it
    // first needs them (to show them, to list them) after the count changed
    // or the tool built, was activated or released, and keeps the answers
    // until then: a scan offers a million handles, and a run of builds that
    // nothing looks at between them asks none.
    const std::vector<Handle>& handles() const;
    // How many handles the last loop offered, without asking where they are.
    size_t handleCount() const { return offered_; }
    // One offered handle (index below handleCount()): from the list when its
    // positions are known, else asked of the tool alone.
    Handle handle(size_t index) const;
    // Grows each time the handle list is set anew.
    uint64_t handlesVersion() const { return handlesVersion_; }
    // Asks the count and every position now.
    void refreshHandles();
    // The offered handle nearest to a position, or -1: the one at the least
    // handleDistance, the first of equals. Where the positions are not known
    // yet, a pick asks each as it goes and keeps only the closest few, so that
    // a scan's pick writes no list of a million handles.
    int32_t nearestHandle(Vec3d position) const;

private:
    // The host's C interface carries no context: these reach the one running
    // host, the only process-wide value of the simulated host.
    static void* globalLookup(const char* name, int32_t use);
    static int32_t showError(const char* first, const char* second);
    static const char* listLayers(int32_t group, const char* unused);
    static HostPanelId createPanel(int32_t kind, const HostPanelControl* controls);
    static int32_t describePanelData(HostPanelId panel, const HostPanelControl* description, PanelGetFn getter,
                                     PanelSetFn setter);
    static int32_t applyPanelHints(HostPanelId panel, int32_t controlId, const HostHintWord* hints);
    void openEdit();
    void closeEdit();
    void offerHandles(bool askPositions);
    void askHandlePositions() const;
    Vec3d askHandlePosition(size_t index) const;
    void setHandles(size_t count);

    ModuleLibrary         library_;
    Mesh                  mesh_;
    HostFaults            faults_;
    std::vector<OpCall>   calls_;
    std::unique_ptr<EditSession> edit_;
    std::unique_ptr<EditSession> closedEdit_;
    int32_t               buildCount_ = 0;
    double                buildSeconds_ = 0;
    uint64_t              positionChanges_ = 0;
    PanelService          panel_;
    WireRecorder          wire_;
    int32_t               drawCount_ = 0;
    HostToolRecord        record_{};
    HostHandlerTable      table_{};
    bool                  active_ = false;
    size_t                offered_ = 0;  // the last handleCount answer
    // Filled in by handles(), which only reads the tool's answers; one
    // buffer for the life of the host.
    mutable std::vector<Handle> handles_;
    mutable bool          handlePositionsUnasked_ = false;
    uint64_t              handlesVersion_ = 0;
    bool                  handlesMayHaveMoved_ = true;
    LoopResult            lastLoop_;
    std::string           layerText_;
    HostMessageService    messageRecord_{};
    HostStateQuery        stateQueryRecord_{};
};

}  // namespace simhost
