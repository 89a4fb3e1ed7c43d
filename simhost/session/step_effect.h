// Why a step meant to change something (a pick, a drag, a typed value, an
// apply) changed nothing, told from what the host saw of it: the points'
// positions, the builds and the messages, the tool's overlay before and
// after it, and the tool's answers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "simhost/session/overlay_sight.h"
#include "simhost/session/run_record.h"
#include "simhost/session/session.h"
#include "simhost/host.h"

namespace simhost::cli {

struct StepSight {
    size_t                 moved = 0;    // points that stand elsewhere after the step
    OverlaySight           before;       // the overlay as the step found it
    OverlaySight           after;        // and as it left it
    std::optional<Handle>  handle;       // the handle a pick or a drag went to
    std::optional<int32_t> answer;       // the tool's answer to a typed value
    std::optional<int>     failedSince;  // the line of a failed build with no good one since, before the step
};

// The reason, or empty when the step did what it was meant to (or is not a
// step that is meant to change anything).
std::string noEffect(const Step& step, const StepRecord& record, const StepSight& sight);

}  // namespace simhost::cli
