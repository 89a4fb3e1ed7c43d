// Gathering the moving points and the reference points from the host's mesh.
#pragma once

#include "host/edit_op.h"
#include "tool/tool_state.h"

namespace tavro {

int32_t allocateBuffers(const HostEditOp* op, ToolState* state);
int32_t scanMovingPoints(const HostEditOp* op, ToolState* state);
int32_t scanReferencePoints(const HostEditOp* op, ToolState* state);

// Scan callbacks; userData is the tool state. They always return 0.
int32_t takeMovingPoint(void* userData, const HostPointInfo* point);
int32_t takeForegroundPoint(void* userData, const HostPointInfo* point);
int32_t takeBackgroundPoint(void* userData, const HostPointInfo* point);
int32_t takeBackgroundPolygon(void* userData, const HostPolygonInfo* polygon);

}  // namespace tavro
