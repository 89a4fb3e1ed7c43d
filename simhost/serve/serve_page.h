// The live page that simhost serve answers at "/": one self-contained HTML
// document (its script and 3D library inside, nothing fetched from the
// network) that drives the server through its HTTP interface (serve.h).
// Compiled into simhost, so that the program alone serves it wherever it is
// copied.
#pragma once

#include <string_view>

namespace simhost::cli {

std::string_view livePageHtml();

}  // namespace simhost::cli
