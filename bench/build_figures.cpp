// Targets and verdicts of the build benchmarks' ratios.
#include "bench/build_figures.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace tavrobench {

namespace {

// A ratio target: at one size, or at every size when size is 0.
struct RatioTarget {
    BuildKind kind;
    long long size;
    double    maxRatio;
};

constexpr RatioTarget kRatioTargets[] = {
    {BuildKind::First, 0, 2.0},
    {BuildKind::First, 1000000, 1.25},
    {BuildKind::Drag, 1000000, 1.15},
};

}  // namespace

// A counter that was not set reads as 0.0, and the look-up by find leaves the map unchanged, which
// operator[] would not.
double SizeFigures::counter(const char* name) const
{
    auto found = counters.find(name);
    return found == counters.end() ? 0.0 : found->second;
}

BuildKind kindOf(const std::string& family)
{
    // A family that names neither Memory nor Drag counts as a first build.
    if (family.find("Memory") != std::string::npos)
        return BuildKind::Memory;
    return family.find("Drag") != std::string::npos ? BuildKind::Drag : BuildKind::First;
}

std::string moduleOf(const std::string& family)
{
    // "BM_DragBuild@before" gives "before"; a family without '@' gives "".
    size_t at = family.find('@');
    return at == std::string::npos ? std::string() : family.substr(at + 1);
}

double ratioTarget(BuildKind kind, long long size)
{
    // 0.0 stands for "nothing matched yet": the first match replaces it, later ones can only lower
    // it. A first build at 10^6 goes 2.0, then 1.25; a drag build at 1000 stays at 0.0.
    double target = 0.0;
    for (const RatioTarget& t : kRatioTargets) {
        if (t.kind == kind && (t.size == 0 || t.size == size))
            target = target == 0.0 ? t.maxRatio : std::min(target, t.maxRatio);
    }
    return target;
}

Verdict verdictOf(BuildKind kind, long long size, double ratio)
{
    // A build cannot take less than the host work it makes: a ratio under 1
    // says the floor does more than that work, never that the build is fast.
    if (ratio < 1.0)
        return Verdict::UnderFloor;
    double target = ratioTarget(kind, size);
    if (target == 0.0)
        return Verdict::NoTarget;
    // The bound is inclusive: a drag ratio of exactly 1.15 at 10^6 is met.
    return ratio <= target ? Verdict::Met : Verdict::Missed;
}

const char* verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::NoTarget: return "";
    case Verdict::Met: return "met";
    case Verdict::Missed: return "MISSED";
    case Verdict::UnderFloor: return "UNDER THE FLOOR";
    }
    return "";
}

std::string sizeText(long long size)
{
    int exponent = 0;
    long long n = size;
    // Strips trailing zeros while counting them: 1000000 ends as n = 1, exponent 6, giving "10^6";
    // 2000 ends as n = 2 and is printed whole. The exponent test below keeps a size of 1 from
    // becoming "10^0".
    while (n >= 10 && n % 10 == 0) {
        n /= 10;
        ++exponent;
    }
    return n == 1 && exponent > 0 ? "10^" + std::to_string(exponent) : std::to_string(size);
}

std::string targetsText(BuildKind kind)
{
    std::string text;
    for (const RatioTarget& t : kRatioTargets) {
        if (t.kind != kind)
            continue;
        char bound[32];
        std::snprintf(bound, sizeof bound, "<= %g", t.maxRatio);
        text += (text.empty() ? "" : ", ") + std::string(bound) +
                (t.size == 0 ? " at every size" : " at " + sizeText(t.size));
    }
    return text;
}

std::string unmeasuredTargetSizes(BuildKind kind, const std::map<long long, SizeFigures>& bySize)
{
    std::string text;
    for (const RatioTarget& t : kRatioTargets) {
        // Targets with size 0 name no size of their own, so they can't be reported as unmeasured.
        if (t.kind == kind && t.size != 0 && bySize.count(t.size) == 0)
            text += (text.empty() ? "" : ", ") + sizeText(t.size);
    }
    return text;
}

double growthOf(const std::map<long long, SizeFigures>& bySize, const char* counter)
{
    if (bySize.size() < 2)
        return 0.0;
    // The map is ordered by size, so begin is the smallest and rbegin the largest. A missing or
    // zero counter at the smallest size gives 0.0 instead of a division by zero.
    double smallest = bySize.begin()->second.counter(counter);
    return smallest > 0.0 ? bySize.rbegin()->second.counter(counter) / smallest : 0.0;
}

}  // namespace tavrobench
