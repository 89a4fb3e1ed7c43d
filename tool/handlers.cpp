/*
 * Turns the host's calls into changes of one ToolState record, which the handlers share through
 * the instance pointer. Gestures and events leave a pending action and a redraw flag there; the
 * host collects them through queryAction and redrawQuery, and finishEdit clears the action. While
 * points are still to be picked, dragHandle records picks; afterwards it changes the distance
 * along the line, counted from the base that buttonDown stored. A failed status makes most
 * handlers do nothing.
 */
#include "tool/handlers.h"

#include "memory/allocation_registry.h"
#include "tool/tool_state.h"

namespace tavro {

namespace {

ToolState* stateOf(void* instance)
{
    return static_cast<ToolState*>(instance);
}

// The host may only pass indices below its last handleCount answer; one that
// is not an entry of the arrays is ignored rather than read or written.
bool isHandle(const ToolState* state, int32_t handle)
{
    return handle >= 0 && handle < state->pointCount && state->positions != nullptr;
}

// Ctrl fills the line start first and then the line end; a plain drag sets the object point, even
// over an earlier one. With Ctrl on handles 4, 4 and 7, the start is 4, the second 4 is ignored
// because a line needs two different points, and the end is 7.
void pick(ToolState* state, int32_t flags, int32_t handle)
{
    if ((flags & kEventFlagCtrl) != 0) {
        if (state->needLineStart != 0) {
            state->lineStartIndex = handle;
            state->needLineStart = 0;
        } else if (state->needLineEnd != 0 && handle != state->lineStartIndex) {
            state->lineEndIndex = handle;
            state->needLineEnd = 0;
        }
    } else {
        state->objectIndex = handle;
        state->needObjectPoint = 0;
    }
    bool allPicked = state->needLineStart == 0 && state->needLineEnd == 0 && state->needObjectPoint == 0;
    state->picking = allPicked ? 0 : 1;
}

}  // namespace

void HOST_ABI toolEvent(void* instance, int32_t code)
{
    ToolState* state = stateOf(instance);
    if (state->status == kStatusFailed)
        return;
    uint32_t event = static_cast<uint32_t>(code);
    // Both codes drop the picks and hide the handles; code 2 shows the handles and keeps the
    // picks.
    if (event == 0 || event == 1) {
        state->pendingAction = kActionRebuild;
        state->needsRedraw = 1;
        state->handlesShown = 0;
        resetPicking(state);
    } else if (event == 2) {
        state->pendingAction = kActionEvent2;
        state->needsRedraw = 1;
        state->handlesShown = 1;
    }
}

int32_t HOST_ABI queryAction(void* instance)
{
    ToolState* state = stateOf(instance);
    return state->status == kStatusFailed ? kActionNone : state->pendingAction;
}

void HOST_ABI finishEdit(void* instance)
{
    ToolState* state = stateOf(instance);
    state->pendingAction = kActionNone;
    state->handlesShown = 0;
}

void HOST_ABI releaseTool(void* instance)
{
    // The toggle is read out before the release, so the record is not touched afterwards.
    placeOnLineDefault = stateOf(instance)->placeOnLine;
    releaseTracked(nullptr);
}

int32_t HOST_ABI redrawQuery(void* instance)
{
    // Asking does not clear the flag; drawOverlay does, once it has drawn.
    return stateOf(instance)->needsRedraw != 0 ? kRedrawNeeded : 0;
}

int32_t HOST_ABI handleCount(void* instance)
{
    ToolState* state = stateOf(instance);
    return state->handlesShown != 0 ? state->pointCount : 0;
}

int32_t HOST_ABI handlePosition(void* instance, int32_t /*unused*/, int32_t handle, double* position)
{
    ToolState* state = stateOf(instance);
    if (state->status == kStatusFailed || !isHandle(state, handle))
        return 0;
    // As bytes: the query runs no floating-point instruction, and goes to the
    // host without a boundary.
    copyCoordinates(position, &state->positions[handle]);
    // Counted from one, so that handle 0 answers 1 and differs from the 0 of a refusal.
    return handle + 1;
}

int32_t HOST_ABI dragHandle(void* instance, const HostToolEvent* event, int32_t handle)
{
    ToolState* state = stateOf(instance);
    if (state->status == kStatusFailed || !isHandle(state, handle))
        return handle;
    if (state->picking != 0) {
        pick(state, event->flags, handle);
    } else {
        const Vec3& dir = state->lineDirection;
        double travel = dir.x * event->delta[0] + dir.y * event->delta[1] + dir.z * event->delta[2];
        bool fast = (event->flags & kEventFlagRightButton) != 0;
        // Set from dragBase and not added to the current distance, so repeated calls in one drag
        // do not pile up. With a base of 5 and a travel of 10, the right button gives 15 and a
        // drag without it gives 6.
        state->distance = state->dragBase + (fast ? travel : 0.1 * travel);
    }
    state->pendingAction = kActionRebuild;
    state->needsRedraw = 1;
    return handle;
}

int32_t HOST_ABI buttonDown(void* instance, const HostToolEvent* event)
{
    ToolState* state = stateOf(instance);
    constexpr int32_t kApplyContinue = kEventFlagCtrl | kEventFlagRightButton;
    // Both bits must be set; Ctrl or the right button alone is an ordinary press.
    if ((event->flags & kApplyContinue) == kApplyContinue) {
        state->pendingAction = kActionApplyContinue;
        state->handlesShown = 0;
        state->needsRedraw = 1;
        resetPicking(state);
        return 1;
    }
    state->dragBase = state->distance;
    state->handlesShown = 1;
    return 0;
}

}  // namespace tavro
