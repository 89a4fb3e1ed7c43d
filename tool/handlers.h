// The handlers through which the host turns the user's gestures into picks,
// moves along the line, rebuilds and redraws.
#pragma once

#include "host/tool_record.h"

namespace tavro {

void HOST_ABI toolEvent(void* instance, int32_t code);
int32_t HOST_ABI queryAction(void* instance);
void HOST_ABI finishEdit(void* instance);
void HOST_ABI releaseTool(void* instance);
int32_t HOST_ABI redrawQuery(void* instance);
int32_t HOST_ABI handleCount(void* instance);
int32_t HOST_ABI handlePosition(void* instance, int32_t unused, int32_t handle, double* position);
int32_t HOST_ABI dragHandle(void* instance, const HostToolEvent* event, int32_t handle);
int32_t HOST_ABI buttonDown(void* instance, const HostToolEvent* event);

}  // namespace tavro
