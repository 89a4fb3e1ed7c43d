// The handlers through which the host turns the user's gestures into picks,
// moves along the line, rebuilds and redraws.
#pragma once

#include "host/tool_record.h"

namespace tavro {

void toolEvent(void* instance, int32_t code);
int32_t queryAction(void* instance);
void finishEdit(void* instance);
void releaseTool(void* instance);
int32_t redrawQuery(void* instance);
int32_t handleCount(void* instance);
int32_t handlePosition(void* instance, int32_t unused, int32_t handle, double* position);
int32_t dragHandle(void* instance, const HostToolEvent* event, int32_t handle);
int32_t buttonDown(void* instance, const HostToolEvent* event);

}  // namespace tavro
