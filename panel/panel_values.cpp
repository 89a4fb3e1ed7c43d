#include "panel/panel_values.h"

#include <cmath>
#include <cstring>

#include "edit/line.h"
#include "host/tool_record.h"
#include "panel/panel_tables.h"
#include "tool/tool_state.h"

namespace tavro {

int32_t activeFlag = 0;
int32_t helpChoice = 0;

namespace {

double component(const Vec3& v, int32_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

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
            setFromCoordinate(instance, controlId - kControlPositionX, v);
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

void setFromCoordinate(void* instance, int32_t axis, double value)
{
    auto* state = static_cast<ToolState*>(instance);
    double along = component(state->lineDirection, axis);
    if (along == 0.0)
        return;  // the line does not move along this axis
    // Once the line is computed, the distance is counted from where the
    // placement puts the object point at distance 0, not from the entries:
    // the last build moved a moving line start or object point, and a
    // reference object point never moves, so that counting from the entries
    // would miss the value or move the points again at each typing.
    Vec3 origin{};
    if (placementOrigin(state, &origin)) {
        state->distance = (value - component(origin, axis)) / along;
    } else if (state->placeOnLine != 0) {
        state->distance = (value - component(state->positions[state->lineStartIndex], axis)) / along;
    } else {
        double travel = (value - component(state->positions[state->objectIndex], axis)) / along;
        state->distance = travel + state->distance;
    }
}

}  // namespace tavro
