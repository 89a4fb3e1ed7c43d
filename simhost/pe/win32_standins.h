// Stand-ins for the Windows system functions a loaded image imports, bound by
// DLL and function name. KERNEL32's are __stdcall; msvcrt's are cdecl and
// call the C library (the heap is the process's own).
#pragma once

#include <string>

namespace simhost::pe {

// The stand-in for dll!name (the DLL name in any case), or null.
const void* findStandIn(const std::string& dll, const std::string& name);

}  // namespace simhost::pe
