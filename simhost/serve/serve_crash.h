// What simhost serve says when the module crashes: the server runs the
// module in its own process, as the host application does, so a fault in the
// module ends the server; the handler writes which step was running and
// where the session that reproduces it is, then lets the signal end the
// process as it would have.
#pragma once

#include <string>

namespace simhost::cli {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on a
// stack of its own (a runaway recursion in the module still gets its
// message), for the calling thread: the one that runs the module.
void installCrashReport();

// The message for a fault while the step runs; cleared by crashReportDone.
void crashReportDuring(int line, const std::string& step, const std::string& sessionPath,
                       const std::string& replayCommand);
void crashReportDone();

}  // namespace simhost::cli
