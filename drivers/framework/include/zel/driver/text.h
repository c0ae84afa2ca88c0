// Wide text of the driver framework: UTF-16 units, wchar_t on Windows and
// char16_t in the native build, so the platform-free code tests natively.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "zel/platform_types.h"

#ifdef _WIN32
#define ZT(s) L##s
#else
#define ZT(s) u##s
#endif

namespace zel::driver {

using WString = std::basic_string<WChar>;
using WStringView = std::basic_string_view<WChar>;

// Formats one integer into a Microsoft-style format that holds at most one
// "%d" or "%0Nd" (and "%%"); anything else is copied as it stands. Key names
// ("B%02d") and default labels ("Button%d") are all of that shape.
WString formatIndex(WStringView format, int value, size_t maxUnits);

// Bounded copy into a fixed UTF-16 array, always terminated.
void copyText(WChar* dst, size_t capacity, WStringView src);

WString fromAscii(std::string_view text);

} // namespace zel::driver
