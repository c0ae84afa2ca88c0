// The library's own character classes and case mappings for UTF-16 code
// units, independent of any locale.
#pragma once
#include <cstdint>

namespace pinx {

enum CharClassFlag : uint16_t {
    CC_LETTER = 0x01,
    CC_DIGIT = 0x02,
    CC_PUNCT = 0x04,
    CC_SPACE = 0x08,
    CC_UPPER = 0x10,
    CC_LOWER = 0x20,
};

uint16_t CharFlags(char16_t c);
char16_t CharUpper(char16_t c);
char16_t CharLower(char16_t c);

inline bool IsLetter(char16_t c) { return CharFlags(c) & CC_LETTER; }
inline bool IsDigit(char16_t c) { return CharFlags(c) & CC_DIGIT; }
inline bool IsPunct(char16_t c) { return CharFlags(c) & CC_PUNCT; }
inline bool IsSpace(char16_t c) { return CharFlags(c) & CC_SPACE; }
inline bool IsUpper(char16_t c) { return CharFlags(c) & CC_UPPER; }
inline bool IsLower(char16_t c) { return CharFlags(c) & CC_LOWER; }

} // namespace pinx
