// The hexaran models as data: the family of a USB product id, the model name
// by family and cell count, the key combinations and the FTDI ids.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "zel/driver/key_combination.h"

namespace zel::hexaran {

// The family of a USB product id of vendor 0904; 0 for one of no family.
int usbFamily(uint16_t productId);

// The model name of a display that did not give one ("" when unknown).
std::u16string_view defaultModelName(uint32_t cells, int family);

std::span<const driver::KeyCombination> combinations();

// The FTDI ids that may carry a hexaran display.
std::span<const std::u16string_view> ftdiAllowList();

} // namespace zel::hexaran
