// Facts about the host's binary interface that every record declaration needs.
#pragma once

#include <cstddef>
#include <cstdint>

// The host's records are laid out for 4-byte pointers. The offset checks under
// each record hold only then; on 64-bit builds the records take their natural
// pointer-sized form and the checks are skipped.
inline constexpr bool kHost32 = sizeof(void*) == 4;

// The calling convention of every function the host and the module hand each
// other: the C convention, which the 32-bit Windows host expects whatever a
// compiler's default; other targets have only one.
#if defined(_WIN32) && !defined(_WIN64)
#define HOST_ABI __cdecl
#else
#define HOST_ABI
#endif

// What makes a symbol of the module visible to the host's loader: an export
// of the DLL, or a symbol of default visibility in a shared object.
#if defined(_WIN32)
#define KR_EXPORT __declspec(dllexport)
#else
#define KR_EXPORT __attribute__((visibility("default")))
#endif

// A host point identifier: opaque, pointer-sized, only compared and handed back.
struct HostPoint;
using HostPointId = HostPoint*;

// Reserved words the tool never reads or writes, one pointer wide each.
using HostReservedWord = void*;
