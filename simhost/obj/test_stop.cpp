// The test build's stopping points (test_stop.h); nothing in any other build.
#include "simhost/obj/test_stop.h"

#ifdef SIMHOST_TEST_STOPS
#include <csignal>
#include <cstdlib>
#include <cstring>
#endif

namespace simhost::cli {

void stopForTest([[maybe_unused]] const char* moment)
{
#ifdef SIMHOST_TEST_STOPS
    const char* wanted = std::getenv("SIMHOST_TEST_STOP");
    if (wanted != nullptr && std::strcmp(wanted, moment) == 0)
        std::raise(SIGSTOP);
#endif
}

}  // namespace simhost::cli
