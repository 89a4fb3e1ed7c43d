/*
 * Collects benchmark results as they are reported and prints a summary table and target verdicts
 * after the last one. ReportRuns passes each batch on to the console reporter, then files the
 * usable runs in families_ by family name and size. Finalize only reads what was filed, so it has
 * to come after all the runs. Both maps are sorted, which gives the output its order and lets the
 * smallest and largest sizes be taken from the ends.
 */
#include "bench/summary_reporter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

namespace tavrobench {

namespace {

// The family name and first argument of a run named "family/size/...".
bool splitName(const std::string& name, std::string* family, long long* size)
{
    size_t slash = name.find('/');
    if (slash == std::string::npos)
        return false;
    *family = name.substr(0, slash);
    const char* digits = name.c_str() + slash + 1;
    char* end = nullptr;
    *size = std::strtoll(digits, &end, 10);
    // strtoll leaves end at digits when it finds no number, so "Build/1000/x" gives "Build" and
    // 1000, while "Build/x" is refused. The outputs may be set even then, so callers must check
    // the result.
    return end != digits;
}

double microsecondsPer(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond:
        return 1e-3;
    case benchmark::kMillisecond:
        return 1e3;
    case benchmark::kSecond:
        return 1e6;
    default:
        return 1.0;
    }
}

double counter(const std::map<std::string, double>& counters, const char* name)
{
    auto found = counters.find(name);
    return found == counters.end() ? 0.0 : found->second;
}

// Declared apart from its definition to carry the attribute, which has the compiler check the
// arguments of each call against its format.
std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // Output longer than 255 characters is cut short rather than written past the array.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return std::string(text) + "\n";
}

}  // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred)
            continue;
        // With repetitions, the individual runs and the other aggregates are passed over and the
        // median alone is kept; a benchmark run once has no need of one, so its single run counts.
        bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (!median && !single)
            continue;
        std::string family;
        long long size = 0;
        if (!splitName(run.run_name.str(), &family, &size))
            continue;
        Figures figures;
        figures.size = size;
        figures.buildMicroseconds = run.GetAdjustedRealTime() * microsecondsPer(run.time_unit);
        for (const auto& [name, value] : run.counters)
            figures.counters[name] = value.value;
        // A later result for the same family and size replaces the earlier one.
        families_[family][size] = figures;
        fromMedian_[family] = median;
    }
}

void SummaryReporter::Finalize()
{
    std::ostream& out = GetOutputStream();
    // The first family in name order decides the heading for the whole table; with nothing
    // recorded it says medians.
    out << "\nSummary (" << (fromMedian_.empty() || fromMedian_.begin()->second ? "medians of the repetitions"
                                                                                : "single runs")
        << ")\n";
    out << line("%-22s %9s %12s %12s %7s %12s %12s", "build", "size", "build us", "floor us", "ratio",
                "ns/unit", "floor ns/unit");
    for (const auto& [family, bySize] : families_) {
        // Memory families are left to the targets section, which prints their bytes per point
        // instead of times.
        if (family.find("Memory") != std::string::npos)
            continue;
        for (const auto& [size, f] : bySize) {
            out << line("%-22s %9lld %12.1f %12.1f %7.2f %12.1f %12.1f", family.c_str(), size,
                        f.buildMicroseconds, counter(f.counters, kFloorCounter),
                        counter(f.counters, kRatioCounter), counter(f.counters, kPerUnitCounter),
                        counter(f.counters, kFloorPerUnitCounter));
        }
    }

    out << "\nTargets\n";
    for (const auto& [family, bySize] : families_) {
        if (family.find("Memory") != std::string::npos) {
            for (const auto& [size, f] : bySize)
                out << line("%-22s %9lld: %.1f bytes per gathered point", family.c_str(), size,
                            counter(f.counters, kBytesPerPointCounter));
            continue;
        }
        // bySize has at least one entry, as ReportRuns creates a family only together with a
        // figure. With a single size, smallest and largest are the same entry.
        const Figures& smallest = bySize.begin()->second;
        const Figures& largest = bySize.rbegin()->second;
        // Growth compares time per unit, not total time: 40 ns at the smallest size and 50 ns at
        // the largest give 1.25, within kFlatGrowth.
        double growth = counter(largest.counters, kPerUnitCounter) / counter(smallest.counters, kPerUnitCounter);
        double floorGrowth =
            counter(largest.counters, kFloorPerUnitCounter) / counter(smallest.counters, kFloorPerUnitCounter);
        bool first = family.find("FirstBuild") != std::string::npos;
        if (first) {
            // The target holds for every size, so the worst one decides: ratios of 1.4 and 2.1
            // give 2.1, which misses 2.0.
            double worst = 0.0;
            for (const auto& [size, f] : bySize)
                worst = std::max(worst, counter(f.counters, kRatioCounter));
            out << line("%-22s worst ratio %.2f (target <= %.1f at every size): %s", family.c_str(), worst,
                        kFirstBuildMaxRatio, worst <= kFirstBuildMaxRatio ? "met" : "MISSED");
            out << line("%-22s time per polygon x%.2f from %lld to %lld (floor x%.2f; target <= %.1f): %s",
                        family.c_str(), growth, smallest.size, largest.size, floorGrowth, kFlatGrowth,
                        growth <= kFlatGrowth ? "met" : "MISSED");
        } else {
            // Other families are judged at their largest size alone, and their growth is printed
            // without a verdict.
            double ratio = counter(largest.counters, kRatioCounter);
            out << line("%-22s ratio %.2f at %lld (target <= %.1f): %s", family.c_str(), ratio, largest.size,
                        kDragBuildMaxRatio, ratio <= kDragBuildMaxRatio ? "met" : "MISSED");
            out << line("%-22s time per moving point x%.2f from %lld to %lld (floor x%.2f)", family.c_str(),
                        growth, smallest.size, largest.size, floorGrowth);
        }
    }
    ConsoleReporter::Finalize();
}

}  // namespace tavrobench
