// Process-wide settings that the setting lines of the table loaded or
// selected last decide.
#pragma once
#include <cstddef>
#include <string>

namespace pinx {

inline constexpr char16_t kDefaultSkipBefore[] = u"78";
inline constexpr char16_t kDefaultSkipAfter[] = u"'-01234678";
constexpr size_t kMaxSkipChars = 63;

struct Settings {
    int indicatorMode = 1;                         // $AN, 0 to 4
    std::u16string skipBefore = kDefaultSkipBefore;  // $KB
    std::u16string skipAfter = kDefaultSkipAfter;    // $KE
};

} // namespace pinx
