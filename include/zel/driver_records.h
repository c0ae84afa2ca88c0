// Records the server writes into a client's data area.
#pragma once
#include <cstddef>
#include "zel/platform_types.h"

namespace zel {

#pragma pack(push, 4)
// Reply to CTL_GET_DRIVER_INFO.
struct DriverInfo {
    WChar name[128];
    int32_t enabled;          // 0 off, 1 on, 2 load at start with detection
    int32_t type;             // DriverTypeBits
    int32_t loaded;
    WChar dllPath[260];
};

// Capability bits of DriverDescription.
enum DriverCapability : uint32_t {
    CAP_SPEECH = 1u << 0,
    CAP_DEFAULT_VOICE = 1u << 1,
    CAP_SYNTH_CAPTURE = 1u << 4,
    CAP_BRAILLE_CLASSIC = 1u << 16,
    CAP_BRAILLE_STRIP = 1u << 17,
};

// Reply to REQ_GET_DRIVER_DESCRIPTION.
struct DriverDescription {
    int32_t kind;             // 1 synthesiser, 2 braille display
    int32_t driverUnit;
    WChar dllPath[260];
    char registryPath[260];   // ANSI
    uint32_t capabilities;    // DriverCapability
};
#pragma pack(pop)

static_assert(sizeof(DriverInfo) == 788);
static_assert(offsetof(DriverInfo, enabled) == 256);
static_assert(offsetof(DriverInfo, loaded) == 264);
static_assert(offsetof(DriverInfo, dllPath) == 268);

static_assert(sizeof(DriverDescription) == 792);
static_assert(offsetof(DriverDescription, dllPath) == 8);
static_assert(offsetof(DriverDescription, registryPath) == 528);
static_assert(offsetof(DriverDescription, capabilities) == 788);

} // namespace zel
