// The tavrin key layouts: which is chosen, their buttons strips and their
// predefined key combinations, as data.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "tavrin_defs.h"
#include "zel/driver/key_combination.h"

namespace zel::tavrin {

using TvrCombination = driver::KeyCombination;

struct TvrLayoutEntry {
    TvrLayout layout;
    std::u16string_view nameContains;   // chosen when the reported name contains this
    uint32_t cellCount;                 // or when the display has this many cells
    std::u16string_view defaultName;
    std::u16string_view buttonsStrip;
    uint32_t keys;
    std::span<const TvrCombination> combinations;
};

// In the order they are tried; the last entry is chosen when none matched.
std::span<const TvrLayoutEntry> layouts();
const TvrLayoutEntry& chooseLayout(std::u16string_view modelName, uint32_t cellCount);

// The FTDI ids that may carry a tavrin display.
std::span<const std::u16string_view> ftdiAllowList();

} // namespace zel::tavrin
