// Activation: the single-foreground-layer check, the one tool instance, and
// the tool record's slots filled in slot order.
#include "module/activation.h"

#include <cstring>

#include "edit/build.h"
#include "edit/report_error.h"
#include "memory/allocation_registry.h"
#include "boundary/fp_boundary.h"
#include "panel/open_panel.h"
#include "tool/handlers.h"
#include "tool/overlay.h"
#include "tool/tool_state.h"

namespace tavro {

namespace {

// The one instance, handed to the host as the tool instance.
ToolState toolState;

}  // namespace

int32_t checkSingleLayer(GlobalLookupFn globalLookup, const HostMessageService* messages)
{
    auto* query = static_cast<const HostStateQuery*>(globalLookup(kStateQueryName, 0));
    if (query == nullptr)
        return 2;
    const char* layers = query->listLayers(kLayerGroupForeground, nullptr);
    if (layers == nullptr)
        return 0;  // no list is no second layer
    // A space is taken as the separator between two layer names: "1" passes, while "1 2" is shown
    // to the user and gives -1.
    if (std::strchr(layers, ' ') == nullptr)
        return 0;
    if (messages != nullptr && messages->showError != nullptr)
        messages->showError("Specify a singular FG layer :", layers);
    return -1;
}

namespace {

// The tool's functions in the record fields and handler slots, in slot order.
// Slots 2, 6, 9 and 10 are the host's and keep what it put there. Each runs
// under the floating-point boundary but the handle query, which runs no
// floating-point instruction (it copies bytes).
void installTool(HostToolRecord* record)
{
    record->instance = &toolState;
    record->queryAction = guarded<queryAction>;
    record->buildEdit = guarded<buildEdit>;
    record->finishEdit = guarded<finishEdit>;

    HostHandlerTable* slots = record->handlers;
    slots->releaseTool = guarded<releaseTool>;        // 0
    slots->drawOverlay = guarded<drawOverlay>;        // 1
    slots->redrawQuery = guarded<redrawQuery>;        // 3
    slots->handleCount = guarded<handleCount>;        // 4
    slots->handlePosition = handlePosition;           // 5: copies bytes only
    slots->dragHandle = guarded<dragHandle>;          // 7
    slots->buttonDown = guarded<buttonDown>;          // 8
    slots->toolEvent = guarded<toolEvent>;            // 11
    slots->openPanel = guarded<openPanel>;            // 12
}

}  // namespace

int32_t HOST_ABI activateTool(int32_t version, GlobalLookupFn globalLookup, HostToolRecord* record)
{
    if (version != kHostInterfaceVersion)
        return kActivateBadVersion;
    // Clearing comes before the first lookup, so a failed activation leaves no old values behind.
    // It also makes positions null, which panelGet tests before it hands out a coordinate.
    std::memset(&toolState, 0, sizeof toolState);

    panelService = static_cast<const HostPanelService*>(globalLookup(kPanelServiceName, 0));
    if (panelService == nullptr)
        return kActivateNoService;
    messageService = static_cast<const HostMessageService*>(globalLookup(kMessageServiceName, 0));
    // Both failing results, 2 and -1, end here without the tool's functions being installed.
    if (checkSingleLayer(globalLookup, messageService) != 0)
        return kActivateOk;

    clearRegistry();
    ToolState& state = toolState;
    state.pendingAction = kActionRebuild;
    state.handlesShown = 0;
    state.needsRedraw = 0;
    state.gathered = 0;
    state.lineReady = 0;
    state.status = kStatusReady;
    state.placeOnLine = placeOnLineDefault;
    resetPicking(&state);
    installTool(record);
    return kActivateOk;
}

}  // namespace tavro
