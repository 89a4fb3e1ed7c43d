// Console output of the benchmarks followed by a summary: the median ratio of
// each build to the host's floor, its growth with size, the memory per
// gathered point, and whether each target is met.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace tavrobench {

// Counter names the benchmarks set and the summary reads.
inline constexpr const char* kRatioCounter = "ratio";
inline constexpr const char* kFloorCounter = "floor_us";
inline constexpr const char* kPerUnitCounter = "ns_per_unit";
inline constexpr const char* kFloorPerUnitCounter = "floor_ns_per_unit";
inline constexpr const char* kBytesPerPointCounter = "bytes_per_point";

// Targets the summary checks.
inline constexpr double kFirstBuildMaxRatio = 2.0;
inline constexpr double kDragBuildMaxRatio = 1.3;  // at the largest size
inline constexpr double kFlatGrowth = 1.5;         // largest over smallest, per unit

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    struct Figures {
        long long size = 0;
        double    buildMicroseconds = 0.0;
        std::map<std::string, double> counters;
    };
    // Per benchmark family, its medians (or single runs) by size.
    std::map<std::string, std::map<long long, Figures>> families_;
    std::map<std::string, bool> fromMedian_;
};

}  // namespace tavrobench
