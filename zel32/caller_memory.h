// Reading and writing a caller's memory. Every access goes through the one
// guarded copy, so a bad pointer gives `false` (the export then answers
// RESULT_BAD_BUFFER) and never a crash of the client.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "zel/common/guarded_copy.h"
#include "zel/platform_types.h"

namespace zel::client {

template <class T> bool writeOut(T* to, const T& value) { return guardedCopy(to, &value, sizeof(T)); }

// Writes `value` through `to` when the caller gave a pointer.
template <class T> bool writeOptional(T* to, const T& value) { return !to || writeOut(to, value); }

// Bounds a count that the server or a driver reported to what an area holds.
inline size_t bounded(int64_t count, size_t capacity)
{
    return count <= 0 ? 0 : size_t(std::min<int64_t>(count, int64_t(capacity)));
}

// The number of UTF-16 units before the terminator of a caller's text, at
// most `limit`; false when the text faults before its end was found. The
// text is read in pieces that never cross a page they do not need.
bool measureText(const wchar_t* text, size_t limit, size_t& units);

} // namespace zel::client
