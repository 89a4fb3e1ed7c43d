// A tool module that aborts when the host activates it, as a module whose
// own check fails would: what simhost serve must survive long enough to say
// which step ran and where the session is.
#include <cstdlib>

#include "tests/serve/module/test_module.h"

int32_t HOST_ABI activateTestTool(int32_t, GlobalLookupFn, HostToolRecord*)
{
    std::abort();
}
