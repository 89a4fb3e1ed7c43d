#include "edit/report_error.h"

#include "memory/allocation_registry.h"

namespace tavro {

int32_t reportError(ToolState* state, const char* message)
{
    // Without a message service the message cannot be shown; the failure
    // itself still takes its course.
    if (messageService != nullptr && messageService->showError != nullptr)
        messageService->showError(message, kCancelLine);
    state->status = kStatusMessageShown;
    releaseTracked(nullptr);
    return -1;
}

}  // namespace tavro
