// simhost validate in a build without the validator.
#include "simhost/cli/commands.h"

namespace simhost::cli {

Command addValidateCommand(CLI::App&, Common&)
{
    return {nullptr, {}, "this build has no validator"};
}

}  // namespace simhost::cli
