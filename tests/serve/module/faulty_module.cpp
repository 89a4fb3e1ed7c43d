// The shipped tool, loaded from its own file, but for three host event codes
// that end the process as a broken module would: "event 66" crashes it
// (SIGSEGV), "event 67" hangs it, "event 68" exits it with status 3. Every
// other call goes to the tool, so that a session on it edits as on the
// shipped module, and a step of a session chooses when the module fails.
#include <csignal>
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

#include "host/tool_record.h"
#include "tests/serve/module/test_module.h"

namespace {

constexpr int32_t kCrash = 66;
constexpr int32_t kHang = 67;
constexpr int32_t kExit = 68;
constexpr int kExitStatus = 3;

ToolEventFn g_toolEvent = nullptr;  // the tool's own

const HostModuleDescriptor* tool()
{
    static const HostModuleDescriptor* descriptor = [] {
        void* library = dlopen(TAVRO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            std::abort();
        auto* found = static_cast<const HostModuleDescriptor*>(dlsym(library, "_mod_descrip"));
        if (found == nullptr || found->startup() != kStartupResult)
            std::abort();
        return found;
    }();
    return descriptor;
}

void HOST_ABI faultyToolEvent(void* instance, int32_t code)
{
    if (code == kCrash)
        std::raise(SIGSEGV);
    if (code == kHang) {
        for (;;)
            pause();
    }
    if (code == kExit)
        _exit(kExitStatus);
    g_toolEvent(instance, code);
}

}  // namespace

int32_t HOST_ABI activateTestTool(int32_t version, GlobalLookupFn lookup, HostToolRecord* record)
{
    int32_t result = tool()->servers->server.activate(version, lookup, record);
    if (result == kActivateOk) {
        g_toolEvent = record->handlers->toolEvent;
        record->handlers->toolEvent = faultyToolEvent;
    }
    return result;
}
