// The build: scans the selection and, once the three points are picked,
// places the points along the line and hands their moves to the host.
#include "edit/build.h"

#include "edit/gather.h"
#include "edit/line.h"
#include "edit/report_error.h"
#include "host/tool_record.h"

namespace tavro {

const char* HOST_ABI buildEdit(void* instance, const HostEditOp* op)
{
    auto* state = static_cast<ToolState*>(instance);
    if (state->status == kStatusFailed)
        return kBuildFailed;

    if (state->gathered == 0 && op->countPoints(op->opHandle, kGroupPrimary, kModeAll) == 0) {
        state->status = kStatusMessageShown;
        reportError(state, "No data");
        return kBuildFailed;
    }

    // The entries hold the host's positions after the scans; once the three
    // points are picked, the placement of the current distance carries them
    // along the line as they go to the host.
    Placement placement{};
    if (scanSelection(op, state) != 0 ||
        (state->picking == 0 &&
         (placementForDistance(state, &placement) != 0 || commitMoves(state, op, placement) != 0))) {
        state->status = kStatusFailed;
        return kBuildFailed;
    }

    state->pendingAction = kActionNone;
    return nullptr;
}

}  // namespace tavro
