// The focus display models, their key combinations and wheel keys, as data.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "zel/driver/key_combination.h"

namespace zel::focus {

enum class FocusFamily { Focus, PacMate };

struct FocusModel {
    uint32_t type;   // registry value "type"
    uint32_t cells;
    std::string_view modelId;
    std::u16string_view name;
    std::u16string_view buttonsStrip;
    uint32_t keys;   // of the buttons strip
    uint32_t rows;   // routing rows of the display strip
    FocusFamily family;
};

std::span<const FocusModel> models();
// The model of a stored type (1 to 8), or null.
const FocusModel* modelOfType(uint32_t type);
// The model of a family with this many cells, or null.
const FocusModel* modelOf(FocusFamily family, uint32_t cells);
std::span<const driver::KeyCombination> combinations(FocusFamily family);

enum class Wheel { Left, Right };
// The momentary key of a wheel turned in direction 1 or 2.
int wheelKey(FocusFamily family, Wheel wheel, int direction);

} // namespace zel::focus
