// Moments at which a test of the executable may stop it, to change its files
// from outside at a known point (the mesh rewritten while the session runs,
// say). Only a build with the tests has them.
#pragma once

namespace simhost::cli {

// In a build with the tests, when the environment variable SIMHOST_TEST_STOP
// names this moment, the process stops itself (SIGSTOP) until it is sent
// SIGCONT; otherwise nothing. The moments: "reading" (the mesh read
// half-way, between the reader's two passes), "played" (the session played,
// before any output is written) and "writing" (the edited mesh's temporary
// file open, nothing read back into it yet).
void stopForTest(const char* moment);

}  // namespace simhost::cli
