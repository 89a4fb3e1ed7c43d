// simhost serve in a build without the server (the 32-bit build, which has
// no replay page for it to show).
#include "simhost/cli/commands.h"

namespace simhost::cli {

Command addServeCommand(CLI::App&, Common&)
{
    return {nullptr, {}, "this build has no server (the 64-bit build has)"};
}

}  // namespace simhost::cli
