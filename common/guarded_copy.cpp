/*
 * Copies or fills memory and reports success as a bool, using external routines on 32-bit x86
 * Windows and plain memcpy or memset elsewhere, where the result is always true.
 */
#include "zel/common/guarded_copy.h"

#include <cstring>

#if defined(_WIN32) && defined(__i386__)
extern "C" int zel_guarded_copy_raw(void* dst, const void* src, size_t n);
extern "C" int zel_guarded_fill_raw(void* dst, int value, size_t n);
#endif

namespace zel {

bool guardedCopy(void* dst, const void* src, size_t n)
{
    // Returns before either pointer is used, so both may be null when n is 0.
    if (n == 0)
        return true;
#if defined(_WIN32) && defined(__i386__)
    return zel_guarded_copy_raw(dst, src, n) != 0;
#else
    std::memcpy(dst, src, n);
    return true;
#endif
}

bool guardedFill(void* dst, unsigned char value, size_t n)
{
    if (n == 0)
        return true;
#if defined(_WIN32) && defined(__i386__)
    return zel_guarded_fill_raw(dst, value, n) != 0;
#else
    std::memset(dst, value, n);
    return true;
#endif
}

} // namespace zel
