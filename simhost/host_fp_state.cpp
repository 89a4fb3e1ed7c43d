/*
 * Runs calls into the module under a configured x87 control word and checks on return that the
 * word came back unchanged. The ModuleCall constructor reaches enter unless the cached state is
 * Unset; enter swaps the word in, and leave verifies it and puts back the caller's. The word, its
 * reach and the call depth are process-wide.
 */
#include "simhost/host_fp_state.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace simhost {

namespace {

#if defined(__i386__) || defined(__x86_64__)
constexpr bool kX87 = true;
uint16_t controlWord()
{
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
uint16_t statusWord()
{
    uint16_t word = 0;
    __asm__ volatile("fnstsw %0" : "=m"(word));
    return word;
}
void loadControlWord(uint16_t word)
{
    // Clearing the exception flags first keeps old ones from faulting once the new word unmasks
    // them.
    __asm__ volatile("fclex\n\tfldcw %0" : : "m"(word) : "memory");
}
#else
constexpr bool kX87 = false;
uint16_t controlWord() { return 0; }
uint16_t statusWord() { return 0; }
void loadControlWord(uint16_t) {}
#endif

std::optional<uint16_t> fromEnvironment()
{
    const char* text = std::getenv("TAVRO_HOST_CONTROL_WORD");
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    return static_cast<uint16_t>(std::stoul(text, nullptr, 0));
}

std::optional<uint16_t>& configured()
{
    // The environment is read once, at first use; setHostControlWord overwrites the result.
    static std::optional<uint16_t> word = fromEnvironment();
    return word;
}

HostWordReach& configuredReach()
{
    static HostWordReach reach = [] {
        const char* text = std::getenv("TAVRO_HOST_WORD_IN_CALLBACKS");
        return text != nullptr && std::string(text) == "1" ? HostWordReach::EveryCall : HostWordReach::HostCalls;
    }();
    return reach;
}

int g_depth = 0;  // the module calls back into the host, which may call it again

}  // namespace

std::optional<uint16_t> hostControlWord()
{
    return configured();
}

HostWordReach hostWordReach()
{
    return configuredReach();
}

void setHostControlWord(std::optional<uint16_t> word, HostWordReach reach)
{
    configured() = word;
    configuredReach() = reach;
    // The constructor tests this cached state, so a stale Unset would make it skip a newly set
    // word.
    detail::hostWordState = kX87 && word ? detail::HostWordState::Set : detail::HostWordState::Unset;
}

void ModuleCall::enter()
{
    const std::optional<uint16_t> word = kX87 ? configured() : std::nullopt;
    detail::hostWordState = word ? detail::HostWordState::Set : detail::HostWordState::Unset;
    if (!word)
        return;
    // Set before the nested return, so that leave balances g_depth even when no word was loaded.
    counted_ = true;
    // A call from inside a host service that the module called.
    const bool nested = g_depth++ != 0;
    if (nested && configuredReach() != HostWordReach::EveryCall)
        return;
    active_ = true;
    hostWord_ = *word;
    ownWord_ = controlWord();
    loadControlWord(hostWord_);
}

void ModuleCall::leave()
{
    --g_depth;
    if (!active_)
        return;
    const uint16_t word = controlWord();
    // Flags raised while the host's word unmasks them fault at the host's
    // next floating-point instruction.
    const uint16_t pending = static_cast<uint16_t>(statusWord() & ~hostWord_ & 0x3F);
    // With host word 0x1332 the low six bits are 0x32, so pending keeps flags 0x0D: invalid
    // operation, zero divide and overflow. With 0x007F all six are masked and pending stays 0.
    if (word != hostWord_ || pending != 0) {
        std::fprintf(stderr,
                     "simhost: after %s the x87 control word is 0x%04x (the host's: 0x%04x), pending unmasked "
                     "exceptions 0x%02x\n",
                     entry_, word, hostWord_, pending);
        std::abort();
    }
    loadControlWord(ownWord_);
}

}  // namespace simhost
