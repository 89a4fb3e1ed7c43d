// The descriptor every test module of simhost serve exports: one tool server
// under the shipped tool's name, whose activation the module defines
// (test_module.h).
#include "tests/serve/module/test_module.h"

namespace {

constexpr char kServerName[] = "KR_Tavro_Mek";

int32_t HOST_ABI startup()
{
    return kStartupResult;
}

void HOST_ABI shutdown() {}

const HostServerList servers = {
    {kToolClassName, kServerName, activateTestTool},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const HostModuleDescriptor _mod_descrip = {
    kModuleMagic, kModuleWord1, kModuleWord2, startup, shutdown, &servers,
};
