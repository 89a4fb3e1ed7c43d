// The live page that simhost serve answers at "/": an HTML document and its
// script at "/live.js" (its 3D library inside, nothing fetched from the
// network) that drives the server through its HTTP interface (serve.h).
// Compiled into simhost, so that the program alone serves it wherever it is
// copied.
#pragma once

#include <string_view>

namespace simhost::cli {

std::string_view livePageHtml();
std::string_view livePageScript();

}  // namespace simhost::cli
