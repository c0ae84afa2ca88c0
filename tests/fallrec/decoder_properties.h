// What must hold for every item the decoder produces, whatever the bytes:
// shared by the property test, the sanitizer run and the fuzz target.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "decoder/decoder.h"

namespace zel::fallrec::testing {

inline bool terminatedWithin(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

// Empty when the item decoded from code[0 .. size) is sound, else what is wrong.
// Bytes past size count as zero, as the decoder reads them.
inline std::string checkItem(const uint8_t* code, size_t size)
{
    DecodedInstruction r;
    prepareInstruction(r, 0x00401000);
    size_t index = 0;
    decodeInstruction(r, code, size, index);
    if (!terminatedWithin(r.text, sizeof r.text) || !terminatedWithin(r.remark, sizeof r.remark) ||
        !terminatedWithin(r.hexText, sizeof r.hexText))
        return "a text field is not terminated";
    size_t covered = itemSize(r);
    if (covered < 1)
        return "no byte consumed";
    if (covered > 15)
        return "item longer than an instruction can be";
    if (index != covered - 1)
        return "index does not end on the item's last byte";
    if (std::strlen(r.hexText) + 1 >= sizeof r.hexText)
        return "hex text filled its field";
    std::string expected, actual;
    for (size_t i = 0; i < covered; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", unsigned(i < size ? code[i] : 0));
        expected += two;
    }
    for (const char* p = r.hexText; *p; ++p)
        if (*p != ' ' && *p != ':')
            actual += *p;
    if (actual != expected)
        return "hex text '" + std::string(r.hexText) + "' is not the bytes consumed (" + expected + ")";
    size_t colons = 0;
    for (const char* p = r.hexText; *p; ++p)
        colons += *p == ':';
    if (colons != r.prefixCount)
        return "prefix entries in the hex text differ from the prefix count";
    return {};
}

} // namespace zel::fallrec::testing
