/*
 * Collects one set of figures per benchmark family and size while the benchmarks run, then prints
 * them as tables after the usual console output. ReportRuns filters the incoming runs into
 * figures_ and notes errored runs in faults_; Finalize reads figures_, prints a ratio table and a
 * growth and memory section, and adds a fault for each ratio under its floor. The fault list is
 * therefore complete only once Finalize has returned.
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
    // False when no number follows the slash; text after the number is ignored, so "a/1000/x"
    // gives family "a" and size 1000.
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

// The attribute has the compiler check the arguments from the second on against the format; it
// sits on a separate declaration because GCC rejects it on a definition.
std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* format, ...)
{
    // A longer row is cut to 255 characters, and the newline is added afterwards, so a cut row
    // still ends its line.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return std::string(text) + "\n";
}

}  // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // An errored run leaves a fault and no figures, so its timings never reach the tables.
        if (run.error_occurred) {
            faults_.push_back(run.benchmark_name() + ": " + run.error_message);
            continue;
        }
        // With repetitions, the individual runs and the other aggregates are passed over and only
        // the median is kept; without them no median is needed and the one run stands in.
        bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        if (!median && !single)
            continue;
        std::string family;
        long long size = 0;
        if (!splitName(run.run_name.str(), &family, &size))
            continue;
        SizeFigures figures;
        figures.size = size;
        // The adjusted time is per iteration in the run's own unit: 2.5 in milliseconds becomes
        // 2.5 * 1e3 = 2500 us.
        figures.buildMicroseconds = run.GetAdjustedRealTime() * microsecondsPer(run.time_unit);
        for (const auto& [name, value] : run.counters)
            figures.counters[name] = value.value;
        // A later run with the same family and size replaces the earlier one.
        figures_[family][size] = figures;
    }
}

void SummaryReporter::Finalize()
{
    std::ostream& out = GetOutputStream();
    out << "\nSummary (medians of the repetitions, or single runs)\n";
    out << line("%-26s %9s %12s %12s %7s %8s %-16s %12s %12s", "build", "size", "build us", "floor us", "ratio",
                "target", "", "ns/unit", "floor ns/unit");
    for (const auto& [family, bySize] : figures_) {
        BuildKind kind = kindOf(family);
        if (kind == BuildKind::Memory)
            continue;
        for (const auto& [size, f] : bySize) {
            double ratio = f.counter(kRatioCounter);
            double target = ratioTarget(kind, size);
            Verdict verdict = verdictOf(kind, size, ratio);
            // The dash stays when there is no positive target for this kind and size.
            char targetText[16] = "-";
            if (target > 0.0)
                std::snprintf(targetText, sizeof targetText, "<= %.2f", target);
            out << line("%-26s %9lld %12.1f %12.1f %7.2f %8s %-16s %12.1f %12.1f", family.c_str(), size,
                        f.buildMicroseconds, f.counter(kFloorCounter), ratio, targetText, verdictText(verdict),
                        f.counter(kPerUnitCounter), f.counter(kFloorPerUnitCounter));
            if (verdict == Verdict::UnderFloor) {
                char fault[160];
                std::snprintf(fault, sizeof fault, "%s/%lld: ratio %.3f to its floor is under 1", family.c_str(),
                              size, ratio);
                faults_.push_back(fault);
            }
        }
    }

    out << "\nGrowth and memory\n";
    for (const auto& [family, bySize] : figures_) {
        if (kindOf(family) == BuildKind::Memory) {
            for (const auto& [size, f] : bySize)
                out << line("%-26s %9lld: %.1f bytes per gathered point", family.c_str(), size,
                            f.counter(kBytesPerPointCounter));
            continue;
        }
        double growth = growthOf(bySize, kPerUnitCounter);
        // A growth of zero means there is nothing to compare, so the family gets no line.
        if (growth == 0.0)
            continue;
        double floorGrowth = growthOf(bySize, kFloorPerUnitCounter);
        long long smallest = bySize.begin()->first;
        long long largest = bySize.rbegin()->first;
        // Only this kind is held to kFlatGrowth; a miss is printed here but not added to faults_.
        if (kindOf(family) == BuildKind::First) {
            out << line("%-26s time per polygon x%.2f from %lld to %lld (floor x%.2f; target <= %.1f): %s",
                        family.c_str(), growth, smallest, largest, floorGrowth, kFlatGrowth,
                        growth <= kFlatGrowth ? "met" : "MISSED");
        } else {
            out << line("%-26s time per moving point x%.2f from %lld to %lld (floor x%.2f)", family.c_str(),
                        growth, smallest, largest, floorGrowth);
        }
    }
    ConsoleReporter::Finalize();
}

}  // namespace tavrobench
