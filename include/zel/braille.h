// Records that cross the braille driver boundary.
#pragma once
#include <cstddef>
#include "zel/platform_types.h"

namespace zel {

// One braille cell: bits 0..7 are dots 1, 4, 2, 5, 3, 6, 7, 8.
using BrailleCell = uint8_t;

// The strips the server keeps of a unit and a client learns of it; a unit
// that reports more is recorded with this many.
constexpr int MAX_STRIPS = 16;

#pragma pack(push, 4)
// Unit description of the strip interface.
struct BrailleInfoEx {
    WChar modelName[128];
    char modelId[16];
    uint32_t stripCount;
    uint32_t cursorBlinkSteps;
    uint32_t flags;
    uint32_t languageCount;
};

enum StripType : uint32_t {
    STRIP_TYPE_DISPLAY = 0,
    STRIP_TYPE_STATUS = 1,
    STRIP_TYPE_AUX_ROUTING = 2,
    STRIP_TYPE_BUTTONS = 3,
    STRIP_TYPE_OTHER_KEYS = 4,
};

enum StripFlags : uint32_t {
    STRIP_FLAG_HAS_CELLS = 0x20,      // the bit the server reads
    STRIP_FLAG_EMULATED = 0x100,      // display strip the server emulates for a classic driver
    STRIP_FLAGS_DISPLAY = 0x122,
    STRIP_FLAGS_STATUS_WITH_CELLS = 0x24,
    STRIP_FLAGS_WHEEL = 0x800,
};

// One strip of a unit.
struct StripInfo {
    WChar name[128];
    uint32_t type;            // StripType
    uint32_t count;
    uint32_t rows;
    uint32_t actionLimit;
    uint32_t actionKinds;
    uint32_t flags;           // StripFlags
};

enum BrailleInfoFlags : uint32_t {
    BRAILLE_FLAG_UNIT = 1u << 0,
    BRAILLE_FLAG_DISPLAY_ROUTING = 1u << 1,
    BRAILLE_FLAG_STATUS_ROUTING = 1u << 2,
    BRAILLE_FLAG_DISPLAY_ROUTING2 = 1u << 3,
    BRAILLE_FLAG_STATUS_ROUTING2 = 1u << 4,
    BRAILLE_FLAG_DISPLAY_STRIP_BIT5 = 1u << 5,
};

// Classic unit description.
struct BrailleInfo {
    WChar modelName[128];
    char modelId[16];
    uint32_t cells;
    uint32_t lines;
    uint32_t statusCells;
    uint32_t keys;
    uint32_t cursorBlinkSteps;
    uint32_t flags;           // BrailleInfoFlags
    uint32_t languageCount;
};

// A cell as BrldSetDisplayStrip receives it.
struct DisplayCell {
    BrailleCell pattern;
    uint8_t blinkMask;        // dots toggled during the first half of the blink period
};

// Key data of a display, status, auxiliary-routing or other-keys strip.
struct RoutingKey {
    int32_t cell;
    int32_t row;
    int32_t action;           // 1 pressed, 0 released
};
#pragma pack(pop)

// CursorShape: low byte cursor dots, high byte blink dots.
constexpr uint8_t cursorDots(uint16_t shape) { return uint8_t(shape & 0xFF); }
constexpr uint8_t cursorBlinkDots(uint16_t shape) { return uint8_t(shape >> 8); }

// KeyBits of a buttons strip with `count` keys: key k is bit k % 8 of byte k / 8.
constexpr uint32_t keyBitsSize(uint32_t count) { return (count + 7) / 8; }
constexpr size_t MAX_KEY_DATA = 512;

static_assert(sizeof(BrailleInfoEx) == 288);
static_assert(offsetof(BrailleInfoEx, modelId) == 256);
static_assert(offsetof(BrailleInfoEx, stripCount) == 272);
static_assert(offsetof(BrailleInfoEx, languageCount) == 284);

static_assert(sizeof(StripInfo) == 280);
static_assert(offsetof(StripInfo, type) == 256);
static_assert(offsetof(StripInfo, count) == 260);
static_assert(offsetof(StripInfo, rows) == 264);
static_assert(offsetof(StripInfo, actionLimit) == 268);
static_assert(offsetof(StripInfo, actionKinds) == 272);
static_assert(offsetof(StripInfo, flags) == 276);

static_assert(sizeof(BrailleInfo) == 300);
static_assert(offsetof(BrailleInfo, cells) == 272);
static_assert(offsetof(BrailleInfo, lines) == 276);
static_assert(offsetof(BrailleInfo, statusCells) == 280);
static_assert(offsetof(BrailleInfo, keys) == 284);
static_assert(offsetof(BrailleInfo, cursorBlinkSteps) == 288);
static_assert(offsetof(BrailleInfo, flags) == 292);
static_assert(offsetof(BrailleInfo, languageCount) == 296);

static_assert(sizeof(DisplayCell) == 2);
static_assert(sizeof(RoutingKey) == 12);

} // namespace zel
