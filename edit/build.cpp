#include "edit/build.h"

#include "edit/gather.h"
#include "edit/line.h"
#include "edit/report_error.h"
#include "host/tool_record.h"

namespace tavro {

namespace {

// First build of an activation: fixes the selection filter and the edited
// layer, then fills the arrays. -1 when a step failed and said so.
int32_t gatherOnce(const HostEditOp* op, ToolState* state)
{
    state->selectFilter =
        op->countPoints(op->opHandle, kGroupPrimary, kModeSelected) != 0 ? kFilterSelected : kFilterAll;
    state->layerNumber = op->layer;
    if (allocateBuffers(op, state) != 0 || scanMovingPoints(op, state) != 0 ||
        scanReferencePoints(op, state) != 0)
        return -1;
    state->gathered = 1;
    return 0;
}

}  // namespace

const char* HOST_ABI buildEdit(void* instance, const HostEditOp* op)
{
    auto* state = static_cast<ToolState*>(instance);
    if (state->status == kStatusFailed)
        return kBuildFailed;

    if (state->gathered == 0) {
        if (op->countPoints(op->opHandle, kGroupPrimary, kModeAll) == 0) {
            state->status = kStatusMessageShown;
            reportError(state, "No data");
            return kBuildFailed;
        }
        if (gatherOnce(op, state) != 0) {
            state->status = kStatusFailed;
            return kBuildFailed;
        }
    }

    if (refreshMovingPoints(op, state) != 0 || (state->picking == 0 && moveAlongLine(state, op) != 0)) {
        state->status = kStatusFailed;
        return kBuildFailed;
    }

    state->pendingAction = kActionNone;
    return nullptr;
}

}  // namespace tavro
