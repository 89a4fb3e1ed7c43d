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

// The steps and the moved points.
void printTranscript(std::ostream& out, const RunResult& result);
// "wrote WHAT: PATH" lines.
void printWritten(std::ostream& out, const std::vector<WrittenFile>& written);
nlohmann::json transcriptJson(const RunResult& result, const std::vector<WrittenFile>& written);
// The JSON as text; a text that is not valid UTF-8 has its faulty bytes replaced.
std::string transcriptJsonText(const RunResult& result, const std::vector<WrittenFile>& written);

}  // namespace simhost::cli
