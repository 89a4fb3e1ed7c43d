// Console output of the benchmarks followed by a summary: the median ratio of
// each build to the host's floor beside its target, its growth with size, the
// memory per gathered point, and whether each target is met. A ratio under 1,
// or a benchmark that stopped with an error, fails the run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/build_figures.h"

namespace tavrobench {

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

    const BuildFigures& figures() const { return figures_; }
    // The faults that fail the run: each names the benchmark, and the ratio
    // for one that came out under its floor.
    const std::vector<std::string>& faults() const { return faults_; }

private:
    BuildFigures             figures_;
    std::vector<std::string> faults_;
};

}  // namespace tavrobench
