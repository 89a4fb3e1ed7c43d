// A test module of simhost serve: descriptor.cpp exports its descriptor, and
// the module defines what its one tool does when the host activates it.
#pragma once

#include "host/module_descriptor.h"

int32_t HOST_ABI activateTestTool(int32_t version, GlobalLookupFn lookup, HostToolRecord* record);
