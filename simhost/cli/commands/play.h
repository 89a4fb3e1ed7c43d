// What `run` and `demo` share: the files a run writes, and the run itself,
// all or nothing (every output staged beside its target, then renamed into
// place once everything that can fail has succeeded).
#pragma once

#include <map>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "simhost/cli/commands.h"
#include "simhost/obj/obj_mesh.h"
#include "simhost/session/session.h"

namespace simhost::cli {

struct Outputs {
    std::string mesh;     // the edited mesh, OBJ
    std::string picture;  // PNG or SVG
    std::string replay;   // the session in 3D, one HTML page
    std::string expected;  // the run's expected transcript, to write
    std::string expect;    // an expected transcript the run must match
    std::map<std::string, std::string> texts;  // further files: path -> content
    std::map<std::string, const ObjMesh*> inputMeshes;  // path -> mesh as it was before the session
    // The files the run reads, which no output may replace but for the
    // edited mesh on the mesh (an edit in place); empty for built-in ones.
    std::string sessionFile;  // "-": standard input
    std::string meshFile;
};

// The file name of a path, as the transcript shows it.
std::string baseName(const std::string& path);

// The session named on the command line; "-" is standard input.
Session readSession(const std::string& path);

// The mesh at path, the progress line saying so while it is read.
ObjMesh readMesh(const std::string& path, Progress& progress);

// Checks every output path, runs the session printing each step as it
// completes, and produces everything that can fail, each output staged
// beside its target and the end of the transcript, before anything is
// renamed into place; then prints that end.
void execute(const Session& session, std::shared_ptr<const ObjMesh> input, const std::string& meshName,
             const Common& common, const Outputs& outputs, Transcript& transcript, Progress& progress);

// The options every command that plays a session takes: --module, --json, --quiet.
void commonOptions(CLI::App* command, Common& common);
// The picture's options: --axis, --handles.
void pictureOptions(CLI::App* command, Common& common);

}  // namespace simhost::cli
