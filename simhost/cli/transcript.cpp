/*
 * Reports a run as readable text or as JSON. printTranscript and transcriptJson both walk the step
 * records in order and then list the points that RunResult::moved finds changed; the JSON also
 * holds the tool's last drawing and the files written. transcriptJsonText turns that JSON into
 * text. Nothing here changes the run.
 */
#include "simhost/cli/transcript.h"

#include <cstdio>
#include <ostream>

#include <nlohmann/json.hpp>

namespace simhost::cli {

namespace {

// %g rounds to six significant digits, so 1.0000001 prints as 1 and a point that barely moved can
// show the same coordinates twice. The JSON takes the doubles unrounded. Three such numbers need
// far less than the 120 characters.
std::string coordinates(const Vec3d& p)
{
    char text[120];
    std::snprintf(text, sizeof text, "(%g, %g, %g)", p.x, p.y, p.z);
    return text;
}

std::string panelLine(const PanelValues& v)
{
    return "object point (" + v.positionX + ", " + v.positionY + ", " + v.positionZ + ")  Percent " + v.percent +
           "  Distance_1 " + v.distance1 + "  _2 " + v.distance2 + "  Tavro mek " + v.onLine;
}

// Empty when the step ran no build, which lets printTranscript leave the part out. Otherwise it
// gives for example "1 build, ok" or "3 builds, 2 failed" followed by the text of the last failure
// in brackets.
std::string buildsText(const StepRecord& s)
{
    if (s.builds == 0)
        return "";
    std::string text = std::to_string(s.builds) + (s.builds == 1 ? " build" : " builds");
    if (s.failedBuilds.empty())
        return text + ", ok";
    return text + ", " + std::to_string(s.failedBuilds.size()) + " failed (\"" + s.failedBuilds.back() + "\")";
}

nlohmann::json point(const Vec3d& p)
{
    return nlohmann::json::array({p.x, p.y, p.z});
}

// These names are what readers of the JSON find under "call". The empty string is for a value
// outside the three kinds.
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

void printTranscript(std::ostream& out, const RunResult& result)
{
    out << "session " << result.sessionName << " on mesh " << result.meshName << "\n";
    out << "module " << result.modulePath << "\n\n";
    for (const StepRecord& s : result.steps) {
        out << "[" << s.line << "] " << s.text << "\n";
        // The parts are joined on one line, as in "outcome; 1 build, ok; overlay drawn", each left
        // out when it has nothing to say.
        std::string detail = s.outcome;
        std::string builds = buildsText(s);
        if (!builds.empty())
            detail += "; " + builds;
        if (s.drew)
            detail += "; overlay drawn";
        out << "    " << detail << "\n";
        for (const ShownMessage& m : s.messages)
            out << "    message: \"" << m.first << "\" / \"" << m.second << "\"\n";
        if (s.panel)
            out << "    panel: " << panelLine(*s.panel) << "\n";
        // Puts a bar before each line of the panel's text. Blank lines inside it are kept, while a
        // final line break adds no line, since start then equals the size and the loop ends.
        if (!s.panelText.empty()) {
            size_t start = 0;
            while (start < s.panelText.size()) {
                size_t stop = s.panelText.find('\n', start);
                if (stop == std::string::npos)
                    stop = s.panelText.size();
                out << "    | " << s.panelText.substr(start, stop - start) << "\n";
                start = stop + 1;
            }
        }
    }
    out << "\n";
    size_t moved = 0;
    for (size_t i = 0; i < result.after.size(); ++i) {
        if (!result.moved(i))
            continue;
        // The count does two jobs: the heading appears just before the first moved point, and a
        // count still at 0 after the loop means that no point moved.
        if (moved++ == 0)
            out << "moved points:\n";
        out << "  point " << i << ": " << coordinates(result.mesh.mesh.points()[i].position) << " -> "
            << coordinates(result.after[i]) << "\n";
    }
    if (moved == 0)
        out << "no point moved\n";
}

void printWritten(std::ostream& out, const std::vector<WrittenFile>& written)
{
    for (const WrittenFile& f : written)
        out << "wrote " << f.what << ": " << f.path << "\n";
}

nlohmann::json transcriptJson(const RunResult& result, const std::vector<WrittenFile>& written)
{
    // Created as an array so that a run without steps gives [] and not null; the messages, moved
    // points and drawing below start the same way.
    nlohmann::json steps = nlohmann::json::array();
    for (const StepRecord& s : result.steps) {
        nlohmann::json step = {
            {"line", s.line},         {"step", s.text},   {"outcome", s.outcome},
            {"builds", s.builds},     {"failedBuilds", s.failedBuilds},
            {"drew", s.drew},         {"handles", s.handles},
        };
        nlohmann::json messages = nlohmann::json::array();
        // Two strings in braces become a two-element array, so each message is a pair such as
        // ["first", "second"].
        for (const ShownMessage& m : s.messages)
            messages.push_back({m.first, m.second});
        step["messages"] = messages;
        // The "panel" key is missing, not null, for a step without a panel; "panelText" is
        // likewise left out when empty.
        if (s.panel) {
            step["panel"] = {
                {"Position X", s.panel->positionX}, {"Y", s.panel->positionY},
                {"Z", s.panel->positionZ},          {"Percent", s.panel->percent},
                {"Distance_1", s.panel->distance1}, {"_2", s.panel->distance2},
                {"Tavro mek", s.panel->onLine},
            };
        }
        if (!s.panelText.empty())
            step["panelText"] = s.panelText;
        steps.push_back(step);
    }
    nlohmann::json moved = nlohmann::json::array();
    for (size_t i = 0; i < result.after.size(); ++i) {
        // Point numbers count from 0, as in the text transcript.
        if (result.moved(i))
            moved.push_back({{"point", i}, {"before", point(result.mesh.mesh.points()[i].position)},
                             {"after", point(result.after[i])}});
    }
    nlohmann::json drawing = nlohmann::json::array();
    for (const WireCall& c : result.drawing) {
        nlohmann::json call = {{"call", kindName(c.kind)}, {"code", c.code}};
        // A circle carries a radius but no centre: it stands around the pen, so a reader has to
        // follow the calls before it to place it.
        if (c.kind == WireKind::Circle)
            call["radius"] = c.radius;
        else
            call["point"] = {c.point[0], c.point[1], c.point[2]};
        drawing.push_back(call);
    }
    nlohmann::json files = nlohmann::json::object();
    // Keyed by the kind of file: if two entries share the same "what", the later path replaces the
    // earlier one.
    for (const WrittenFile& f : written)
        files[f.what] = f.path;
    return {
        {"session", result.sessionName}, {"mesh", result.meshName}, {"module", result.modulePath},
        {"steps", steps},                {"moved", moved},          {"drawing", drawing},
        {"written", files},
    };
}

}  // namespace simhost::cli

namespace simhost::cli {

std::string transcriptJsonText(const RunResult& result, const std::vector<WrittenFile>& written)
{
    // Indents by 2 and leaves characters outside ASCII unescaped. The replace handler puts a
    // replacement character where a string is not valid UTF-8; the default handler would throw and
    // the whole transcript would be lost over one bad byte.
    return transcriptJson(result, written).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace simhost::cli
