// Markdown tables of the build benchmarks' medians.
#include "bench/markdown_tables.h"

#include <cstdio>
#include <set>
#include <vector>

namespace tavrobench {

namespace {

std::string number(const char* format, double value)
{
    // snprintf cuts the text off at 47 characters rather than overrun the buffer.
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Empty for this build's own module, so its rows carry no tag; "x87" gives " [x87]".
std::string moduleLabel(const std::string& module)
{
    return module.empty() ? "" : " [" + module + "]";
}

// Every size any family measured, smallest first: the columns.
std::vector<long long> sizesOf(const BuildFigures& figures)
{
    std::set<long long> sizes;
    for (const auto& [family, bySize] : figures) {
        for (const auto& [size, f] : bySize)
            sizes.insert(size);
    }
    return {sizes.begin(), sizes.end()};
}

// One row: its title, a cell per size (empty where the family has no
// figure), and the last column.
using Cell = std::string (*)(const SizeFigures&);

std::string row(const std::string& title, const std::map<long long, SizeFigures>& bySize,
                const std::vector<long long>& sizes, Cell cell, const std::string& last)
{
    // The cells follow the sizes vector, not bySize, so each row has as many columns as the header
    // even where a family skipped a size.
    std::string text = "| " + title;
    for (long long size : sizes) {
        auto found = bySize.find(size);
        text += " | " + (found == bySize.end() ? std::string() : cell(found->second));
    }
    return text + " | " + last + " |\n";
}

std::string ratioCell(const SizeFigures& f)
{
    return number("%.2f", f.counter(kRatioCounter));
}

std::string microsecondsCell(const SizeFigures& f)
{
    return number("%.1f", f.buildMicroseconds) + " (" + number("%.1f", f.counter(kFloorCounter)) + ")";
}

std::string perUnitCell(const SizeFigures& f)
{
    return number("%.1f", f.counter(kPerUnitCounter)) + " (" + number("%.1f", f.counter(kFloorPerUnitCounter)) +
           ")";
}

std::string bytesCell(const SizeFigures& f)
{
    return number("%.1f", f.counter(kBytesPerPointCounter));
}

// The ratio row's last column: the targets, then "met", or where they were
// missed and where a ratio came out under 1.
std::string ratioVerdict(BuildKind kind, const std::map<long long, SizeFigures>& bySize)
{
    std::string under;
    std::string missed;
    for (const auto& [size, f] : bySize) {
        Verdict verdict = verdictOf(kind, size, f.counter(kRatioCounter));
        // The reference falls to missed for Met and NoTarget as well; the test below keeps those
        // two from adding a size.
        std::string& list = verdict == Verdict::UnderFloor ? under : missed;
        if (verdict == Verdict::UnderFloor || verdict == Verdict::Missed)
            list += (list.empty() ? "" : ", ") + sizeText(size);
    }
    std::string text = targetsText(kind) + ": ";
    // A ratio under the floor hides any missed targets, since it puts the measurement itself in
    // doubt.
    if (!under.empty())
        return text + "**under the floor at " + under + "**";
    if (!missed.empty())
        return text + "**missed at " + missed + "**";
    // Reached only when no measured size failed. A drag family measured up to 10^5 gives "<= 1.15
    // at 10^6: met where measured (not at 10^6)", so a target that was never tried is not shown as
    // plainly met.
    std::string unmeasured = unmeasuredTargetSizes(kind, bySize);
    return text + (unmeasured.empty() ? "met" : "met where measured (not at " + unmeasured + ")");
}

std::string growthVerdict(BuildKind kind, const std::map<long long, SizeFigures>& bySize)
{
    // growthOf gives 0 with fewer than two sizes or without a usable smallest figure, and the cell
    // is then left empty. Past this point bySize has at least two entries, so begin and rbegin are
    // valid and differ.
    double growth = growthOf(bySize, kPerUnitCounter);
    if (growth == 0.0)
        return "";
    std::string text = "x" + number("%.2f", growth) + " from " + sizeText(bySize.begin()->first) + " to " +
                       sizeText(bySize.rbegin()->first) + " (floor x" +
                       number("%.2f", growthOf(bySize, kFloorPerUnitCounter)) + ")";
    // Only first builds are held to kFlatGrowth; a drag build's growth is shown without a verdict.
    if (kind != BuildKind::First)
        return text;
    // The unrounded growth is compared: 1.504 prints as "x1.50" and is still missed.
    return text + "; flat, <= x" + number("%.1f", kFlatGrowth) + ": " + (growth <= kFlatGrowth ? "met" : "**missed**");
}

}  // namespace

std::string markdownTables(const BuildFigures& figures)
{
    // One set of columns serves all the rows, so it is collected from every family before the
    // header is written.
    std::vector<long long> sizes = sizesOf(figures);
    std::string text = "| Build";
    std::string rule = "|---";
    for (long long size : sizes) {
        text += " | " + sizeText(size);
        rule += "|---";
    }
    // The rule needs one "|---" per header column: the title, each size and the last column. Two
    // sizes make four.
    text += " | Target |\n" + rule + "|---|\n";

    // The outer loop keeps first builds ahead of drag builds. Within a kind the map's name order
    // applies, so a family without '@' comes before the same name with a module suffix.
    for (BuildKind kind : {BuildKind::First, BuildKind::Drag}) {
        const char* name = kind == BuildKind::First ? "First build" : "Drag build";
        const char* unit = kind == BuildKind::First ? "background polygon" : "moving point";
        for (const auto& [family, bySize] : figures) {
            if (kindOf(family) != kind)
                continue;
            std::string label = moduleLabel(moduleOf(family));
            // Each family gets three rows, and only the ratio and per-unit rows fill the last
            // column.
            text += row(std::string(name) + " / floor" + label, bySize, sizes, ratioCell, ratioVerdict(kind, bySize));
            text += row(std::string(name) + ", us (floor)" + label, bySize, sizes, microsecondsCell, "");
            text += row(std::string(name) + ", ns per " + unit + " (floor)" + label, bySize, sizes, perUnitCell,
                        growthVerdict(kind, bySize));
        }
    }
    // Memory rows go last, in a pass of their own, because they have one figure per size and no
    // floor to compare with.
    for (const auto& [family, bySize] : figures) {
        if (kindOf(family) == BuildKind::Memory)
            text += row("Bytes per gathered point after the first build" + moduleLabel(moduleOf(family)), bySize,
                        sizes, bytesCell, "");
    }
    return text;
}

}  // namespace tavrobench
