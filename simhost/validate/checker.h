// The checking half of a session: after every host event, the module's
// answers, the host calls of its builds, its messages, handles, panel values
// and heap, each compared with the tool model.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "simhost/host.h"
#include "simhost/validate/random_session.h"
#include "simhost/validate/rules.h"
#include "simhost/validate/tool_model.h"

namespace simhost::validate {

struct CheckFailed {
    Rule        rule;
    std::string what;
};

class Checker {
public:
    Checker(Host& host, const SessionConfig& config, std::ostream* log, SessionOutcome& outcome)
        : host_(host), config_(config), log_(log), outcome_(outcome)
    {
    }

    ToolModel& model() { return model_; }
    bool panelOpen() const { return panelOpen_; }

    // Names the event the checks that follow are about, in failures and the log.
    void note(const std::string& what);
    [[noreturn]] void failCheck(Rule rule, const std::string& what);
    void expect(Rule rule, bool ok, const std::string& what)
    {
        outcome_.checked.set(static_cast<size_t>(rule));
        if (!ok)
            failCheck(rule, what);
    }

    // --- Around the events -----------------------------------------------------------
    void loaded();
    // Before an activation: whether the heap refuses a request in it, and which.
    void arrangeHeap(int32_t refuseAt);
    // A heap fault was drawn for a module whose heap cannot be made to refuse.
    void skipHeapFault();
    void activated(int32_t result);
    void panelOpened(const void* panel);
    void released();
    // After every event: the host loop's action, build and everything after it.
    void afterEvent();
    // The status protocol once a build has failed: nothing answers any more.
    void checkInert();
    void checkDrawing(const std::vector<WireCall>& drawing);
    const void* get(int32_t id);

private:
    void checkBuild(const ExpectedBuild& e);
    void checkMoves(const ExpectedBuild& e);
    void checkPanelAfterMove();
    void checkHandles();
    void checkHeap();
    bool heapRefusedNow();

    Host&            host_;
    SessionConfig    config_;
    std::ostream*    log_;
    SessionOutcome&  outcome_;
    ToolModel        model_;
    bool             probe_ = false;
    bool             panelOpen_ = false;
    bool             inertChecked_ = false;
    bool             failureShown_ = false;  // the tool failed and showed a message for it
    int32_t          heapRefuseAt_ = 0;
    bool             heapRefused_ = false;
    bool             heapSkipped_ = false;  // the heap's rules are reported skipped for this session
    std::vector<ShownMessage> expectedMessages_;
    std::string      lastEvent_ = "start";
};

}  // namespace simhost::validate
