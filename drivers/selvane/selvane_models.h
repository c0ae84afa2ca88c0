// The selvane models as data: the two layouts, their keys, and the key
// combinations and FTDI ids of the family.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "selvane_defs.h"
#include "zel/driver/key_combination.h"

namespace zel::selvane {

struct SlvModel {
    uint16_t id;                    // first identifier of the display's P packet
    uint32_t cells;
    SlvLayout layout;
    uint32_t keys;                  // of the buttons strip
    std::u16string_view defaultName;
};

// The model of a first identifier, or of a cell count; null when none.
const SlvModel* modelById(uint16_t id);
const SlvModel* modelByCells(uint32_t cells);

// A rocker byte moved towards its negative or positive key.
struct SlvRocker {
    uint32_t offset;   // in the Q packet
    int negativeKey, positiveKey;
};
std::span<const SlvRocker> rockers(SlvLayout layout);
// The extra key bits 0 to 3 and the keys they set.
std::span<const int> extraKeys();

std::span<const driver::KeyCombination> combinations();
std::span<const std::u16string_view> ftdiAllowList();

} // namespace zel::selvane
