// Basic types of the wire format. Kept free of windows.h so platform-free code
// and native test builds share every layout with the Windows programs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zel {

// UTF-16 code unit: wchar_t on Windows (2 bytes there), char16_t elsewhere.
#ifdef _WIN32
using WChar = wchar_t;
#define ZEL_STDCALL __stdcall
#define ZEL_CDECL __cdecl
#else
using WChar = char16_t;
#define ZEL_STDCALL
#define ZEL_CDECL
#endif
static_assert(sizeof(WChar) == 2);

// A pointer-sized value (window, handle, view, callback) in an 8-byte field:
// the value in the low 4 bytes, the upper 4 bytes always 0, so the layouts
// keep their sizes. Writers write the low half only.
struct Slot {
    uint32_t low;
    uint32_t high;
};
static_assert(sizeof(Slot) == 8);

} // namespace zel
