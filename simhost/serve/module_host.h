// The module host: the process that loads the module for simhost serve and
// plays the steps it is handed, one at a time, answering each with its
// record and what it changed (the protocol: module_host_protocol.h). It
// opens nothing but the module: the mesh comes over its pipe.
#pragma once

#include <iosfwd>
#include <string>

namespace simhost::cli {

inline constexpr int kModuleHostMalformed = 2;  // the exit code after a malformed frame

// Talks the protocol on standard input and output, which it keeps for
// itself: anything else written to standard output goes to standard error.
// what: the module host as its hello names it. The exit code: 0 once told to
// quit or the pipe closes, 1 when the module cannot be loaded, 2 after a
// malformed frame; every fault is said on err.
int runModuleHostOnStdio(const std::string& what, std::ostream& err);

// The same on the two descriptors given.
int runModuleHost(int in, int out, const std::string& what, std::ostream& err);

}  // namespace simhost::cli
