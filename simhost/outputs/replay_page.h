// The replay page, made at build time from simhost/pages/: the
// viewer and its bundled 3D library, in two parts around the session's data.
#pragma once

namespace simhost::cli {

extern const char kReplayPageHead[];  // up to the opening of the data's script element
extern const char kReplayPageTail[];  // from its end: the viewer's script

}  // namespace simhost::cli
