// The hexaran display protocol: ESC-framed packets over a serial line (every
// data byte 1B sent twice), and the same packets as HID reports over USB.
#pragma once
#include <cstdint>

namespace zel::hexaran {

constexpr uint8_t HXR_ESC = 0x1B;

enum HxrCommand : uint8_t {
    HXR_CMD_CELLS = 0x01,      // host: show cells; display: cell count (1 byte)
    HXR_CMD_ROUTING = 0x22,    // display: routing bitmap, (cells + 7) / 8 bytes
    HXR_CMD_KEYS_0 = 0x24,     // display: key byte 0
    HXR_CMD_ROUTE_KEY = 0x27,  // display: one routing key, 1-based
    HXR_CMD_KEYS_12 = 0x33,    // display: key byte 2, then key byte 1
    HXR_CMD_KEYS_3 = 0x34,     // display: key byte 3
    HXR_CMD_NAME = 0x84,       // host: ask for the name; display: 16-byte model name
};

constexpr uint8_t HXR_IDENTITY_QUERY[] = {HXR_ESC, HXR_CMD_CELLS, HXR_ESC, HXR_CMD_NAME};
// Over USB: the queries as output reports, and the display report's id.
constexpr uint8_t HXR_USB_QUERY = 0x02;
constexpr uint8_t HXR_USB_DISPLAY = 0x01;

constexpr uint16_t HXR_USB_VENDOR = 0x0904;
constexpr uint32_t HXR_MAX_PACKET = 18;        // command byte and 17 data bytes
constexpr uint32_t HXR_NAME_BYTES = 16;
constexpr uint32_t HXR_MODEL_NAME_UNITS = 17;  // 16 characters and the terminator
constexpr uint32_t HXR_KEYS = 29;
constexpr uint32_t HXR_KEY_BYTES = 4;

constexpr uint32_t HXR_IDENTIFY_ATTEMPTS = 4;
constexpr uint32_t HXR_IDENTIFY_REPLY_BYTES = 21;
constexpr uint32_t HXR_IDENTIFY_WAIT_MS = 250;
constexpr uint32_t HXR_USB_REPLY_WAIT_MS = 750;

enum HxrStrip : int { HXR_STRIP_DISPLAY = 0, HXR_STRIP_STATUS = 1, HXR_STRIP_BUTTONS = 2, HXR_STRIP_COUNT = 3 };

// The connections, in this order.
enum HxrConnection : int { HXR_CONNECTION_USB = 0, HXR_CONNECTION_SERIAL = 1 };

} // namespace zel::hexaran
