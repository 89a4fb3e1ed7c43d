// Activation: the host's call that starts the tool and fills its record.
#pragma once

#include "host/module_descriptor.h"

namespace tavro {

// 0 when at most one foreground layer is active, 2 without a state query,
// -1 after showing that several foreground layers are active.
int32_t checkSingleLayer(GlobalLookupFn globalLookup, const HostMessageService* messages);

int32_t HOST_ABI activateTool(int32_t version, GlobalLookupFn globalLookup, HostToolRecord* record);

}  // namespace tavro
