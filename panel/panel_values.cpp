#include "panel/panel_values.h"

#include <cmath>
#include <cstring>

#include "edit/line.h"
#include "host/tool_record.h"
#include "panel/panel_tables.h"
#include "tool/tool_state.h"

namespace tavro {

namespace {

// The values the getter hands out for the hidden control (1 while the tool is
// ready, recomputed at every read) and for the help list (always 0).
int32_t activeFlag = 0;
int32_t helpChoice = 0;

double* componentAddress(Vec3& v, int32_t axis)
{
    return axis == 0 ? &v.x : axis == 1 ? &v.y : &v.z;
}

double readDouble(const void* value)
{
    double v = 0.0;
    std::memcpy(&v, value, sizeof v);
    return v;
}

}  // namespace

void* HOST_ABI panelGet(void* instance, int32_t controlId)
{
    auto* state = static_cast<ToolState*>(instance);
    if (state->status == kStatusFailed)
        return nullptr;
    switch (controlId) {
    case kControlActive:
        activeFlag = state->status == kStatusReady ? 1 : 0;
        return &activeFlag;
    case kControlInfo:
        return const_cast<char*>(infoText);
    case kControlPositionX:
    case kControlPositionY:
    case kControlPositionZ:
        if (state->positions == nullptr)
            return nullptr;
        return componentAddress(state->positions[state->objectIndex], controlId - kControlPositionX);
    case kControlPercent:
        return &state->percent;
    case kControlDistance1:
        return &state->distance;
    case kControlDistance2:
        return &state->remaining;
    case kControlHelp:
        return &helpChoice;
    case kControlOnLine:
        return &state->placeOnLine;
    default:
        return nullptr;
    }
}

int32_t HOST_ABI panelSet(void* instance, int32_t controlId, const void* value)
{
    auto* state = static_cast<ToolState*>(instance);
    if (state->status == kStatusFailed || value == nullptr)
        return kSetIgnored;
    if (controlId >= kControlPositionX && controlId <= kControlDistance2) {
        // A value that is not finite, or one whose distance overflows, would
        // carry every moving point to a non-finite position: it is refused
        // like an unknown control, and distance keeps its value.
        double v = readDouble(value);
        if (!std::isfinite(v))
            return kSetIgnored;
        double before = state->distance;
        switch (controlId) {
        case kControlPercent:
            state->distance = state->lineLength * v;
            break;
        case kControlDistance1:
            state->distance = v;
            break;
        case kControlDistance2:
            state->distance = state->lineLength - v;
            break;
        default:
            setDistanceFromCoordinate(state, controlId - kControlPositionX, v);
            break;
        }
        if (!std::isfinite(state->distance)) {
            state->distance = before;
            return kSetIgnored;
        }
    } else if (controlId == kControlOnLine) {
        std::memcpy(&state->placeOnLine, value, sizeof state->placeOnLine);
    } else {
        return kSetIgnored;
    }
    state->pendingAction = kActionRebuild;
    return kSetHandled;
}

}  // namespace tavro
