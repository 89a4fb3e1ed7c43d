// The transcript of a run, printed as it happens: for a person (text) or
// for scripts (JSON Lines: one object per line, see docs/session-format.md).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "simhost/session/run_record.h"

namespace simhost::cli {

struct WrittenFile {
    std::string what;  // "edited mesh", "picture", ...
    std::string path;
};

enum class TranscriptForm { Text, JsonLines, None };

// Each part is printed and flushed at once; a part that standard output
// does not take throws std::runtime_error, so that the run fails before any
// file is committed.
// How many moved points the text form lists at the end, unless it is told
// to list every one; the JSON Lines form always lists every one.
inline constexpr size_t kPointsListed = 10;

class Transcript {
public:
    Transcript(std::ostream& out, TranscriptForm form, bool allPoints = false)
        : out_(out), form_(form), allPoints_(allPoints)
    {
    }

    void begin(const std::string& session, const std::string& mesh, const std::string& module);
    // A step, with its text form (stepText) where the form is text.
    void step(const StepRecord& step, const std::string& text);
    // Whether step() prints the step's text form.
    bool showsText() const { return form_ == TranscriptForm::Text; }
    // The end of a run that succeeded, made before the outputs are committed
    // (making it can fail); print it with end() once they are.
    std::string ending(const RunResult& result, const std::vector<WrittenFile>& written) const;
    void end(const std::string& ending);
    // The end of a run that failed (JSON Lines only: the text form's error
    // goes to standard error alone).
    void failed(const std::string& message);

private:
    void put(const std::string& text);
    void putJson(const nlohmann::json& object);

    std::ostream&  out_;
    TranscriptForm form_;
    bool           allPoints_;
};

// One step's lines in the text form, without line breaks: the step, what
// the host did, messages and the panel.
std::vector<std::string> stepLines(const StepRecord& step);
// Those lines as the text transcript prints them, each ended by a line break.
std::string stepText(const std::vector<std::string>& lines);

// One object of the JSON Lines form as text; text that is not valid UTF-8
// has its faulty bytes replaced.
std::string jsonLine(const nlohmann::json& object);

// A step's object in the JSON Lines form.
nlohmann::json stepJson(const StepRecord& step);
// The end's object of a run that succeeded, without the files it wrote:
// the steps, the moved points before and after, the tool's last drawing.
nlohmann::json endJson(const RunResult& result);

// The JSON forms of a point, the panel's values and the tool's drawing, as
// the transcript writes them and the replay page reads them.
nlohmann::json pointJson(const Vec3d& p);
nlohmann::json panelJson(const PanelValues& panel);
nlohmann::json drawingJson(const std::vector<WireCall>& drawing);

}  // namespace simhost::cli
