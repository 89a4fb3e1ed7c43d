// A tool module that aborts when the host activates it, as a module whose
// own check fails would: what simhost serve must survive long enough to say
// which step ran and where the session is.
#include <cstdlib>

#include "host/module_descriptor.h"

namespace {

constexpr char kServerName[] = "KR_Tavro_Mek";

int32_t HOST_ABI startup()
{
    return kStartupResult;
}

void HOST_ABI shutdown() {}

int32_t HOST_ABI activate(int32_t, GlobalLookupFn, HostToolRecord*)
{
    std::abort();
}

const HostServerList servers = {
    {kToolClassName, kServerName, activate},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const HostModuleDescriptor _mod_descrip = {
    kModuleMagic, kModuleWord1, kModuleWord2, startup, shutdown, &servers,
};
