// The library's own character classes and case mappings for UTF-16 code
// units, independent of any locale.
#pragma once
#include <array>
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

// Latin-1 is answered from a flat table (the common case on every
// character the engine reads); the rest from the paged table.
struct CharEntry {
    uint16_t flags;
    char16_t upper;  // 0: no mapping
    char16_t lower;
};
extern const std::array<CharEntry, 256> kLatin1Chars;

uint16_t CharFlagsPaged(char16_t c);
char16_t CharUpperPaged(char16_t c);
char16_t CharLowerPaged(char16_t c);

inline uint16_t CharFlags(char16_t c) { return c < 256 ? kLatin1Chars[c].flags : CharFlagsPaged(c); }
inline char16_t CharUpper(char16_t c)
{
    return c < 256 ? (kLatin1Chars[c].upper ? kLatin1Chars[c].upper : c) : CharUpperPaged(c);
}
inline char16_t CharLower(char16_t c)
{
    return c < 256 ? (kLatin1Chars[c].lower ? kLatin1Chars[c].lower : c) : CharLowerPaged(c);
}

inline bool IsLetter(char16_t c) { return CharFlags(c) & CC_LETTER; }
inline bool IsDigit(char16_t c) { return CharFlags(c) & CC_DIGIT; }
inline bool IsPunct(char16_t c) { return CharFlags(c) & CC_PUNCT; }
inline bool IsSpace(char16_t c) { return CharFlags(c) & CC_SPACE; }
inline bool IsUpper(char16_t c) { return CharFlags(c) & CC_UPPER; }
inline bool IsLower(char16_t c) { return CharFlags(c) & CC_LOWER; }

} // namespace pinx
