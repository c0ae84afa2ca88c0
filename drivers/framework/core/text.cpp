/*
 * Small text helpers: number formatting without the C library, bounded copying and widening of
 * ASCII.
 */
#include "zel/driver/text.h"

#include <algorithm>

namespace zel::driver {

// Replaces the first %d, with optional width and zero padding; later ones are copied as they
// stand, and %% gives one percent sign. For -7, "%05d" yields "-0007" and "%5d" yields three
// spaces and "-7". The result is cut to maxUnits.
WString formatIndex(WStringView format, int value, size_t maxUnits)
{
    WString out;
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        WChar c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool zero = j < format.size() && format[j] == '0';
        size_t width = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9')
            width = width * 10 + size_t(format[j++] - '0');
        if (used || j >= format.size() || format[j] != 'd') {
            out += c;
            continue;
        }
        used = true;
        long long v = value;
        bool negative = v < 0;
        // Widening before negating lets the lowest int work, whose magnitude does not fit in an
        // int.
        unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        WString digits;
        do {
            digits.insert(digits.begin(), WChar('0' + u % 10));
            u /= 10;
        } while (u);
        size_t length = digits.size() + (negative ? 1 : 0);
        WString pad(width > length ? width - length : 0, zero ? WChar('0') : WChar(' '));
        if (zero)
            out += (negative ? WString(1, '-') : WString()) + pad + digits;
        else
            out += pad + (negative ? WString(1, '-') : WString()) + digits;
        i = j;
    }
    if (out.size() > maxUnits)
        out.resize(maxUnits);
    return out;
}

// With capacity 4, "ABCDE" becomes "ABC" and a zero; a shorter text has the whole remainder
// zeroed, so no old contents stay behind.
void copyText(WChar* dst, size_t capacity, WStringView src)
{
    if (capacity == 0)
        return;
    size_t n = std::min(src.size(), capacity - 1);
    std::copy_n(src.data(), n, dst);
    std::fill(dst + n, dst + capacity, WChar(0));
}

WString fromAscii(std::string_view text) { return WString(text.begin(), text.end()); }

} // namespace zel::driver
