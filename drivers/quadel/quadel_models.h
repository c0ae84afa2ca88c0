// The quadel models and their key combination sets, as data.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "zel/driver/key_combination.h"

namespace zel::quadel {

struct QuadelFlags {
    bool noteTouch = false;
    bool mantis = false;
};

struct QuadelModel {
    std::u16string_view name;
    std::string_view modelId;
    std::u16string_view buttonsStrip;
    uint32_t keys;
    std::span<const driver::KeyCombination> combinations;
    bool bi14;
    bool chameleon;
};

// The model of a display of this many cells, in the order of the table.
const QuadelModel& chooseModel(uint32_t cells, const QuadelFlags& flags);

// The USB product ids of the displays; sets the flags a product implies.
bool knownProduct(uint16_t productId, QuadelFlags& flags);

} // namespace zel::quadel
