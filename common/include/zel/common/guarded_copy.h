// Copies into and out of a caller's buffers that survive a bad pointer.
//
// GCC has no __try/__except, and C++-level guards are optimised away or loop
// under Wine, so the copy runs in a small assembly routine that links its own
// structured-exception frame into fs:[0]; its handler resumes at the routine's
// failure exit. On other platforms the copy is plain (no fault can be caught).
#pragma once
#include <cstddef>

namespace zel {

// False when reading src or writing dst faulted (part of dst may be written).
bool guardedCopy(void* dst, const void* src, size_t n);
// Fills n bytes of dst with value; false on a fault.
bool guardedFill(void* dst, unsigned char value, size_t n);

} // namespace zel
