// What the focus driver and the maker's display library agree on: the key
// message, the event kinds and data bytes it carries, and the unit's strips.
#pragma once
#include <cstdint>

namespace zel::focus {

// The message the library posts to the driver's hidden window for every
// display event: wParam the event kind, lParam four data bytes, low first.
constexpr uint32_t FOCUS_KEY_MESSAGE = 1025;

// Event kinds. Every kind but the rocker and the link notice carries key,
// routing or wheel data.
constexpr uint32_t FOCUS_EVENT_DATA = 1;
constexpr uint32_t FOCUS_EVENT_LINK = 2;     // the display went away or came back: no key data
constexpr uint32_t FOCUS_EVENT_ROCKER = 3;

// First data byte of a data event.
constexpr uint8_t FOCUS_DATA_KEYS = 3;
constexpr uint8_t FOCUS_DATA_ROUTING = 4;
constexpr uint8_t FOCUS_DATA_WHEEL = 5;

enum FocusStrip : int {
    FOC_STRIP_DISPLAY = 0,
    FOC_STRIP_STATUS = 1,
    FOC_STRIP_BUTTONS = 2,
    FOC_STRIP_LEFT_WHEEL = 3,
    FOC_STRIP_RIGHT_WHEEL = 4,
    FOC_STRIP_COUNT = 5,
};

constexpr uint32_t FOC_STATUS_CELLS = 2;     // plus one blank separator cell
constexpr uint32_t FOC_STATUS_CARVED = 3;
constexpr uint32_t FOC_IDLE_REFRESH_TICKS = 480;   // 57.6 s of 120 ms ticks
constexpr uint32_t FOC_DEFAULT_FIRMNESS = 128;
constexpr uint32_t FOC_MAX_FIRMNESS = 255;
constexpr uint32_t FOC_NAME_BUFFER = 99;
constexpr uint32_t FOC_VERSION_BUFFER = 17;
constexpr int FOC_CONFIGURE_MODE = 2;

} // namespace zel::focus
