// The live page's binary step answer, and where a step's changed handles stand.
#include "simhost/serve/step_answer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <nlohmann/json.hpp>

namespace simhost::cli {

// Turns a step's change into a compact answer in which a handle standing exactly at a point is
// sent as a reference to that point. follow sorts the changed handles into runs at positions
// before the step, runs at positions after it, and handles sent whole; encodeStepAnswer writes
// these and the moved points behind a JSON head. The encoder keeps its own copy of the page's
// positions from step to step, so each change must pass through follow once and in order, or later
// runs would name the wrong places.
static_assert(std::endian::native == std::endian::little, "the answer's arrays are the host's own bytes");

namespace {

bool sameBits(const Vec3d& a, const Vec3d& b)
{
    // Bits rather than ==, so 0 and -0 differ and a NaN matches an identical NaN.
    return std::memcmp(&a, &b, sizeof(Vec3d)) == 0;
}

bool bitsBefore(const std::pair<Vec3d, uint32_t>& a, const std::pair<Vec3d, uint32_t>& b)
{
    // Byte order is not numeric order, but it is a consistent one that agrees with sameBits, which
    // is all the sort and the binary search need.
    int order = std::memcmp(&a.first, &b.first, sizeof(Vec3d));
    return order < 0 || (order == 0 && a.second < b.second);
}

// Adds place `slot` at `point` to the runs, extending the last one when both follow on.
void addToRuns(std::vector<HandleRun>& runs, uint32_t slot, uint32_t point)
{
    if (!runs.empty()) {
        HandleRun& last = runs.back();
        // A last run {4, 10, 3} covers places 4 to 6 at points 10 to 12, so place 7 at point 13
        // makes its length 4, while place 7 at point 20 starts a new run.
        if (last.slot + last.length == slot && last.point + last.length == point) {
            ++last.length;
            return;
        }
    }
    runs.push_back({slot, point, 1});
}

void pad(std::string& out)
{
    out.append((8 - out.size() % 8) % 8, '\0');
}

template <typename T>
void append(std::string& out, const std::vector<T>& values)
{
    pad(out);
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

void appendRuns(std::string& out, const std::vector<HandleRun>& runs)
{
    // Runs are copied as raw memory, so padding or another field in HandleRun would break the
    // layout the page reads.
    static_assert(sizeof(HandleRun) == 3 * sizeof(uint32_t));
    append(out, runs);
}

}  // namespace

StepAnswerEncoder::StepAnswerEncoder(std::vector<Vec3d> positions) : page_(std::move(positions)) {}

int64_t StepAnswerEncoder::anyPointAt(const Vec3d& at)
{
    if (!tableMade_) {
        table_.clear();
        table_.reserve(page_.size());
        for (size_t i = 0; i < page_.size(); ++i)
            table_.emplace_back(page_[i], static_cast<uint32_t>(i));
        std::sort(table_.begin(), table_.end(), bitsBefore);
        tableMade_ = true;
    }
    // Point 0 is the lowest tie-breaker, so when several points share these bits the search lands
    // on the lowest-numbered one.
    auto found = std::lower_bound(table_.begin(), table_.end(), std::pair<Vec3d, uint32_t>{at, 0}, bitsBefore);
    if (found == table_.end() || !sameBits(found->first, at))
        return -1;
    return found->second;
}

HandleLinks StepAnswerEncoder::follow(const StateChange& change)
{
    // Which points the step moved, and where to: the page's positions
    // before the step stay in page_ until the handles are placed.
    if (movedStamp_.size() < page_.size()) {
        movedStamp_.resize(page_.size(), 0);
        movedIndex_.resize(page_.size(), 0);
    }
    // A new stamp makes every earlier mark stale at once, so the per-point arrays need no
    // clearing; fresh entries hold 0, which no step uses.
    ++stamp_;
    for (size_t k = 0; k < change.movedPoints.size(); ++k) {
        movedStamp_[change.movedPoints[k]] = stamp_;
        movedIndex_[change.movedPoints[k]] = static_cast<uint32_t>(k);
    }
    auto afterOf = [&](size_t p) -> const Vec3d& {
        return movedStamp_[p] == stamp_ ? change.movedPositions[movedIndex_[p]] : page_[p];
    };

    HandleLinks links;
    // Places new to the list start at -1, without a last point; places cut off by a shorter list
    // are forgotten.
    lastPoint_.resize(change.handleCount, -1);
    std::vector<size_t> unplaced;
    for (size_t k = 0; k < change.handleSlots.size(); ++k) {
        const uint32_t slot = change.handleSlots[k];
        const Vec3d& at = change.handlePositions[k];
        bool placed = false;
        // A run carries no handle number, its place implies it; place 5 holding handle 7 must
        // therefore be sent whole.
        if (change.handleIndices[k] == static_cast<int32_t>(slot)) {
            // The place's last point, then the point of its own number.
            const int64_t guesses[] = {lastPoint_[slot], slot};
            for (int64_t p : guesses) {
                if (p < 0 || static_cast<size_t>(p) >= page_.size())
                    continue;
                // The position after the step is tried first, so a point that did not move counts
                // as "stands". If point 3 goes from A to B, a handle at B joins stands and one at
                // A joins stood.
                if (sameBits(afterOf(p), at))
                    addToRuns(links.stands, slot, static_cast<uint32_t>(p));
                else if (sameBits(page_[p], at))
                    addToRuns(links.stood, slot, static_cast<uint32_t>(p));
                else
                    continue;
                lastPoint_[slot] = p;
                placed = true;
                break;
            }
        }
        if (!placed)
            unplaced.push_back(k);
    }
    // Done only after the guesses, which compare with the positions before the step; the search
    // below and the next step need those after it.
    for (size_t k = 0; k < change.movedPoints.size(); ++k)
        page_[change.movedPoints[k]] = change.movedPositions[k];
    // A step that moves no point keeps the sorted table, sparing the next search a new sort.
    if (!change.movedPoints.empty())
        tableMade_ = false;
    // Any point where it stands now, else the handle sent whole.
    for (size_t k : unplaced) {
        const uint32_t slot = change.handleSlots[k];
        const Vec3d& at = change.handlePositions[k];
        // Since page_ already holds the moved positions, a match here can only go to stands. A
        // miss stores -1, so the next step has just the place's own number to guess from.
        int64_t p = change.handleIndices[k] == static_cast<int32_t>(slot) ? anyPointAt(at) : -1;
        lastPoint_[slot] = p;
        if (p >= 0) {
            addToRuns(links.stands, slot, static_cast<uint32_t>(p));
            continue;
        }
        links.slots.push_back(slot);
        links.indices.push_back(change.handleIndices[k]);
        links.positions.push_back(at);
    }
    return links;
}

std::string encodeStepAnswer(const LiveStep& step, const HandleLinks& links)
{
    const StateChange& change = step.change;
    nlohmann::json head = {
        {"ok", step.ok},
        {"lines", step.lines},
        {"change",
         {{"from", change.from},
          {"state", change.state},
          {"moved", change.movedPoints.size()},
          {"handles",
           {{"count", change.handleCount},
            {"explicit", links.slots.size()},
            {"stood", links.stood.size()},
            {"stands", links.stands.size()}}},
          {"selection", change.pointSelected.has_value()}}},
    };
    if (!step.ok)
        head["failure"] = step.failure;
    std::string text = head.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    // The 8 is a handle's place and index, 4 bytes each; a moved point needs only 4 of it, so the
    // estimate runs slightly high. The 64 covers the zero bytes between arrays.
    size_t tail = (change.movedPoints.size() + links.slots.size()) * (sizeof(Vec3d) + 8) +
                  (links.stood.size() + links.stands.size()) * sizeof(HandleRun) +
                  (change.pointSelected ? change.pointSelected->size() : 0) + 64;
    out.reserve(4 + text.size() + tail);
    uint32_t length = static_cast<uint32_t>(text.size());
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out += text;
    // This order is the layout itself: the reader finds each array from the head's counts and the
    // padding, so an empty array takes no room but must keep its turn.
    append(out, change.movedPositions);
    append(out, links.positions);
    append(out, change.movedPoints);
    append(out, links.slots);
    append(out, links.indices);
    appendRuns(out, links.stood);
    appendRuns(out, links.stands);
    if (change.pointSelected)
        append(out, *change.pointSelected);
    return out;
}

}  // namespace simhost::cli
