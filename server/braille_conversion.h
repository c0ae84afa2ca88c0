// Conversion between the classic braille interface (one description, small
// key codes) and the strip interface (a list of strips, key records).
// Platform-free.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zel/braille.h"

namespace zel::server {

constexpr int STRIP_TABLE_SIZE = 16;

// The classic description of a strip unit; `buttonsStrip` gets the first
// buttons strip or -1.
BrailleInfo classicFromStrips(const BrailleInfoEx& unit, const StripInfo* strips, int stripCount, int& buttonsStrip);

struct StripNames {
    std::u16string display, status, keys;
};

// The strip description and table of a classic unit (display strips per
// line, status strips per line, one buttons strip); `buttonsStrip` gets the
// buttons strip or -1. Strips beyond the table's 16 are not made.
BrailleInfoEx stripsFromClassic(const BrailleInfo& classic, const StripNames& names, StripInfo (&strips)[STRIP_TABLE_SIZE],
                                int& buttonsStrip);

// A key of a strip driver in the classic form: the event code (8 to 12) and
// its value; nullopt when the classic form has no such event (a release, a
// second-row key beyond the classic codes, a strip type without classic keys).
struct ClassicKey {
    int code;
    uint32_t value;
};
std::optional<ClassicKey> classicFromStripKey(const StripInfo* strips, int stripCount, int strip,
                                              const uint8_t* keyData, size_t keySize);

// A classic key event in the strip form: the strip and its key record.
struct StripKey {
    int strip;
    std::vector<uint8_t> keyData;
};
std::optional<StripKey> stripFromClassicKey(const BrailleInfo& classic, int stripCount, int code, uint32_t value);

// The size of a strip's key record: KeyBits for a buttons strip, else a RoutingKey.
size_t keyRecordSize(const StripInfo& strip);

// A KeyBits record as a number: its first 32 bits when the strip has more
// than 31 keys, else its bytes as a little-endian number.
uint32_t keyBitsValue(const uint8_t* keyData, uint32_t keys);

} // namespace zel::server
