// The one error reporter of the mesh-edit steps.
#pragma once

#include "host/services.h"
#include "tool/tool_state.h"

namespace tavro {

inline constexpr const char* kCancelLine = " >> Please cancel plug-in";

// Shows the two-line message, marks the tool as having shown a message and
// releases every tracked block. Always returns -1.
int32_t reportError(ToolState* state, const char* message);

}  // namespace tavro
