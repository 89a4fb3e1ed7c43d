// The replay in a build without the replay page (the 32-bit build, which
// draws no pictures either): every other part of the command line works;
// asking for a replay is refused with the reason.
#include <stdexcept>

#include "simhost/outputs/replay.h"

namespace simhost::cli {

ReplayRecorder::ReplayRecorder(const ObjMesh& mesh) : mesh_(mesh)
{
    throw std::runtime_error("this build of simhost writes no replays (the 64-bit build does)");
}

void ReplayRecorder::record(const StepRecord&, std::string, const Host&) {}

void ReplayRecorder::writeFile(const std::string&, const std::string&) const {}

}  // namespace simhost::cli
