// A small printf for the decoder's texts: %s %c %d %u %x %X with the flags
// '0' and '-', a width (digits or '*') and %%. The listing is formatted in a
// failing process and in bulk; the C library's printf is the slow part of it.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace zel::fallrec::detail {

// Writes at most capacity - 1 characters and a NUL; returns the length written.
size_t formatText(char* out, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
size_t formatTextV(char* out, size_t capacity, const char* format, va_list args);

// The parts one after another (no format to parse: the common case).
size_t joinText(char* out, size_t capacity, std::initializer_list<const char*> parts);
// width hexadecimal digits of value, upper or lower case, and a NUL (out holds width + 1).
void hexDigits(char* out, uint32_t value, int width, bool upper = true);

} // namespace zel::fallrec::detail
