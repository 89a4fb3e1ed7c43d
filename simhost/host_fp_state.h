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

std::optional<uint16_t> hostControlWord();
void setHostControlWord(std::optional<uint16_t> word);

class ModuleCall {
public:
    explicit ModuleCall(const char* entry);
    ~ModuleCall();
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;

private:
    const char* entry_;
    bool active_ = false;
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

}  // namespace simhost
