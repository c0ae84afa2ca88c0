// Records that cross the speech driver boundary. The server reads only the
// fields named here; the rest belongs to the driver.
#pragma once
#include <cstddef>
#include "zel/platform_types.h"

namespace zel {

#pragma pack(push, 2)
// What SyndQuerySynth fills in.
struct SynthDescription {
    WChar name[128];           // shown in the monitor window's title
    uint8_t driverOwned[16];
    int32_t parameterCount;
    uint32_t flags;            // bit 0x40 is read by REQ_APPEND
    uint8_t reserved280[4];
    int32_t voiceCount;
};

// What SyndQueryParam fills in for one parameter.
struct ParamDescription {
    int32_t valueCount;
    uint8_t driverOwned[6];
    uint16_t type;             // PARAM_TYPE_LANGUAGE marks the language parameter
};

// What SyndGetAudioFormat fills in: a 16-byte wave format and a 16-bit word.
struct AudioFormat {
    uint8_t format[16];
    uint16_t extra;
};
#pragma pack(pop)

constexpr uint16_t PARAM_TYPE_LANGUAGE = 7;
// SyndGetCharSet's kind whose entries are 8 bytes wide instead of 2.
constexpr int32_t CHAR_SET_KIND_WIDE = 3;

static_assert(sizeof(SynthDescription) == 288);
static_assert(offsetof(SynthDescription, parameterCount) == 272);
static_assert(offsetof(SynthDescription, flags) == 276);
static_assert(offsetof(SynthDescription, voiceCount) == 284);
static_assert(sizeof(ParamDescription) == 12);
static_assert(offsetof(ParamDescription, type) == 10);
static_assert(sizeof(AudioFormat) == 18);

} // namespace zel
