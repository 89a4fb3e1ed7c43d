// simhost/serve: the web server and its live session: the connection layer
// and its limits (connections, connection, request_head, chunked_body), the
// secret guard, the host's one thread, the routes and their binary answers
// (step_answer, state_answer), the module host the session plays its steps
// in (module_host, module_client, their protocol) and the server's start.
// Includes the host library, simhost/obj, simhost/session and
// simhost/outputs; nothing of simhost/cli.
//
// simhost serve: the tool in a browser, driven by hand on the simulated host,
// every action recorded as a session that `simhost run` replays exactly.
//
// One module, one mesh and one user per server. The page and the server meet
// only through the HTTP interface below.
//
// Starting
//   simhost serve [--mesh M.obj] [--module PATH] [--port N] [--record S.txt]
//                 [--out-mesh OUT.obj] [--primary L] [--foreground L...]
//                 [--background L...] [--select-layer L...]
//                 [--loader native|pe|wine] [--module-host PATH]
//                 [--step-timeout SECONDS] [--resume S.txt] [--tests-dir DIR]
//   prints two lines on standard output, then the transcript of each step:
//     simhost serve: module host: WHAT runs MODULE, loaded by LOADER
//     simhost serve: open http://127.0.0.1:PORT/?key=SECRET (recording to PATH)
//   PORT 0 or none: a free port the system chooses. SECRET: 32 random bytes
//   from getrandom(), in hex. PATH: the session file (below).
//
// Recording
//   --record S.txt names a new file (an existing one is refused); without
//   it, the file is M-session.txt beside the mesh (sample-session.txt in the
//   current directory for the built-in sample), or M-session-2.txt, ... when
//   that exists: no file is ever overwritten. It starts with the layer lines
//   the server starts with:
//     primary L           (--primary, default 1)
//     foreground L...     (--foreground, default the primary layer)
//     background L...     (--background, default every other layer) or
//     background none     (a mesh of one layer)
//     select layer L...   (only with --select-layer)
//   Each step is appended and flushed before it runs, so that even a crash
//   leaves the session that caused it. A step that fails is rewritten as a
//   comment, "# not carried out: STEP (WHY)", so that the session still
//   replays: `simhost run S.txt --mesh M.obj` gives the same positions, bit
//   for bit, as the server holds.
//
// Requests (all answers are JSON unless said otherwise)
//   GET  /?key=SECRET   the page (HTML; its script from /live.js, nothing
//                       from elsewhere), with the cookie
//                       simhost_key_PORT=SECRET; Path=/; HttpOnly;
//                       SameSite=Strict (named after the port: a browser
//                       sends a site's cookies to all its ports)
//   GET  /live.js       the page's script
//   GET  /api/state     the state (below); with "Accept:
//                       application/x-simhost-state", the same state with
//                       the mesh's arrays raw (state_answer.h)
//   POST /api/step      body {"step": "ONE SESSION LINE"}: one line of the
//                       session format; with "continues": true it belongs
//                       to the gesture of the step before it (undo takes
//                       them together). Malformed (not JSON, no "step", not
//                       one valid line): 400 {"error": "..."}, nothing
//                       recorded, the state untouched. Otherwise it is
//                       recorded, run as `run` runs a step, and answered:
//                       {"ok": true|false, "lines": [its transcript lines],
//                        "failure": "why it was not carried out" (when not ok),
//                        "change": {...}} (below)
//   POST /api/save-test body {}: the session so far as a recorded test in
//                       --tests-dir: DIR/STEM/ (STEM the recording's name,
//                       STEM-2, ... when taken) holding session.txt, the
//                       mesh (mesh.obj, sample.obj for the sample) and
//                       expected.json from `simhost run --write-expected`,
//                       all or nothing: {"written": "DIR/STEM"}; 409
//                       without --tests-dir; 500 when it cannot be written.
//   POST /api/undo      body {}: undoes the last gesture carried out (a
//                       click, a drag from its press, a typed value, a
//                       selection; a move or a redraw belongs to the
//                       gesture before it): its lines become "# undone:
//                       STEP" in the recording and a new module host plays
//                       the rest. Answered as a step, its lines those
//                       comments; 409 {"error"} when nothing is left to
//                       undo (the start's layer lines are never undone).
//   POST /api/redo      body {}: the gesture undone last, carried out again
//                       and appended to the recording; answered as a step.
//                       409 when none was undone since the last step.
//   POST /api/save      body {}: writes the edited mesh to --out-mesh, all or
//                       nothing, as `run --out-mesh` writes it:
//                       {"written": "PATH"}; 409 {"error"} without
//                       --out-mesh; 400 for a body other than {} (the page
//                       never names a path); 500 when the file cannot be
//                       written.
//
// The state
//   {"mesh": {"layers": [{"number", "name"}], "points", "pointLayers",
//             "polygonLayers", "polygonSizes", "polygonPoints",
//             "pointSelected"},
//    "primary": L, "foreground": [L...], "background": [L...],
//    "active": bool,
//    "handles": [{"index": I, "position": [x, y, z]}],
//    "drawing": [the tool's last drawing, as the transcript writes it],
//    "marks": [{"label", "centre", "radius"}], the overlay's circles named
//    "panel": {the panel's values, as the transcript writes them} or null,
//    "messages": [["first line", "second line"]...], every message shown,
//    "transcript": [every transcript line so far],
//    "steps": the number of steps carried out,
//    "session": PATH of the recording, "saveTo": --out-mesh or null,
//    "version": the number of steps taken, carried out or not}
//   The mesh is in the replay's form (made by the same function): the arrays
//   are base64 of little-endian typed arrays: points Float64 x y z per point
//   (the positions now), pointLayers, polygonLayers, polygonSizes and
//   polygonPoints Uint32, pointSelected Uint8 (1: selected). Every other
//   number is a JSON number that reads back as the same double.
//
// A step's change
//   What turns the state of version "from" (the one before the step) into
//   the state after it, so that an answer stays small on a big mesh:
//   {"from": V,
//    "state": {every part of the state but "mesh", "handles" and
//              "transcript", whole},
//    "moved": {"points": Uint32 indices, "positions": Float64 x y z each}:
//             every point whose position changed, by its bits,
//    "handles": {"count": the number of handles offered now,
//                "slots": Uint32, "indices": Int32, "positions": Float64
//                x y z each}: each place in the list of handles whose
//                handle differs from the one the same place held,
//    "pointSelected": the whole selection, only when it changed}
//   The transcript gains the answer's "lines". A page whose state is not of
//   version "from" (another page took a step meanwhile) asks for the state.
//   A step posted with "Accept: application/x-simhost-step" is answered
//   with the same change in binary (step_answer.h): the moved points once,
//   as raw arrays, and the handles that stand where points stand named by
//   those points; the live page asks for it.
//
// Session words for the page's gestures
//   press [ctrl] [left|right]    the button goes down
//   move [ctrl] [left|right] DX DY DZ (handle H | at X Y Z)
//                                one drag step per pointer motion, the travel
//                                in model space measured from the press; only
//                                after a press with the same buttons, with
//                                nothing but moves between them
//   pick [ctrl] [left|right] H, select P... | select none | select layer L...,
//   primary L, foreground L..., background L...|none, activate, panel,
//   type LABEL VALUE (type "Tavro mek" on|off), apply, release: as in `run`.
//
// Security
//   Listens on 127.0.0.1 and ::1 only. Every request but the page's first
//   carries the secret in the cookie or the header X-Simhost-Key, else 403.
//   Host must be 127.0.0.1:PORT, [::1]:PORT or localhost:PORT, else 403 (a
//   rebound DNS name is refused). Every POST carries Origin http://HOST of
//   one of those, else 403. No CORS headers.
//
// Limits (http_limits.h), each answered with {"error"} and the connection
// closed: a request line over 8 KiB 414; a header line over 8 KiB or a
// head over 32 KiB 431 (nothing beyond the bound is kept); a body over
// 64 KiB, by Content-Length or chunked, 413; Content-Length headers that
// differ, or with Transfer-Encoding, 400; a transfer coding other than
// chunked 501. A request must arrive whole within 10 s of the moment the
// server starts waiting for it (SIMHOST_SERVE_DEADLINE_MS changes it):
// else 408, or for a connection that sent nothing, the connection closed.
// One event loop serves every connection; at most 128 are open, a new one
// closing the one that has waited longest for its request.
//
// The module
//   The server never loads the module: a module host, a process of its own
//   (module_host_protocol.h), loads it and plays each step. A 64-bit Linux
//   module runs in `simhost module-host` of this program; a Windows DLL in
//   the 32-bit simhost of the linux-x86 build through qemu-i386 (simhost's
//   own image loader), or with --loader wine in the Windows simhost program
//   of the windows-x86 build under Wine. --module-host names another
//   program of the same kind.
//   A step that crashes the module host (a signal, an exit, a malformed
//   answer) or hangs it (no answer within --step-timeout, default 10 s; it
//   is killed then) is answered with ok false and a failure that names the
//   step and how; the recording has it as "# crashed: STEP (SIGSEGV)" or
//   "# hung: STEP (no answer in 10 s)", and a new module host plays every
//   step carried out, so that the session goes on where it stood.
//
// Resuming
//   --resume S.txt plays the steps of S first (S is only read), recorded
//   into the new recording as they play, so that it starts with S's steps;
//   its layer lines come from S (the layer options are refused with it).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace simhost::cli {

struct ServeOptions {
    std::string            meshPath;  // empty: the built-in sample
    std::string            modulePath;
    std::string            loader;      // --loader: native, pe or wine; empty: by the module's file
    std::string            moduleHost;  // --module-host: the module host program; empty: the one built here
    double                 stepTimeout = 10.0;  // seconds a step may take before the module host is ended
    std::string            resume;      // --resume: a recording to play first
    std::string            testsDir;    // --tests-dir: where "Save as test" writes; empty: nowhere
    int                    port = 0;  // 0: a free port
    std::string            record;    // empty: a new file beside the mesh
    std::string            outMesh;   // empty: no saving
    std::optional<int32_t> primary;
    std::vector<int32_t>   foreground;
    std::vector<int32_t>   background;
    std::vector<int32_t>   selectLayers;
};

// Serves until interrupted (SIGINT or SIGTERM); 0 then. Throws
// std::runtime_error when it cannot start: no file is left behind then.
int serve(const ServeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace simhost::cli
