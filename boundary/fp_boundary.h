// The floating-point state inside every call from the host. The host owns the
// thread's x87 control word and may have set 24-bit precision or unmasked
// exceptions; the tool's arithmetic is double precision throughout and must
// raise nothing in the host's process. Each entry point the host calls
// therefore computes under kToolControlWord and, on return, whatever the
// outcome, hands the host back its control word and the exception flags it
// had on entry, none of those the tool's arithmetic raised.
#pragma once

#include <cstdint>
#include <cstring>

namespace tavro {

// 53-bit (double) precision, round to nearest, every exception masked.
inline constexpr uint16_t kToolControlWord = 0x027F;

// The status word's sticky bits: the six exception flags, the stack fault and
// the summary bit they set.
inline constexpr uint16_t kStickyStatus = 0x00FF;

// The x87 control word in force now.
inline uint16_t currentControlWord()
{
#if defined(__i386__) || defined(__x86_64__)
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
#else
    return kToolControlWord;
#endif
}

// The x87 status word now: condition codes, stack top, exception flags.
inline uint16_t currentStatusWord()
{
#if defined(__i386__) || defined(__x86_64__)
    uint16_t word = 0;
    __asm__ volatile("fnstsw %0" : "=m"(word) : : "memory");
    return word;
#else
    return 0;
#endif
}

inline void loadControlWord(uint16_t word)
{
#if defined(__i386__) || defined(__x86_64__)
    __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
#else
    (void)word;
#endif
}

// Puts the sticky bits of status back as they were, leaving the stack top as
// it is now. Out of line: only a call whose arithmetic raised a flag the
// caller did not have comes here.
[[gnu::noinline, gnu::cold]] inline void restoreStickyStatus(uint16_t status)
{
#if defined(__i386__) || defined(__x86_64__)
    // The environment's layout is the same in 32- and 64-bit mode: the
    // control word at byte 0, the status word at byte 4.
    alignas(4) unsigned char environment[28];
    __asm__ volatile("fnstenv %0" : "=m"(environment) : : "memory");
    uint16_t now = 0;
    std::memcpy(&now, environment + 4, sizeof now);
    const uint16_t top = 0x3800;
    now = static_cast<uint16_t>((now & top) | (status & ~top));
    std::memcpy(environment + 4, &now, sizeof now);
    // fnstenv masked every exception; fldenv puts the stored word back too.
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
#else
    (void)status;
#endif
}

// The tool's floating-point state for the life of the scope. On entry: the
// caller's control word and status word are noted, and kToolControlWord is
// loaded unless it is already in force. On exit: if the status word's sticky
// bits differ from the caller's (the tool's arithmetic raised a flag), the
// caller's are put back; the caller's control word is loaded unless it is
// already in force. A call that raised no new flag under a caller already in
// the tool's word loads nothing: it reads the two words on entry and on exit.
class ToolFpState {
public:
    ToolFpState() : callerWord_(currentControlWord()), callerStatus_(currentStatusWord())
    {
        if (callerWord_ != kToolControlWord)
            loadControlWord(kToolControlWord);
    }
    ~ToolFpState()
    {
        if (((currentStatusWord() ^ callerStatus_) & kStickyStatus) != 0)
            restoreStickyStatus(callerStatus_);
        if (currentControlWord() != callerWord_)
            loadControlWord(callerWord_);
    }
    ToolFpState(const ToolFpState&) = delete;
    ToolFpState& operator=(const ToolFpState&) = delete;

private:
    uint16_t callerWord_;
    uint16_t callerStatus_;
};

// One boundary per call from the host, around the outermost call: the host
// gets its state back when that call returns. The tool's own calls into the
// host (scans, moves, messages, drawing) run under the tool's state.
class FpBoundary {
public:
    static bool inside() { return inside_; }

    FpBoundary() { inside_ = true; }
    ~FpBoundary() { inside_ = false; }
    FpBoundary(const FpBoundary&) = delete;
    FpBoundary& operator=(const FpBoundary&) = delete;

private:
    static inline bool inside_ = false;  // the host calls from one thread
    ToolFpState toolState_;
};

// An entry point with the boundary around it, of the same type as the
// function it wraps: guarded<buildEdit> goes where buildEdit went.
//
// Calls the host makes back into the tool while the tool is inside a host
// operation normally find the tool's state still in force, and then cost one
// store of the control word and a compare on the way to the function. A host
// whose service loads its own word before calling back gets a boundary
// around that call too, out of the way of that common path. (The scan
// callbacks, once per point, run no floating-point instruction and go
// without one.)
template <auto Fn>
struct Guarded;

template <typename Result, typename... Args, Result (*Fn)(Args...)>
struct Guarded<Fn> {
    static Result call(Args... args)
    {
        if (FpBoundary::inside() && currentControlWord() == kToolControlWord)
            return Fn(args...);
        return underToolState(args...);
    }

private:
    [[gnu::noinline]] static Result underToolState(Args... args)
    {
        if (!FpBoundary::inside()) {
            FpBoundary boundary;
            return Fn(args...);
        }
        ToolFpState toolState;
        return Fn(args...);
    }
};

template <auto Fn>
inline constexpr auto guarded = &Guarded<Fn>::call;

}  // namespace tavro
