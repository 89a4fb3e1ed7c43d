// Which module host runs a module: the 64-bit simhost for a 64-bit Linux
// module; for a Windows DLL (or a 32-bit Linux module) the 32-bit simhost
// through qemu-i386, loading it with simhost's own image loader, or with
// --loader wine the Windows simhost program under the Wine the tests build.
#pragma once

#include <string>

#include "simhost/serve/module_client.h"

namespace simhost::cli {

struct ModuleHostOptions {
    std::string loader;      // "native", "pe", "wine"; empty: by the module's file
    std::string moduleHost;  // the module host program; empty: the one built in this tree
};

// The launch for the module; throws std::runtime_error naming what is
// missing and how to build it.
ModuleHostLaunch chooseModuleHost(const std::string& modulePath, const ModuleHostOptions& options);

}  // namespace simhost::cli
