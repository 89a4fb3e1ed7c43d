#include "edit/report_error.h"

#include "module/allocation_registry.h"
#include "tool/tool_state.h"

namespace tavro {

int32_t reportError(const char* message)
{
    // Without a message service the message cannot be shown; the failure
    // itself still takes its course.
    if (messageService != nullptr && messageService->showError != nullptr)
        messageService->showError(message, kCancelLine);
    toolState.status = kStatusMessageShown;
    releaseTracked(nullptr);
    return -1;
}

}  // namespace tavro
