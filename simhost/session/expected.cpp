// Expected transcripts: read, compared with a run bit for bit, and written.
#include "simhost/session/expected.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "simhost/session/transcript.h"

namespace simhost::cli {

namespace {

using nlohmann::json;

// A value as the message shows it: numbers with the bits of their double.
std::string shown(const json& value)
{
    // A float's decimal text is followed by its 64 bits in hex, so that 0.0 and -0.0, or two NaNs,
    // can be told apart in a message.
    std::string text = value.dump();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        char hex[32];
        std::snprintf(hex, sizeof hex, " (bits %016" PRIx64 ")", bits);
        text += hex;
    }
    return text;
}

bool sameNumber(const json& e, const json& g)
{
    if (e.is_number_float() && g.is_number_float()) {
        const double a = e.get<double>();
        const double b = g.get<double>();
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    return e == g;
}

std::string joined(const std::string& path, const std::string& part)
{
    return path.empty() ? part : path + "." + part;
}

std::string differs(const std::string& path, const json& e, const json& g)
{
    return (path.empty() ? "" : path + ": ") + "expected " + shown(e) + ", got " + shown(g);
}

// The first place where got differs from expected, as a path of keys
// (points' coordinates as x, y and z) and the two values.
std::optional<std::string> compare(const json& e, const json& g, const std::string& path)
{
    // Numbers come first because an integer and a float are different JSON types that may still be
    // equal.
    if (e.is_number() && g.is_number())
        return sameNumber(e, g) ? std::nullopt : std::optional(differs(path, e, g));
    if (e.is_object() && g.is_object()) {
        for (const auto& [key, value] : e.items()) {
            if (!g.contains(key))
                return joined(path, key) + ": expected " + shown(value) + ", got nothing";
            if (auto d = compare(value, g.at(key), joined(path, key)))
                return d;
        }
        // The first pass has compared the shared keys, so this one looks only for keys the run
        // added.
        for (const auto& [key, value] : g.items()) {
            if (!e.contains(key))
                return joined(path, key) + ": expected nothing, got " + shown(value);
        }
        return std::nullopt;
    }
    if (e.is_array() && g.is_array()) {
        // Arrays of three on both sides get x, y and z in the path whatever they hold, others an
        // index such as [4]. This affects only the wording of the message, not the result.
        const bool point = e.size() == 3 && g.size() == 3;
        for (size_t i = 0; i < std::min(e.size(), g.size()); ++i) {
            const std::string part = point ? std::string(1, "xyz"[i]) : "[" + std::to_string(i) + "]";
            if (auto d = compare(e[i], g[i], path + (point ? "." + part : part)))
                return d;
        }
        // Checked after the shared elements, so a differing element is reported by its own place
        // before a difference in length is.
        if (e.size() != g.size())
            return differs(path, e, g);
        return std::nullopt;
    }
    return e == g ? std::nullopt : std::optional(differs(path, e, g));
}

std::string stepName(size_t index, const json& step)
{
    return "step " + std::to_string(index + 1) + " (line " + step.value("line", json()).dump() + ": " +
           step.value("step", "") + ")";
}

// The moved points by their index.
std::map<uint64_t, json> movedPoints(const json& end)
{
    // The map puts the points in ascending order, which the walk in compareMoved depends on. Of
    // two entries for one point the later stays, and an entry without a point number counts as
    // point 0.
    std::map<uint64_t, json> points;
    for (const json& entry : end.value("moved", json::array()))
        points[entry.value("point", uint64_t{0})] = entry;
    return points;
}

// Walks both sorted maps side by side. The smaller index at the front is missing from the other
// side, so it is the difference; equal indices have their entries compared and both sides advance.
// With points 2 and 5 expected and 2 and 7 moved, 2 is compared, then 5 is reported as left where
// it was.
std::optional<std::string> compareMoved(const json& expected, const json& got)
{
    const std::map<uint64_t, json> e = movedPoints(expected);
    const std::map<uint64_t, json> g = movedPoints(got);
    auto ei = e.begin();
    auto gi = g.begin();
    while (ei != e.end() || gi != g.end()) {
        if (gi == g.end() || (ei != e.end() && ei->first < gi->first))
            return "point " + std::to_string(ei->first) + ": expected it to move from " +
                   ei->second.value("before", json()).dump() + " to " + ei->second.value("after", json()).dump() +
                   ", the run left it where it was";
        if (ei == e.end() || gi->first < ei->first)
            return "point " + std::to_string(gi->first) + ": the run moved it from " +
                   gi->second.value("before", json()).dump() + " to " + gi->second.value("after", json()).dump() +
                   ", expected it to stay";
        if (auto d = compare(ei->second, gi->second, ""))
            return "point " + std::to_string(ei->first) + ": " + *d;
        ++ei;
        ++gi;
    }
    return std::nullopt;
}

}  // namespace

Expectation readExpectation(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the expected transcript \"" + path + "\"");
    // The end stays null until an end line is read; the checks below use that to tell whether one
    // has been seen.
    Expectation expectation{path, {}, json()};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // Blank lines are skipped but still counted, so the line numbers in messages match the
        // file. The file is opened in binary, so a carriage return may remain at the end of a line
        // and counts as blank here.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // With exceptions turned off, text that does not parse comes back as a discarded value,
        // which lets the error below name the file and line.
        json object = json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object())
            throw std::runtime_error(where + "not a JSON object (an expected transcript is the JSON Lines "
                                             "transcript of a run: simhost run --write-expected makes one)");
        // Any further object after the end line is refused, a second end line included.
        if (!expectation.end.is_null())
            throw std::runtime_error(where + "a line after the end line");
        const std::string type = object.value("type", "");
        if (type == "step")
            expectation.steps.push_back(std::move(object));
        else if (type == "end")
            expectation.end = std::move(object);
        else if (type != "start")
            throw std::runtime_error(where + "a line of no known type (start, step or end)");
    }
    if (expectation.end.is_null())
        throw std::runtime_error("the expected transcript \"" + path + "\" has no end line: it is not of a whole run");
    // An end line that lacks "ok" counts as a failed run.
    if (expectation.end.value("ok", false) != true)
        throw std::runtime_error("the expected transcript \"" + path + "\" is of a run that failed");
    return expectation;
}

std::optional<std::string> firstDifference(const Expectation& expected, const RunResult& result)
{
    // The steps both sides have are compared first, so a step that went differently is reported
    // before a difference in the number of steps, which is often only its consequence.
    const size_t steps = std::min(expected.steps.size(), result.steps.size());
    for (size_t i = 0; i < steps; ++i) {
        if (auto d = compare(expected.steps[i], stepJson(result.steps[i]), ""))
            return stepName(i, expected.steps[i]) + ": " + *d;
    }
    if (expected.steps.size() > steps)
        return stepName(steps, expected.steps[steps]) + ": expected, but the run ended after " +
               std::to_string(steps) + " steps";
    if (result.steps.size() > steps)
        return stepName(steps, stepJson(result.steps[steps])) + ": the run went on, but the expected transcript "
               "ends after " + std::to_string(steps) + " steps";
    // The end line is built in the same form as the expected one, but only its moved points and
    // drawing are compared; the step count has already been settled by the two checks above.
    const json end = endJson(result);
    if (auto d = compareMoved(expected.end, end))
        return "moved " + *d;
    if (auto d = compare(expected.end.value("drawing", json::array()), end.at("drawing"), "the last drawing"))
        return *d;
    return std::nullopt;
}

// Writes the lines in the order readExpectation accepts, through the same stepJson and endJson
// that firstDifference compares against. A change to what those give can therefore make
// transcripts written earlier differ.
std::string expectationText(const RunResult& result)
{
    std::string text = jsonLine({{"type", "start"},
                                 {"session", result.sessionName},
                                 {"mesh", result.meshName},
                                 {"module", std::filesystem::path(result.modulePath).filename().string()}});
    for (const StepRecord& step : result.steps)
        text += jsonLine(stepJson(step));
    return text + jsonLine(endJson(result));
}

}  // namespace simhost::cli
