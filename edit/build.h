// The build: the host's call that gathers the selection and moves the points.
#pragma once

#include "host/edit_op.h"

namespace tavro {

inline constexpr const char* kBuildFailed = "Failed";

// The host's build call: null on success, "Failed" on every failure.
const char* HOST_ABI buildEdit(void* instance, const HostEditOp* op);

}  // namespace tavro
