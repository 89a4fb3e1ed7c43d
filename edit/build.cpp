#include "edit/build.h"

#include "edit/gather.h"
#include "edit/line.h"
#include "edit/report_error.h"
#include "host/tool_record.h"
#include "tool/tool_state.h"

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

// Moves the moving points to the current distance along the line, computing
// the line and offsets first when the picks are new. When the scan already
// moved the entries, only the progress values and the host's moves remain.
int32_t moveAlongLine(const HostEditOp* op, ToolState* state, bool movedByScan)
{
    if (movedByScan) {
        updateProgress(state);
        return commitMoves(state, op);
    }
    if (state->lineReady == 0) {
        if (computeLine(state) != 0)
            return -1;  // coinciding line points: no message
        computeOffsets(state);
        state->lineReady = 1;
    }
    applyOffset(state);
    applyDistance(state);
    return commitMoves(state, op);
}

}  // namespace

const char* buildEdit(void* instance, const HostEditOp* op)
{
    auto* state = static_cast<ToolState*>(instance);
    if (state->status == kStatusFailed)
        return kBuildFailed;

    if (state->gathered == 0) {
        if (op->countPoints(op->opHandle, kGroupPrimary, kModeAll) == 0) {
            state->status = kStatusMessageShown;
            reportError("No data");
            return kBuildFailed;
        }
        if (gatherOnce(op, state) != 0) {
            state->status = kStatusFailed;
            return kBuildFailed;
        }
    }

    // With the line of the current picks known, the offsets and the step
    // along the line are fixed before the scan, which can then apply them.
    bool movedByScan = state->picking == 0 && state->lineReady != 0;
    if (movedByScan)
        moveOnNextScan(state);
    int32_t scanned = scanMovingPoints(op, state);
    state->moveWhileScanning = 0;
    if (scanned != 0 || (state->picking == 0 && moveAlongLine(op, state, movedByScan) != 0)) {
        state->status = kStatusFailed;
        return kBuildFailed;
    }

    state->pendingAction = kActionNone;
    return nullptr;
}

}  // namespace tavro
