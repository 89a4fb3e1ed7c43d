// An expected transcript: what a run of a session on a mesh gave once, which
// every later run must give again, bit for bit. Its form is the run's JSON
// Lines transcript (simhost run --json), so that any such transcript is one:
// the start line names the session, the mesh and the module and is not
// compared; each step line is compared whole (outcome, builds, messages,
// panel values, ...); of the end line the moved points (each position
// before and after), the tool's last drawing and the step count are
// compared, not the files the run wrote. Numbers are compared by their
// bits: JSON numbers written with the digits that read back as the same
// double.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simhost/session/run_record.h"

namespace simhost::cli {

struct Expectation {
    std::string                 path;   // as named, for messages
    std::vector<nlohmann::json> steps;  // the step lines, in order
    nlohmann::json              end;    // the end line
};

// Reads an expected transcript; throws std::runtime_error, naming the file
// and line, for one that is not the JSON Lines transcript of a whole run
// that succeeded.
Expectation readExpectation(const std::string& path);

// The first way the run differs from the expectation, in words: where (the
// step and its line, or the moved point), what, and the expected and the
// run's value; nothing when they are the same.
std::optional<std::string> firstDifference(const Expectation& expected, const RunResult& result);

// The expected transcript of a run, to write to a file: its JSON Lines
// transcript, the module named by its file name alone, no files listed.
std::string expectationText(const RunResult& result);

}  // namespace simhost::cli
