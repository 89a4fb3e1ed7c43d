// One random host session: a random mesh, a random injected fault or none,
// and a random but legal sequence of host calls, every answer and host call
// of the module checked against the tool model.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace simhost::validate {

// Ways to make the validator itself wrong, so that its own tests can show
// that a wrong expectation is caught.
struct SessionConfig {
    double moveBias = 0.0;  // added to every expected move position
};

struct SessionOutcome {
    bool        passed = true;
    std::string failure;        // the first check that failed, with the event before it
    std::string fault;          // the injected fault, "none" when the session has none
    std::string numbering;      // how the host numbered the mesh's points
    int32_t     events = 0;
    int32_t     builds = 0;
    int32_t     movingBuilds = 0;   // successful builds that moved points
    int32_t     failedBuilds = 0;
    bool        heapFaultSkipped = false;  // a heap fault was drawn but the module has no heap probe
};

// Runs the session of this seed against a fresh load of the module. With a
// log, every event and its result is written to it.
SessionOutcome runRandomSession(const std::string& modulePath, uint64_t seed, const SessionConfig& config,
                          std::ostream* log);

}  // namespace simhost::validate
