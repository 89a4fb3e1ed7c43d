// Text from the user's file system or files shown to a person or a script:
// valid UTF-8 is kept as it is, every byte that is not part of a valid
// UTF-8 sequence is shown as \xNN, so that a picture title, a transcript or
// a JSON string can always carry it.
#pragma once

#include <string>
#include <string_view>

#include "simhost/mesh.h"

namespace simhost::cli {

std::string displayText(std::string_view text);

// A point as the transcript and `info` show it: "(x, y, z)".
std::string coordinates(const Vec3d& p);

}  // namespace simhost::cli
