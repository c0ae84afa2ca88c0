// The installation record, kept in the registry values "PIIK" (bytes 0-789)
// and "PIIK2" (bytes 790-803), or in the file "zel.sys" beside the server.
#pragma once
#include <cstddef>
#include "zel/platform_types.h"

namespace zel {

#pragma pack(push, 4)
// The text fields have fixed lengths in 2-byte units, so each numeric field sits at a constant
// offset however short the strings are.
struct InstallRecord {
    WChar userName[41];
    WChar companyName[41];
    WChar productName[41];
    WChar productTag[4];
    WChar version[6];
    uint16_t language16;
    WChar installFolder[260];
    uint16_t build16;
    // Opens the second registry value and brings the 32-bit fields to offset 792, a multiple of
    // four.
    uint16_t reserved790;
    int32_t language;
    int32_t build;
    int32_t beta;
};
#pragma pack(pop)

constexpr size_t INSTALL_RECORD_SIZE = 804;
// The cut falls right after build16, at 788 + 2. The other 14 bytes are reserved790 and three
// 32-bit fields, 2 + 3 * 4.
constexpr size_t INSTALL_RECORD_PIIK_SIZE = 790;
constexpr size_t INSTALL_RECORD_PIIK2_SIZE = 14;

static_assert(sizeof(InstallRecord) == INSTALL_RECORD_SIZE);
static_assert(offsetof(InstallRecord, companyName) == 82);
static_assert(offsetof(InstallRecord, productName) == 164);
static_assert(offsetof(InstallRecord, productTag) == 246);
static_assert(offsetof(InstallRecord, version) == 254);
static_assert(offsetof(InstallRecord, language16) == 266);
static_assert(offsetof(InstallRecord, installFolder) == 268);
static_assert(offsetof(InstallRecord, build16) == 788);
static_assert(offsetof(InstallRecord, reserved790) == INSTALL_RECORD_PIIK_SIZE);
static_assert(offsetof(InstallRecord, language) == 792);
static_assert(offsetof(InstallRecord, build) == 796);
static_assert(offsetof(InstallRecord, beta) == 800);

} // namespace zel
