// The build benchmarks' figures as the Markdown tables of the performance
// page: a column per size, a row per figure and module, and each ratio row's
// targets and verdict.
#pragma once

#include <string>

#include "bench/build_figures.h"

namespace tavrobench {

std::string markdownTables(const BuildFigures& figures);

}  // namespace tavrobench
