// What the host reads when it loads the module: the exported descriptor, its
// startup and shutdown hooks, and the list with the tool's one server.
#include "host/module_descriptor.h"
#include "module/activation.h"
#include "boundary/fp_boundary.h"

namespace tavro {
namespace {

// The tool's own name among the host's servers.
constexpr char kServerName[] = "KR_Tavro_Mek";

int32_t HOST_ABI moduleStartup()
{
    return kStartupResult;
}

void HOST_ABI moduleShutdown() {}

const HostServerList serverList = {
    {kToolClassName, kServerName, guarded<activateTool>},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace
}  // namespace tavro

extern "C" KR_EXPORT const HostModuleDescriptor _mod_descrip = {
    kModuleMagic,
    kModuleWord1,
    kModuleWord2,
    tavro::guarded<tavro::moduleStartup>,
    tavro::guarded<tavro::moduleShutdown>,
    &tavro::serverList,
};
