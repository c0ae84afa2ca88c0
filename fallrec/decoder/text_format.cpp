/*
 * Formats text into a buffer owned by the caller, cutting it off silently when full and ending it
 * with a NUL. formatText only packs its arguments for formatTextV, which walks the format once,
 * copying plain runs and building each conversion before padding it. joinText and hexDigits parse
 * no format. Returned lengths count the characters stored, not, as with snprintf, those a larger
 * buffer would have taken.
 */
#include "text_format.h"

#include <cstdint>
#include <cstring>

namespace zel::fallrec::detail {

size_t formatTextV(char* out, size_t capacity, const char* f, va_list args)
{
    // A zero capacity leaves out untouched, without even a NUL, and must not reach the capacity -
    // 1 below, which would wrap.
    if (capacity == 0)
        return 0;
    char* p = out;
    char* const end = out + capacity - 1;
    auto emit = [&](char c) {
        if (p < end)
            *p++ = c;
    };
    auto emitRun = [&](const char* text, size_t length) {
        size_t room = size_t(end - p);
        if (length > room)
            length = room;
        std::memcpy(p, text, length);
        p += length;
    };
    while (*f) {
        if (*f != '%') {
            const char* run = f;
            while (*f && *f != '%')
                ++f;
            emitRun(run, size_t(f - run));
            continue;
        }
        ++f;
        bool zero = false, left = false;
        // Flags may come in any order. Leading zeros are all taken here, so width digits start at
        // 1 to 9.
        for (;; ++f) {
            if (*f == '0')
                zero = true;
            else if (*f == '-')
                left = true;
            else
                break;
        }
        int width = 0;
        if (*f == '*') {
            width = va_arg(args, int);
            ++f;
        } else {
            while (*f >= '0' && *f <= '9')
                width = width * 10 + (*f++ - '0');
        }
        char digits[24];
        const char* text = digits;
        size_t length = 0;
        // A format that ends inside a conversion leaves f on the NUL, so the outer loop stops
        // there instead of reading past it.
        char conversion = *f ? *f++ : '\0';
        switch (conversion) {
        case 's':
            text = va_arg(args, const char*);
            if (!text)
                text = "";
            while (text[length])
                ++length;
            zero = false;
            break;
        case 'c':
            digits[0] = char(va_arg(args, int));
            length = 1;
            break;
        case 'd':
        case 'u':
        case 'x':
        case 'X': {
            uint32_t value;
            bool negative = false;
            if (conversion == 'd') {
                int v = va_arg(args, int);
                negative = v < 0;
                // Negating in 64 bits keeps INT_MIN defined: it gives 2147483648, which fits
                // uint32_t.
                value = negative ? uint32_t(-(int64_t)v) : uint32_t(v);
            } else {
                value = va_arg(args, unsigned);
            }
            const char* set = conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
            unsigned base = conversion == 'x' || conversion == 'X' ? 16 : 10;
            char reversed[16];
            size_t count = 0;
            do {
                reversed[count++] = set[value % base];
                value /= base;
            } while (value);
            if (negative)
                digits[length++] = '-';
            // The sign counts towards the width and the zeros follow it: -5 under %04d has count 1
            // and length 1, so pad is 2 and the text is -005.
            size_t pad = zero && size_t(width) > count + length ? size_t(width) - count - length : 0;
            for (size_t i = 0; i < pad; ++i)
                digits[length++] = '0';
            while (count)
                digits[length++] = reversed[--count];
            break;
        }
        case '%':
            digits[0] = '%';
            length = 1;
            break;
        default:
            // An unknown conversion prints nothing and takes no argument for itself.
            continue;
        }
        size_t fill = size_t(width) > length ? size_t(width) - length : 0;
        if (!left)
            for (size_t i = 0; i < fill; ++i)
                emit(' ');
        emitRun(text, length);
        if (left)
            for (size_t i = 0; i < fill; ++i)
                emit(' ');
    }
    *p = '\0';
    return size_t(p - out);
}

size_t joinText(char* out, size_t capacity, std::initializer_list<const char*> parts)
{
    if (capacity == 0)
        return 0;
    char* p = out;
    char* const end = out + capacity - 1;
    // Parts must not be null: unlike %s, they are read unchecked.
    for (const char* part : parts)
        while (*part && p < end)
            *p++ = *part++;
    *p = '\0';
    return size_t(p - out);
}

void hexDigits(char* out, uint32_t value, int width, bool upper)
{
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Filling from the right keeps the low digits: 0x1A2B at width 2 gives 2B, at width 6 gives
    // 001A2B.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = set[value & 15];
        value >>= 4;
    }
    out[width] = '\0';
}

size_t formatText(char* out, size_t capacity, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = formatTextV(out, capacity, format, args);
    va_end(args);
    return n;
}

} // namespace zel::fallrec::detail
