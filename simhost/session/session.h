// simhost/session: the session words and their reader (session), the player
// (runner), a step's record, text and effects, the transcript and the
// expected transcript a run is compared with, the overlay's sight, the demo
// session and the mesh's description. Includes the host
// library (simhost/*.h) and simhost/obj; nothing else of simhost.
//
// Sessions: a person's gestures and panel entries, one step per line, "#"
// starting a comment. The words: docs/session-format.md.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "simhost/mesh.h"

namespace simhost::cli {

enum class StepKind {
    Primary,      // primary L
    Foreground,   // foreground L...
    Background,   // background L... | background none
    Select,       // select P... | select layer L... | select none
    Activate,     // activate [VERSION]
    Press,        // press [ctrl] [left|right]
    Pick,         // pick [ctrl] [left|right] (H | at X Y Z)
    Drag,         // drag [ctrl] [left|right] DX DY DZ [handle H | at X Y Z] [steps N]
    Move,         // move [ctrl] [left|right] DX DY DZ (handle H | at X Y Z): one drag step, travel from the press
    Type,         // type LABEL (VALUE | on | off)
    Event,        // event CODE
    Apply,        // apply
    Release,      // release
    Panel,        // panel
    Show,         // show
    Redraw,       // redraw
};

enum class SelectMode { Points, Layers, None };

struct Step {
    int                  line = 0;
    std::string          text;            // the line as written, without its comment
    StepKind             kind = StepKind::Show;
    std::vector<int32_t> numbers;         // layers or points
    SelectMode           selectMode = SelectMode::Points;
    int32_t              flags = 0;       // host event flags
    std::optional<int32_t> handle;        // pick, drag, move
    std::optional<Vec3d> at;              // pick, drag, move: the handle nearest this point
    Vec3d                travel;          // drag, move
    int32_t              dragSteps = 4;
    std::optional<int32_t> version;       // activate
    std::string          label;           // type
    double               value = 0.0;     // type: a number, as written (NaN and infinities too)
    std::optional<bool>  onOff;           // type: "on" or "off" in place of a number
    int32_t              code = 0;        // event
};

struct Session {
    std::string       name;   // used in messages
    std::vector<Step> steps;
};

// A session that cannot be run; the message names the file and line.
struct SessionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws SessionError at the first line that is not a valid step.
Session parseSession(std::string_view text, const std::string& name);
// One step given alone, as a live session receives them: a line of the
// session format without its line break. Throws SessionError, its message
// the fault alone (no file or line: the caller has none), for a line that is
// not one valid step: a malformed one, one that holds a line break or a
// control character, or one that is blank or only a comment. Its line
// number is 0 until the caller numbers it.
Step parseStep(std::string_view line);
Session readSessionFile(const std::string& path);
// The session on standard input; a closed or unreadable one is an error.
Session readSessionInput();

// The message for a fault at a step: "NAME:LINE: what".
std::string stepMessage(const std::string& name, int line, const std::string& what);

}  // namespace simhost::cli
