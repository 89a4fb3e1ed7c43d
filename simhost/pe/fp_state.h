// The x87 control word. A Windows thread starts with precision control at 53
// bits (0x027F), a Linux thread at 64 bits (0x037F); while a Windows image is
// loaded the process computes as a Windows host's thread does.
#pragma once

#include <cstdint>

namespace simhost::pe {

inline constexpr uint16_t kWindowsControlWord = 0x027F;

inline uint16_t x87ControlWord()
{
    uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

inline void setX87ControlWord(uint16_t word)
{
    __asm__ volatile("fclex\n\tfldcw %0" : : "m"(word));
}

// The first loaded image switches to kWindowsControlWord; once the last is
// unloaded, the word the process had before comes back.
void enterWindowsFpState();
void leaveWindowsFpState();

}  // namespace simhost::pe
