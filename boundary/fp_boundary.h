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

// One boundary per call from the host. Calls the host makes back into the
// tool while the tool is inside a host operation (the scan callbacks, once
// per point) are already under the tool's state and skip the boundary at the
// cost of one load. The tool's own calls into the host run under the tool's
// state too: the host gets its state back when the outer call returns.
class FpBoundary {
public:
    static bool inside() { return inside_; }

    FpBoundary()
    {
        inside_ = true;
#if defined(__i386__) || defined(__x86_64__)
        // fnstenv stores control word, status word (with the host's
        // exception flags) and tags, and masks every exception.
        __asm__ volatile("fnstenv %0" : "=m"(hostEnvironment_) : : "memory");
        __asm__ volatile("fldcw %0" : : "m"(kToolControlWord) : "memory");
#endif
    }
    ~FpBoundary()
    {
#if defined(__i386__) || defined(__x86_64__)
        // The flags the tool's arithmetic raised go with the tool's state.
        __asm__ volatile("fldenv %0" : : "m"(hostEnvironment_) : "memory");
#endif
        inside_ = false;
    }
    FpBoundary(const FpBoundary&) = delete;
    FpBoundary& operator=(const FpBoundary&) = delete;

private:
    static inline bool inside_ = false;  // the host calls from one thread
    unsigned char hostEnvironment_[28] = {};
};

// An entry point with the boundary around it, of the same type as the
// function it wraps: guarded<buildEdit> goes where buildEdit went.
template <auto Fn>
struct Guarded;

template <typename Result, typename... Args, Result (*Fn)(Args...)>
struct Guarded<Fn> {
    static Result call(Args... args)
    {
        if (FpBoundary::inside())
            return Fn(args...);
        FpBoundary boundary;
        return Fn(args...);
    }
};

template <auto Fn>
inline constexpr auto guarded = &Guarded<Fn>::call;

}  // namespace tavro
