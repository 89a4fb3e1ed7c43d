/*
 * Holds the toggle default and service pointers shared across the module, and restarts a pick with
 * all three points needed and the measures zeroed.
 */
#include "tool/tool_state.h"

namespace tavro {

int32_t placeOnLineDefault = 1;
const HostPanelService* panelService = nullptr;
const HostMessageService* messageService = nullptr;

void resetPicking(ToolState* state)
{
    state->picking = 1;
    state->needLineStart = 1;
    state->needLineEnd = 1;
    state->needObjectPoint = 1;
    state->percent = 0.0;
    state->dragBase = 0.0;
    state->distance = 0.0;
    state->remaining = 0.0;
    state->lineReady = 0;
}

}  // namespace tavro
