// The floating-point boundary of every entry point: whatever the tool's
// arithmetic does to the x87 state, the caller gets back its control word and
// exactly the exception flags it had, and the tool computes under its own
// word. The tool functions here use long double, which is x87 arithmetic in
// both the 32- and the 64-bit builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "boundary/fp_boundary.h"

#if defined(__i386__) || defined(__x86_64__)

namespace {

using tavro::currentControlWord;
using tavro::currentStatusWord;
using tavro::guarded;
using tavro::kToolControlWord;

constexpr uint16_t kDenormal = 0x02, kPrecision = 0x20;

volatile long double g_one = 1.0L, g_three = 3.0L, g_zero = 0.0L, g_huge = 1e4000L;
volatile long double g_sink = 0.0L;
uint16_t g_wordInside = 0;

void setStatusFlags(uint16_t flags)
{
    alignas(4) unsigned char environment[28];
    __asm__ volatile("fnstenv %0" : "=m"(environment) : : "memory");
    environment[4] = static_cast<unsigned char>(flags);  // the status word's low byte
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
}

void clearStatusFlags()
{
    __asm__ volatile("fnclex" : : : "memory");
}

// What a tool function may do to the floating-point state.
void nothing() {}
void inexact() { g_sink = g_one / g_three; }
void overflow() { g_sink = g_huge * g_huge; }
void zeroDivide() { g_sink = g_one / g_zero; }
void invalid() { g_sink = g_zero / g_zero; }
void clearFlags() { clearStatusFlags(); }
void loadAnotherWord()
{
    tavro::loadControlWord(0x007F);
    g_sink = g_one / g_three;
}

// A tool function: notes the word it runs under, then does Effect.
template <void (*Effect)()>
int32_t toolThat(int32_t a)
{
    g_wordInside = currentControlWord();
    Effect();
    return a + 1;
}

using ToolFn = int32_t (*)(int32_t);

struct ToolCase {
    const char* name;
    ToolFn      guardedFn;
};

const ToolCase kToolCases[] = {
    {"nothing", guarded<toolThat<nothing>>},
    {"inexact", guarded<toolThat<inexact>>},
    {"overflow", guarded<toolThat<overflow>>},
    {"zero divide", guarded<toolThat<zeroDivide>>},
    {"invalid", guarded<toolThat<invalid>>},
    {"clears the flags", guarded<toolThat<clearFlags>>},
    {"loads another word", guarded<toolThat<loadAnotherWord>>},
};

struct CallerState {
    uint16_t word;
    uint16_t flags;  // only flags the word masks: a caller runs on with them
};

const CallerState kCallerStates[] = {
    {0x027F, 0}, {0x037F, 0}, {0x007F, 0}, {0x1332, 0},
    {0x027F, kPrecision | kDenormal}, {0x037F, kPrecision}, {0x007F, kDenormal}, {0x1332, kPrecision | kDenormal},
};

struct Seen {
    int32_t  result;
    uint16_t wordBefore;  // the caller's word as it reads back (bit 6 always reads as set)
    uint16_t wordInside;
    uint16_t wordAfter;
    uint16_t flagsAfter;
};

Seen callUnder(CallerState caller, ToolFn fn)
{
    const uint16_t ownWord = currentControlWord();
    clearStatusFlags();
    tavro::loadControlWord(caller.word);
    setStatusFlags(caller.flags);
    g_wordInside = 0;
    Seen seen{};
    seen.wordBefore = currentControlWord();
    seen.result = fn(41);
    seen.wordAfter = currentControlWord();
    seen.flagsAfter = static_cast<uint16_t>(currentStatusWord() & tavro::kStickyStatus);
    seen.wordInside = g_wordInside;
    clearStatusFlags();
    tavro::loadControlWord(ownWord);
    return seen;
}

std::string describe(CallerState caller, const ToolCase& tool)
{
    char text[96];
    std::snprintf(text, sizeof text, "caller word 0x%04x, flags 0x%02x; the tool: %s", caller.word, caller.flags,
                  tool.name);
    return text;
}

TEST(FpBoundaryTest, TheCallerGetsItsWordAndItsOwnFlagsBackWhateverTheToolRaised)
{
    for (const CallerState& caller : kCallerStates) {
        for (const ToolCase& tool : kToolCases) {
            SCOPED_TRACE(describe(caller, tool));
            const Seen seen = callUnder(caller, tool.guardedFn);
            EXPECT_EQ(seen.result, 42);
            EXPECT_EQ(seen.wordInside, kToolControlWord);
            EXPECT_EQ(seen.wordAfter, seen.wordBefore);
            EXPECT_EQ(seen.flagsAfter, caller.flags);
        }
    }
}

// A host service that loads its own word and sets flags of its own before it
// calls back into the tool: the callback gets the tool's word, and the
// service finds its word and flags as it left them. (A service that leaves
// the tool's word in force runs in the tool's own state: the callback then
// goes straight to the function, and the outermost call cleans up.)
CallerState g_serviceState{};
ToolFn g_callback = nullptr;
Seen g_callbackSeen{};

int32_t callsBackThroughAService(int32_t a)
{
    g_callbackSeen = callUnder(g_serviceState, g_callback);
    const uint16_t word = currentControlWord();
    return word == kToolControlWord ? a + 1 : -1;
}

TEST(FpBoundaryTest, ACallbackUnderTheServicesWordGivesTheServiceItsStateBack)
{
    for (const CallerState& service : kCallerStates) {
        if (service.word == kToolControlWord)
            continue;
        for (const ToolCase& tool : kToolCases) {
            SCOPED_TRACE(describe(service, tool));
            g_serviceState = service;
            g_callback = tool.guardedFn;
            const Seen outer = callUnder({0x037F, 0}, guarded<callsBackThroughAService>);
            EXPECT_EQ(outer.result, 42);
            EXPECT_EQ(outer.wordAfter, outer.wordBefore);
            EXPECT_EQ(outer.flagsAfter, 0);
            EXPECT_EQ(g_callbackSeen.result, 42);
            EXPECT_EQ(g_callbackSeen.wordInside, kToolControlWord);
            EXPECT_EQ(g_callbackSeen.wordAfter, g_callbackSeen.wordBefore);
            EXPECT_EQ(g_callbackSeen.flagsAfter, service.flags);
        }
    }
}

}  // namespace

#endif
