// The block shared by the server and one driver host.
#pragma once
#include <cstddef>
#include "zel/codes.h"
#include "zel/request.h"

namespace zel {

#pragma pack(push, 4)
struct DriverShare {
    Slot hostWindow;                   // written by the host when ready
    RequestHeader request;
    uint8_t data[CHANNEL_DATA_SIZE];   // command data; the CapabilityTable after WM_QUERY_VERSION
    uint8_t aux[CHANNEL_AUX_SIZE];
    Slot callbackWindow;
    Slot callbackValue;
    Slot callbackData;
    uint8_t reserved131680[26];
    uint16_t hasCallbackBuffer;
    uint32_t reserved131708;
    Slot callbackFunction;
    Slot callbackContext;
    uint8_t callbackBuffer[512];
};
#pragma pack(pop)

constexpr size_t DRIVER_SHARE_SIZE = 132240;
// The part of the block a host restart saves and restores.
constexpr size_t DRIVER_SHARE_SAVED_BYTES = 131656;

// One byte per RequestCode at the start of DriverShare.data: 1 when the hosted
// driver exports the entry point that the code calls.
struct CapabilityTable {
    uint8_t has[REQUEST_CODE_COUNT];
};
static_assert(sizeof(CapabilityTable) == 49);

static_assert(sizeof(DriverShare) == DRIVER_SHARE_SIZE);
static_assert(offsetof(DriverShare, request) == 8);
static_assert(offsetof(DriverShare, request) + offsetof(RequestHeader, context) == 64);
static_assert(offsetof(DriverShare, data) == 72);
static_assert(offsetof(DriverShare, aux) == 131144);
static_assert(offsetof(DriverShare, callbackWindow) == DRIVER_SHARE_SAVED_BYTES);
static_assert(offsetof(DriverShare, callbackValue) == 131664);
static_assert(offsetof(DriverShare, callbackData) == 131672);
static_assert(offsetof(DriverShare, hasCallbackBuffer) == 131706);
static_assert(offsetof(DriverShare, callbackFunction) == 131712);
static_assert(offsetof(DriverShare, callbackContext) == 131720);
static_assert(offsetof(DriverShare, callbackBuffer) == 131728);

} // namespace zel
