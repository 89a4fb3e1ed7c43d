// The transcript of a run: for a person (text) and for scripts (JSON).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "simhost/cli/runner.h"

namespace simhost::cli {

struct WrittenFile {
    std::string what;  // "mesh", "picture", ...
    std::string path;
};

void printTranscript(std::ostream& out, const RunResult& result, const std::vector<WrittenFile>& written);
nlohmann::json transcriptJson(const RunResult& result, const std::vector<WrittenFile>& written);

}  // namespace simhost::cli
