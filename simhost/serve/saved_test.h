// The page's "Save as test": the session played so far written as a recorded
// test into the folder simhost serve was started with (--tests-dir), as
// tests/sessions holds them: NAME/session.txt, the mesh (mesh.obj, or
// sample.obj for the built-in sample) and expected.json, the transcript
// `simhost run --write-expected` makes of them.
#pragma once

#include <string>

#include "simhost/obj/obj_mesh.h"

namespace simhost::cli {

// Writes the test's folder, DIR/STEM (the recording's file name without
// .txt), or DIR/STEM-2, ... when that exists: all or nothing, made as a
// hidden folder in DIR and renamed into place once whole; nothing in DIR is
// ever replaced. simhost: the program whose run writes the expected
// transcript. Its path; throws std::runtime_error saying what failed.
std::string saveAsTest(const std::string& testsDir, const std::string& recordingPath, const ObjMesh& mesh,
                       const std::string& meshPath, const std::string& simhost);

}  // namespace simhost::cli
