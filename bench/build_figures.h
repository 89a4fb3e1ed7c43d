// The build benchmarks' figures as the summary and the Markdown tables read
// them: per benchmark family and size, the median build time and counters;
// the targets each ratio is held to, and the verdicts.
#pragma once

#include <map>
#include <string>

namespace tavrobench {

// Counter names the benchmarks set and the summary reads.
inline constexpr const char* kRatioCounter = "ratio";
inline constexpr const char* kFloorCounter = "floor_us";
inline constexpr const char* kPerUnitCounter = "ns_per_unit";
inline constexpr const char* kFloorPerUnitCounter = "floor_ns_per_unit";
inline constexpr const char* kBytesPerPointCounter = "bytes_per_point";

inline constexpr double kFlatGrowth = 1.5;  // time per unit, largest size over smallest

struct SizeFigures {
    long long size = 0;
    double    buildMicroseconds = 0.0;
    std::map<std::string, double> counters;

    double counter(const char* name) const;
};

// Family name (a benchmark's name up to its first '/': "BM_DragBuild", or
// "BM_DragBuild@before" for another module's) to its figures by size.
using BuildFigures = std::map<std::string, std::map<long long, SizeFigures>>;

enum class BuildKind { First, Drag, Memory };
BuildKind kindOf(const std::string& family);
// The module a family measures: "" for the module of this build, else the
// name given after '@'.
std::string moduleOf(const std::string& family);

// The largest ratio of build time to floor time the family's builds may take
// at this size, or 0 when no target applies there.
double ratioTarget(BuildKind kind, long long size);

enum class Verdict { NoTarget, Met, Missed, UnderFloor };
Verdict verdictOf(BuildKind kind, long long size, double ratio);
const char* verdictText(Verdict verdict);
// The kind's targets in words: "<= 2 at every size, <= 1.25 at 10^6".
std::string targetsText(BuildKind kind);
// The sizes the kind's targets name that bySize has no figure for, in words
// ("10^6"), or "".
std::string unmeasuredTargetSizes(BuildKind kind, const std::map<long long, SizeFigures>& bySize);
// 10^k for a power of ten, else the number.
std::string sizeText(long long size);

// Time per unit at the largest size over that at the smallest, for the build
// (counter kPerUnitCounter) or its floor (kFloorPerUnitCounter); 0 with fewer
// than two sizes.
double growthOf(const std::map<long long, SizeFigures>& bySize, const char* counter);

}  // namespace tavrobench
