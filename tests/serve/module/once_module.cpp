// A tool module that can be activated once: the first activation leaves a
// marker file (named by TAVRO_ONCE_MARKER), and every later one, in this
// process or another, is refused, as a tool whose trial has run out would
// refuse. A live session that must play its recording again after a failed
// step then cannot repeat it: what simhost serve must notice rather than go
// on with a tool that stopped half way.
#include <cstdio>
#include <cstdlib>

#include "host/tool_record.h"
#include "tests/serve/module/test_module.h"

namespace {

constexpr int32_t kRefused = 1;

int  g_instance = 0;  // the tool's state: it has none

int32_t HOST_ABI noAction(void*)
{
    return kActionNone;
}

const char* HOST_ABI noBuild(void*, const HostEditOp*)
{
    return nullptr;
}

void HOST_ABI nothing(void*) {}

int32_t HOST_ABI noRedraw(void*)
{
    return 0;
}

int32_t HOST_ABI noHandles(void*)
{
    return 0;
}

// Whether this is the first activation: the marker file did not exist and
// now does.
bool firstActivation()
{
    const char* marker = std::getenv("TAVRO_ONCE_MARKER");
    if (marker == nullptr)
        return false;
    if (std::FILE* seen = std::fopen(marker, "r")) {
        std::fclose(seen);
        return false;
    }
    std::FILE* made = std::fopen(marker, "w");
    if (made == nullptr)
        return false;
    std::fclose(made);
    return true;
}

}  // namespace

int32_t HOST_ABI activateTestTool(int32_t, GlobalLookupFn, HostToolRecord* record)
{
    if (!firstActivation())
        return kRefused;
    record->instance = &g_instance;
    record->queryAction = noAction;
    record->buildEdit = noBuild;
    record->finishEdit = nothing;
    record->handlers->releaseTool = nothing;
    record->handlers->redrawQuery = noRedraw;
    record->handlers->handleCount = noHandles;
    return kActivateOk;
}
