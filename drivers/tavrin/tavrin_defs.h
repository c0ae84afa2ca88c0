// The tavrin display protocol: ESC-framed packets over a serial line, every
// data byte 1B sent twice.
#pragma once
#include <cstdint>

namespace zel::tavrin {

constexpr uint8_t TVR_ESC = 0x1B;

// Commands, host to display and display to host.
enum TvrCommand : uint8_t {
    TVR_CMD_CELLS = 0x01,     // host: show cells; display: cell count (1 byte)
    TVR_CMD_ROUTING = 0x22,   // display: routing-key bitmap, bit i = key over cell i
    TVR_CMD_KEYS_0 = 0x24,    // display: key byte 0
    TVR_CMD_KEYS_12 = 0x33,   // display: key byte 2, then key byte 1
    TVR_CMD_KEYS_3 = 0x34,    // display: key byte 3
    TVR_CMD_NAME = 0x84,      // host: ask for the name; display: 16-byte model name
};

// The identity query: cell count and model name.
constexpr uint8_t TVR_IDENTITY_QUERY[] = {TVR_ESC, TVR_CMD_CELLS, TVR_ESC, TVR_CMD_NAME};

constexpr uint32_t TVR_MAX_PACKET = 18;        // command byte and 17 data bytes
constexpr uint32_t TVR_NAME_BYTES = 16;
constexpr uint32_t TVR_MODEL_NAME_UNITS = 17;  // 16 characters and the terminator
constexpr uint32_t TVR_STATUS_CELLS = 2;       // plus one blank separator cell
constexpr uint32_t TVR_STATUS_CARVED = 3;

constexpr uint32_t TVR_IDENTIFY_ATTEMPTS = 4;
constexpr uint32_t TVR_IDENTIFY_REPLY_BYTES = 21;
constexpr uint32_t TVR_IDENTIFY_WAIT_MS = 250;

// Strips of every tavrin unit.
enum TvrStrip : int { TVR_STRIP_DISPLAY = 0, TVR_STRIP_STATUS = 1, TVR_STRIP_BUTTONS = 2, TVR_STRIP_COUNT = 3 };

enum TvrLayout : int { TVR_LAYOUT_BRAILLIANT = 1, TVR_LAYOUT_CONNECT = 2 };

} // namespace zel::tavrin
