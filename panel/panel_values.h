// The exchange of values between the panel and the tool state.
#pragma once

#include <cstdint>

namespace tavro {

inline constexpr int32_t kSetHandled = 2;
inline constexpr int32_t kSetIgnored = 0;

void* panelGet(void* instance, int32_t controlId);
int32_t panelSet(void* instance, int32_t controlId, const void* value);
void setFromCoordinate(void* instance, int32_t axis, double value);

}  // namespace tavro
