// simhost for Windows: the simulated host built as a Windows program, so that
// the system's own loader maps the module (LoadLibrary), runs its
// initialisation and resolves its imports from the system's KERNEL32 and
// msvcrt. It plays a session (the demo's unless a file is given) on the
// built-in sample mesh and prints the transcript, as `simhost demo` does;
// or, as "simhost-win.exe module-host", it is the module host of simhost
// serve, talking its protocol on standard input and output.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <io.h>

#include <CLI/CLI.hpp>

#include "simhost/serve/module_host.h"
#include "simhost/session/demo.h"
#include "simhost/session/runner.h"
#include "simhost/session/session.h"
#include "simhost/session/transcript.h"

namespace {
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
}  // namespace

int main(int argc, char** argv)
{
    using namespace simhost::cli;
    if (argc == 2 && std::string(argv[1]) == "module-host")
        return runModuleHostOnStdio("simhost-win module host, 32-bit Windows, DLLs by the system's loader",
                                    std::cerr);
    CLI::App app("The simulated host as a Windows program: plays a session on the built-in sample mesh", "simhost-win");
    // Paths are Unix paths under Wine: "/..." is no option.
    app.allow_windows_style_options(false);
    std::string module;
    std::string sessionPath;
    bool json = false;
    app.add_option("module", module, "the module file (a Windows DLL)")->required();
    app.add_option("session", sessionPath, "a session file (default: the demo's session)");
    app.add_flag("--json", json, "print the transcript as JSON Lines: one object per line");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : kExitUsage;
    }

    // The transcript's lines end as on every other system: "\n", not "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    Transcript transcript(std::cout, json ? TranscriptForm::JsonLines : TranscriptForm::Text);
    try {
        const bool demo = sessionPath.empty();
        Session session = demo ? parseSession(demoSession(), "demo") : readSessionFile(sessionPath);
        transcript.begin(demo ? "demo" : sessionPath, "sample", module);
        RunResult result = runSession(session, sampleMesh(), "sample", module,
                                      [&](const StepRecord& step, const simhost::Host&) {
                                          transcript.step(step, stepText(stepLines(step)));
                                      });
        transcript.end(transcript.ending(result, {}));
    } catch (const std::exception& e) {
        std::cerr << "simhost-win: " << e.what() << "\n";
        try {
            transcript.failed(e.what());
        } catch (const std::exception&) {
            // Standard output is lost as well; the message above says what failed.
        }
        return kExitFailure;
    }
    return 0;
}
