/*
 * Turns step records and the run's result into readable text or JSON Lines and writes them to a
 * stream. The free functions only build lines and objects; the Transcript methods choose the form
 * and send it through put, the one place that writes. A run calls begin, then step for each step,
 * and closes with end or failed. The closing text is built by ending and printed separately by
 * end, so a failure while building it leaves nothing half printed.
 */
#include "simhost/session/transcript.h"
#include "simhost/session/display_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace simhost::cli {

namespace {

// A panel value as a person reads it: six digits, "-" where the tool gives none.
std::string shown(const std::optional<double>& value)
{
    if (!value)
        return "-";
    // Six significant digits with sign and exponent, such as -1.23457e-308, take 13 characters, so
    // 32 leave ample room.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", *value);
    return text;
}

std::string toggleText(const std::optional<int32_t>& value)
{
    // Three states: no value gives "-", zero gives "off", and a value other than zero gives "on".
    return !value ? "-" : *value == 0 ? "off" : "on";
}

std::string panelLine(const PanelValues& v)
{
    return "object point (" + shown(v.positionX) + ", " + shown(v.positionY) + ", " + shown(v.positionZ) +
           ")  Percent " + shown(v.percent) + "  Distance_1 " + shown(v.distance1) + "  _2 " + shown(v.distance2) +
           "  Tavro mek " + toggleText(v.onLine);
}

// A panel value for scripts: a number that reads back as the same double;
// null where the tool gives none; a value that is not finite, which JSON has
// no number for, as "inf", "-inf" or "nan".
nlohmann::json valueJson(const std::optional<double>& value)
{
    if (!value)
        return nullptr;
    if (std::isnan(*value))
        return "nan";
    if (std::isinf(*value))
        return *value > 0 ? "inf" : "-inf";
    return *value;
}

std::string buildsText(const StepRecord& s)
{
    if (s.builds == 0)
        return "";
    std::string text = std::to_string(s.builds) + (s.builds == 1 ? " build" : " builds");
    if (s.failedBuilds.empty())
        return text + ", ok";
    // Only the last failure is quoted: two builds that failed with "a" and then "b" read as 2
    // builds, 2 failed ("b").
    return text + ", " + std::to_string(s.failedBuilds.size()) + " failed (\"" + s.failedBuilds.back() + "\")";
}


const char* kindName(WireKind kind)
{
    switch (kind) {
    case WireKind::MoveTo:
        return "moveTo";
    case WireKind::LineTo:
        return "lineTo";
    case WireKind::Circle:
        return "circle";
    }
    return "";
}

}  // namespace

std::vector<std::string> stepLines(const StepRecord& s)
{
    std::vector<std::string> lines = {"[" + std::to_string(s.line) + "] " + s.text};
    // A failure takes the place of the outcome in the text form, whereas the JSON form keeps both.
    std::string detail = s.failure.empty() ? s.outcome : "failed: " + s.failure;
    std::string builds = buildsText(s);
    if (!builds.empty())
        detail += "; " + builds;
    if (s.drew)
        detail += "; overlay drawn";
    lines.push_back("    " + detail);
    for (const ShownMessage& m : s.messages)
        lines.push_back("    message: \"" + m.first + "\" / \"" + m.second + "\"");
    if (!s.noEffect.empty())
        lines.push_back("    no effect: " + s.noEffect);
    if (s.panel)
        lines.push_back("    panel: " + panelLine(*s.panel));
    // Splits the panel text at its line breaks. Empty lines inside are kept, but a final break
    // adds none: "a", break, break, "b", break gives the three lines "a", "" and "b". Without a
    // final break, start ends up one past the size, which also stops the loop.
    size_t start = 0;
    while (start < s.panelText.size()) {
        size_t stop = s.panelText.find('\n', start);
        if (stop == std::string::npos)
            stop = s.panelText.size();
        lines.push_back("    | " + s.panelText.substr(start, stop - start));
        start = stop + 1;
    }
    return lines;
}

std::string stepText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string jsonLine(const nlohmann::json& object)
{
    // The indent of -1 keeps the object on one line, and breaks inside strings are escaped, so one
    // object stays one line. The replace handler matters because the library's default throws on
    // invalid UTF-8.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

nlohmann::json stepJson(const StepRecord& s)
{
    nlohmann::json step = {
        {"type", "step"},     {"line", s.line},     {"step", s.text},
        {"outcome", s.outcome}, {"builds", s.builds}, {"failedBuilds", s.failedBuilds},
        {"drew", s.drew},     {"handles", s.handles},
    };
    // Failure, panel, panelText and noEffect appear only when there is something to tell, so a
    // reader must test for the key. Messages is present even when empty, as a list of two-string
    // arrays.
    if (!s.failure.empty())
        step["failure"] = s.failure;
    nlohmann::json messages = nlohmann::json::array();
    for (const ShownMessage& m : s.messages)
        messages.push_back({m.first, m.second});
    step["messages"] = messages;
    if (s.panel)
        step["panel"] = panelJson(*s.panel);
    if (!s.panelText.empty())
        step["panelText"] = s.panelText;
    if (!s.noEffect.empty())
        step["noEffect"] = s.noEffect;
    return step;
}

nlohmann::json endJson(const RunResult& result)
{
    nlohmann::json moved = nlohmann::json::array();
    // The index is the point's number in both meshes, so before and after must hold the points in
    // the same order.
    for (size_t i = 0; i < result.after.size(); ++i) {
        if (result.moved(i))
            moved.push_back({{"point", i}, {"before", pointJson(result.before().points()[i].position)},
                             {"after", pointJson(result.after[i])}});
    }
    return {{"type", "end"},
            {"ok", true},
            {"steps", result.steps.size()},
            {"moved", moved},
            {"drawing", drawingJson(result.drawing)}};
}

nlohmann::json pointJson(const Vec3d& p)
{
    return nlohmann::json::array({p.x, p.y, p.z});
}

nlohmann::json panelJson(const PanelValues& panel)
{
    // This JSON type sorts its keys, so the output does not follow the order of kPanelNumbers.
    nlohmann::json values;
    for (const PanelNumber& number : kPanelNumbers)
        values[number.label] = valueJson(panel.*number.value);
    // The toggle is written as "on" or "off"; where the tool gives none it becomes null, not the
    // "-" of the text form.
    values["Tavro mek"] = panel.onLine ? nlohmann::json(toggleText(panel.onLine)) : nlohmann::json(nullptr);
    return values;
}

nlohmann::json drawingJson(const std::vector<WireCall>& drawing)
{
    nlohmann::json calls = nlohmann::json::array();
    for (const WireCall& c : drawing) {
        nlohmann::json call = {{"call", kindName(c.kind)}, {"code", c.code}};
        // A circle carries a radius and no point; the other calls carry a point and no radius.
        if (c.kind == WireKind::Circle)
            call["radius"] = c.radius;
        else
            call["point"] = {c.point[0], c.point[1], c.point[2]};
        calls.push_back(call);
    }
    return calls;
}

// Flushing before the test matters: a write the stream has only buffered can still fail when it is
// pushed out. With the form None nothing is written, so nothing can throw here.
void Transcript::put(const std::string& text)
{
    if (form_ == TranscriptForm::None)
        return;
    out_ << text;
    out_.flush();
    if (!out_)
        throw std::runtime_error("cannot write the transcript to standard output");
}

void Transcript::putJson(const nlohmann::json& object)
{
    put(jsonLine(object));
}

void Transcript::begin(const std::string& session, const std::string& mesh, const std::string& module)
{
    // The form None also takes the text branch, where put drops it.
    if (form_ == TranscriptForm::JsonLines)
        putJson({{"type", "start"}, {"session", session}, {"mesh", mesh}, {"module", module}});
    else
        put("session " + session + " on mesh " + mesh + "\nmodule " + module + "\n\n");
}

// The JSON form ignores the text and the text form ignores the record, so the caller must have the
// text ready whenever showsText is true.
void Transcript::step(const StepRecord& step, const std::string& text)
{
    if (form_ == TranscriptForm::JsonLines)
        putJson(stepJson(step));
    else
        put(text);
}

std::string Transcript::ending(const RunResult& result, const std::vector<WrittenFile>& written) const
{
    // Nothing is printed: a scan's million moved points are not put in words.
    if (form_ == TranscriptForm::None)
        return {};
    if (form_ == TranscriptForm::JsonLines) {
        // Starts as an object so that a run without files gives {} and not null. Entries are keyed
        // by what the file is, so a repeated name keeps the last path.
        nlohmann::json files = nlohmann::json::object();
        for (const WrittenFile& f : written)
            files[f.what] = f.path;
        nlohmann::json end = endJson(result);
        end["written"] = files;
        return jsonLine(end);
    }
    std::vector<size_t> moved;
    for (size_t i = 0; i < result.after.size(); ++i) {
        if (result.moved(i))
            moved.push_back(i);
    }
    std::string text = "\n";
    // With 25 moved points and no request for all, 10 are listed, the heading names both numbers,
    // and the closing line says 15 more.
    size_t listed = allPoints_ ? moved.size() : std::min(moved.size(), kPointsListed);
    if (moved.empty())
        text += "no point moved\n";
    else if (listed == moved.size())
        text += "moved points (" + std::to_string(moved.size()) + "):\n";
    else
        text += "moved points (" + std::to_string(moved.size()) + "; the first " + std::to_string(listed) +
                " listed, --all-points lists every one):\n";
    for (size_t k = 0; k < listed; ++k) {
        size_t i = moved[k];
        text += "  point " + std::to_string(i) + ": " + coordinates(result.before().points()[i].position) +
                " -> " + coordinates(result.after[i]) + "\n";
    }
    if (listed < moved.size())
        text += "  ... and " + std::to_string(moved.size() - listed) + " more\n";
    for (const WrittenFile& f : written)
        text += "wrote " + f.what + ": " + f.path + "\n";
    return text;
}

void Transcript::end(const std::string& ending)
{
    put(ending);
}

void Transcript::failed(const std::string& message)
{
    // The other forms print nothing here, so a text transcript simply stops after its last step.
    if (form_ == TranscriptForm::JsonLines)
        putJson({{"type", "end"}, {"ok", false}, {"error", message}});
}

}  // namespace simhost::cli
