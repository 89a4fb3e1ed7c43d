// simhost/cli: the executable alone: the argument parsing (cli), one file per
// subcommand under commands/, and the executable's own policies (progress,
// huge pages). It may include every other folder of simhost; none of them
// includes it.
//
// The simulated host's command line: "run", "demo", "info" and, in the
// builds that carry them, "validate" and "serve".
#pragma once

#include <iosfwd>

namespace simhost::cli {

// Parses the arguments and runs the subcommand; the process exit code.
// Nothing is thrown: every fault is a message on err and a nonzero code.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace simhost::cli
