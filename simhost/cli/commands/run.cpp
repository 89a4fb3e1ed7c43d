// simhost run: a session file played on a mesh, and what the run writes.
#include <filesystem>
#include <memory>
#include <string>

#include "simhost/cli/commands.h"
#include "simhost/cli/commands/play.h"
#include "simhost/outputs/interruption.h"
#include "simhost/session/demo.h"
#include "simhost/session/transcript.h"

namespace simhost::cli {

// Binds the command line to an Outputs, which the body completes with the paths of the files it
// reads and hands to execute. The options hold references into parsed and common, so both must
// live until parsing is over; the body's copy of the shared pointer keeps parsed alive.
Command addRunCommand(CLI::App& app, Common& common)
{
    struct Parsed {
        std::string sessionPath;
        std::string meshPath;
        Outputs     outputs;
    };
    auto parsed = std::make_shared<Parsed>();
    CLI::App* run = app.add_subcommand("run", "play a session file on a mesh");
    run->add_option("SESSION", parsed->sessionPath, "the session: one step per line (\"-\": standard input)")
        ->required();
    run->add_option("--mesh", parsed->meshPath, "the mesh, Wavefront OBJ (default: the built-in sample)")
        ->check(kNamesAFile);
    run->add_option("--out-mesh", parsed->outputs.mesh, "where to write the edited mesh (OBJ)")->check(kNamesAFile);
    run->add_option("--picture", parsed->outputs.picture, "where to draw the picture (.png or .svg)")
        ->check(kNamesAFile);
    run->add_option("--html", parsed->outputs.replay, "where to write the replay: the session in 3D, one HTML file")
        ->check(kNamesAFile);
    // Kept in a variable so that --write-expected below can exclude it: one run either checks a
    // transcript or writes one.
    CLI::Option* expect =
        run->add_option("--expect", parsed->outputs.expect,
                        "an expected transcript (from --write-expected): the run fails, naming the first "
                        "difference, unless it gives the same steps and positions bit for bit")
            ->check(kNamesAFile);
    run->add_option("--write-expected", parsed->outputs.expected,
                    "where to write the run's expected transcript, for --expect")
        ->check(kNamesAFile)
        ->excludes(expect);
    run->add_flag("--strict", common.strict,
                  "fail the run at a pick, drag, typed value or apply that has no effect (the transcript says why)");
    run->add_flag("--all-points", common.allPoints,
                  "list every moved point at the end of the text transcript, not only the first " +
                      std::to_string(kPointsListed));
    commonOptions(run, common);
    pictureOptions(run, common);

    auto body = [parsed](const CommandContext& context) {
        stopCleanlyOnSignals();
        const std::string& sessionPath = parsed->sessionPath;
        const std::string& meshPath = parsed->meshPath;
        // A path that does not exist is not a directory, so it passes this test and is left to
        // readSession to report.
        if (sessionPath != "-" && std::filesystem::is_directory(sessionPath))
            throw SessionError("the session \"" + sessionPath + "\" is a directory, not a session file");
        Session session = readSession(sessionPath);
        // An empty path means --mesh was not given, and the built-in sample is played.
        auto mesh = std::make_shared<const ObjMesh>(meshPath.empty() ? sampleMesh()
                                                                     : readMesh(meshPath, context.progress));
        for (const std::string& warning : mesh->warnings)
            context.err << "simhost: " << warning << "\n";
        // A copy, so the parsed options stay as the command line gave them.
        Outputs outputs = parsed->outputs;
        // These two let declareOutputs check each output against the inputs. For the sample,
        // meshFile stays empty and is skipped there; with --out-mesh equal to --mesh, the edited
        // mesh may replace its own input.
        outputs.sessionFile = sessionPath;
        outputs.meshFile = meshPath;
        // The mesh name is what the transcript shows: "sample", or the file name part of the path,
        // so meshes/a.obj appears as a.obj.
        execute(session, mesh, meshPath.empty() ? "sample" : meshPath, context.common, outputs, context.transcript,
                context.progress);
        return 0;
    };
    return {run, body, ""};
}

}  // namespace simhost::cli
