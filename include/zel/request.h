// The request header at the start of every client channel and at byte 8 of
// every driver share, and the client channel itself.
#pragma once
#include <cstddef>
#include "zel/platform_types.h"

namespace zel {

#pragma pack(push, 4)
struct RequestHeader {
    int32_t code;       // RequestCode
    int32_t result;     // ResultCode written by the executor
    int32_t value;
    int32_t index;
    int32_t unit;
    int32_t strip;
    int32_t param1;
    int32_t param2;
    int32_t language;
    int32_t length;
    uint16_t hasAux;
    uint16_t hasData;
    uint32_t reserved44;
    Slot callback;      // host side: the server's key callback of REQ_OPEN_BRAILLE
    Slot context;       // client: event handle of REQ_GET_BUTTON_PRESSED; host: callback context
};

constexpr size_t CHANNEL_DATA_SIZE = 131072;   // 65,536 UTF-16 units
constexpr size_t CHANNEL_DATA_UNITS = CHANNEL_DATA_SIZE / 2;
constexpr size_t CHANNEL_AUX_SIZE = 512;

struct ClientChannel {
    RequestHeader request;
    uint8_t data[CHANNEL_DATA_SIZE];
    uint8_t aux[CHANNEL_AUX_SIZE];
};
#pragma pack(pop)

static_assert(sizeof(RequestHeader) == 64);
static_assert(offsetof(RequestHeader, result) == 4);
static_assert(offsetof(RequestHeader, strip) == 20);
static_assert(offsetof(RequestHeader, length) == 36);
static_assert(offsetof(RequestHeader, hasAux) == 40);
static_assert(offsetof(RequestHeader, hasData) == 42);
static_assert(offsetof(RequestHeader, callback) == 48);
static_assert(offsetof(RequestHeader, context) == 56);

static_assert(sizeof(ClientChannel) == 131648);
static_assert(offsetof(ClientChannel, data) == 64);
static_assert(offsetof(ClientChannel, aux) == 131136);

} // namespace zel
