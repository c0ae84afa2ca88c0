// The quadel display protocols: HID reports (USB and Bluetooth) and the
// packet serial line (ESC, type, payload length, payload; no doubling).
#pragma once
#include <cstdint>

namespace zel::quadel {

// HID.
constexpr uint16_t QDL_VENDOR = 0x1C71;
constexpr uint8_t QDL_FEATURE_IDENTITY = 1;    // get, 40 bytes: byte 24 the cell count
constexpr uint32_t QDL_FEATURE_BYTES = 40;
constexpr uint32_t QDL_FEATURE_CELLS_AT = 24;
constexpr uint8_t QDL_OUTPUT_CELLS = 5;        // 05 01 00 cells, then the cells
constexpr uint8_t QDL_INPUT_KEYS = 4;          // 04, a routing code or key codes up to 00
constexpr uint32_t QDL_MAX_OUTPUT = 100;
constexpr uint32_t QDL_RECORD_BYTES = 200;
constexpr uint32_t QDL_IDENTIFY_ATTEMPTS = 4;

// Key codes of a HID key list.
constexpr uint8_t QDL_KEY_END = 0x00;
constexpr uint8_t QDL_KEY_DROP_REST = 0x21;
constexpr uint8_t QDL_ROUTING_FIRST = 0x50;
constexpr uint8_t QDL_ROUTING_LAST = 0x9F;

// Serial packets.
constexpr uint8_t QDL_ESC = 0x1B;
enum QdlPacket : uint8_t {
    QDL_PKT_IDENTITY_QUERY = 0x00,   // host: 1B 00 00
    QDL_PKT_IDENTITY = 0x01,         // display: 1B 01 03 00 type cells
    QDL_PKT_CELLS = 0x02,            // host: 1B 02 L cells
    QDL_PKT_PRESS = 0x05,            // display: 1B 05 01 code
    QDL_PKT_RELEASE = 0x06,          // display: 1B 06 01 code
};
constexpr uint32_t QDL_RECORD = 10;            // ESC, type, length and up to 7 payload bytes
constexpr uint32_t QDL_SERIAL_READ_BYTES = 200;
// How often the reader looks at the port: a key waits at most this long
// before its tick can take it (a wait for a port event ends at once, again
// and again, on Wine's pseudo-terminals).
constexpr uint32_t QDL_SERIAL_POLL_MS = 2;
constexpr uint32_t QDL_IDENTITY_REPLY_BYTES = 6;
constexpr uint32_t QDL_IDENTITY_WAIT_MS = 500;
constexpr uint32_t QDL_IDENTITY_WRITES = 4;
constexpr uint32_t QDL_IDENTITY_GOOD_WRITES = 2;
constexpr uint32_t QDL_WRITE_WAIT_MS = 100;
constexpr int QDL_SERIAL_PORTS = 30;
constexpr uint8_t QDL_TYPE_NOTE_TOUCH = 16;

// The BrailleNote Touch rule of the serial line.
constexpr uint8_t QDL_NOTE_IGNORED = 0x21;
constexpr uint8_t QDL_NOTE_PENDING_FIRST = 0x0A;
constexpr uint8_t QDL_NOTE_PENDING_LAST = 0x22;

enum QdlStrip : int { QDL_STRIP_DISPLAY = 0, QDL_STRIP_STATUS = 1, QDL_STRIP_BUTTONS = 2, QDL_STRIP_COUNT = 3 };
constexpr uint32_t QDL_STATUS_CELLS = 2;
constexpr uint32_t QDL_STATUS_CARVED = 3;

constexpr uint32_t QDL_POLL_PAUSE_MS = 10;

} // namespace zel::quadel
