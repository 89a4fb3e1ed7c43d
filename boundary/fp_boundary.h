// The floating-point state inside every call from the host. The host owns the
// thread's x87 control word and may have set 24-bit precision or unmasked
// exceptions; the tool's arithmetic is double precision throughout and must
// raise nothing in the host's process. Each entry point the host calls
// therefore saves the host's x87 environment, computes under kToolControlWord,
// and loads the saved environment back on return, whatever the outcome.
#pragma once

#include <cstdint>

namespace tavro {

// 53-bit (double) precision, round to nearest, every exception masked.
inline constexpr uint16_t kToolControlWord = 0x027F;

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

// The tool's floating-point state for the life of the scope: saves the
// caller's x87 environment (control word, status word with the caller's own
// exception flags, tags), computes under kToolControlWord, and loads the
// saved environment back at the end, so the flags the tool's arithmetic
// raised go with the tool's state.
class ToolFpState {
public:
    ToolFpState()
    {
#if defined(__i386__) || defined(__x86_64__)
        // fnstenv also masks every exception until the word below is loaded.
        __asm__ volatile("fnstenv %0" : "=m"(callerEnvironment_) : : "memory");
        __asm__ volatile("fldcw %0" : : "m"(kToolControlWord) : "memory");
#endif
    }
    ~ToolFpState()
    {
#if defined(__i386__) || defined(__x86_64__)
        __asm__ volatile("fldenv %0" : : "m"(callerEnvironment_) : "memory");
#endif
    }
    ToolFpState(const ToolFpState&) = delete;
    ToolFpState& operator=(const ToolFpState&) = delete;

private:
    unsigned char callerEnvironment_[28] = {};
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
// operation (the scan callbacks, once per point) normally find the tool's
// state still in force, and then cost one store of the control word and a
// compare on the way to the function. A host whose service loads its own
// word before calling back gets a boundary around that call too, out of the
// way of that common path.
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
