// The floating-point state a host leaves on its thread when it calls the
// module. A real host may run with 24-bit precision (0x007F) or with
// exceptions unmasked (0x1332); TAVRO_HOST_CONTROL_WORD (or
// setHostControlWord) makes the simulated host do the same around every call
// into the module, and stop with a message if the module hands back another
// control word or leaves an exception pending that the host's word unmasks.
// Unset, the host keeps whatever state the thread has.
#pragma once

#include <cstdint>
#include <optional>

namespace simhost {

// Which calls into the module the host loads its word before.
enum class HostWordReach {
    // The host's own calls. A callback the module handed a host service (a
    // scan callback) runs under whatever the module left when it called the
    // service.
    HostCalls,
    // Also every callback from inside a host service, as a host whose service
    // code loads its own word before each call it makes (a renderer that
    // resets precision on each of its calls does); when the callback returns,
    // the service puts back the word it was called under.
    EveryCall,
};

std::optional<uint16_t> hostControlWord();
HostWordReach hostWordReach();
// TAVRO_HOST_WORD_IN_CALLBACKS=1 sets EveryCall from the environment.
void setHostControlWord(std::optional<uint16_t> word, HostWordReach reach = HostWordReach::HostCalls);

namespace detail {
// Whether the host loads a word of its own: not known until the first call
// into the module reads the environment, then kept up to date by
// setHostControlWord. A host that loads none (the usual case) pays a load and
// a compare per call, which a scan's million handle queries add up.
enum class HostWordState : uint8_t { Unknown, Unset, Set };
inline HostWordState hostWordState = HostWordState::Unknown;
}  // namespace detail

class ModuleCall {
public:
    explicit ModuleCall(const char* entry) : entry_(entry)
    {
        if (detail::hostWordState != detail::HostWordState::Unset)
            enter();
    }
    ~ModuleCall()
    {
        if (counted_)
            leave();
    }
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;

private:
    void enter();
    void leave();

    const char* entry_;
    bool counted_ = false;  // counted in the depth of calls into the module
    bool active_ = false;   // the host's word was loaded for this call
    uint16_t hostWord_ = 0;
    uint16_t ownWord_ = 0;
};

}  // namespace simhost

namespace simhost {

// Runs one call into the module under the host's floating-point state.
template <typename Call>
decltype(auto) callModule(const char* entry, Call&& call)
{
    ModuleCall boundary(entry);
    return call();
}

// Runs the loop of one host service call that calls back into the module
// (the callbacks of one scan). loop receives how to make each callback: under
// the host's word when it reaches every call, else as it comes. The loop is
// built once for each, so that the common case costs nothing per callback.
template <typename Loop>
void withServiceCallbacks(const char* entry, Loop&& loop)
{
    if (hostControlWord().has_value() && hostWordReach() == HostWordReach::EveryCall)
        loop([entry](auto&& callback) { callModule(entry, callback); });
    else
        loop([](auto&& callback) { callback(); });
}

}  // namespace simhost
