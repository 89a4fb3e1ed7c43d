// The exchange of values between the panel and the tool state.
#pragma once

#include "host/abi.h"

namespace tavro {

inline constexpr int32_t kSetHandled = 2;
inline constexpr int32_t kSetIgnored = 0;

// The values the getter hands out for the hidden control (1 while the tool is
// ready, recomputed at every read) and for the help list (always 0).
extern int32_t activeFlag;
extern int32_t helpChoice;

void* HOST_ABI panelGet(void* instance, int32_t controlId);
int32_t HOST_ABI panelSet(void* instance, int32_t controlId, const void* value);

}  // namespace tavro
