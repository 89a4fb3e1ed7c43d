// The exchange of values between the panel and the tool state.
#pragma once

#include "host/abi.h"

namespace tavro {

inline constexpr int32_t kSetHandled = 2;
inline constexpr int32_t kSetIgnored = 0;

void* HOST_ABI panelGet(void* instance, int32_t controlId);
int32_t HOST_ABI panelSet(void* instance, int32_t controlId, const void* value);

}  // namespace tavro
