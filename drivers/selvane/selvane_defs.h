// The selvane display protocol: ESC, kind ('P' identity, 'Q' data), length
// L and L bytes, numbers little-endian; the display doubles every data byte
// 1B, the host only those among the cells.
#pragma once
#include <cstdint>

namespace zel::selvane {

constexpr uint8_t SLV_ESC = 0x1B;
constexpr uint8_t SLV_KIND_P = 0x50;
constexpr uint8_t SLV_KIND_Q = 0x51;

constexpr uint8_t SLV_IDENTITY_QUERY[] = {SLV_ESC, SLV_KIND_P, 0x05, 0x00, 0x00, 0x00, 0x00, 0x04};
constexpr uint8_t SLV_ACKNOWLEDGE = 0x01;

constexpr uint16_t SLV_ID_80 = 0x4180;
constexpr uint16_t SLV_ID_64 = 0x4181;

constexpr uint32_t SLV_MAX_PACKET = 40;
constexpr uint32_t SLV_MIN_P_LENGTH = 9;
constexpr uint32_t SLV_MODEL_NAME_UNITS = 17;

// Q packet offsets (from the kind byte) of the 64-cell layout; the 80-cell
// layout has a fourth rocker, which moves what follows by one.
constexpr uint32_t SLV_Q_FLAGS = 6;
constexpr uint32_t SLV_Q_ROCKERS = 8;
constexpr uint32_t SLV_Q_EXTRA = 11;
constexpr uint32_t SLV_Q_KEY = 12;
constexpr uint32_t SLV_Q_ROUTING = 13;
constexpr uint32_t SLV_Q_MIN_LENGTH = 19;   // plus 3 in the 80-cell layout

enum SlvFlag : uint8_t {
    SLV_FLAG_ROCKERS = 0x01,
    SLV_FLAG_EXTRA = 0x02,
    SLV_FLAG_KEY = 0x04,
    SLV_FLAG_ROUTING = 0x08,
};

constexpr uint32_t SLV_IDENTIFY_ATTEMPTS = 4;
constexpr uint32_t SLV_IDENTIFY_REPLY_BYTES = 250;
constexpr uint32_t SLV_IDENTIFY_WAIT_MS = 100;

enum SlvStrip : int { SLV_STRIP_DISPLAY = 0, SLV_STRIP_STATUS = 1, SLV_STRIP_BUTTONS = 2, SLV_STRIP_COUNT = 3 };

enum SlvLayout : int { SLV_LAYOUT_64 = 1, SLV_LAYOUT_80 = 2 };

} // namespace zel::selvane
