// Predefined key combinations as data: a device lists them in a table and
// adds them to a unit in one call.
#pragma once
#include <cstdint>
#include <span>

namespace zel::driver {

class CBrailleUnit;

struct KeyCombination {
    int function;
    uint32_t keys;   // bit k = key k of the strip
};

// The bit set of a list of keys, for tables.
template <class... K> constexpr uint32_t keySet(K... keys) { return ((1u << keys) | ...); }

// AddCombination for each entry (at most 8 keys each), on `strip`.
void AddCombinations(CBrailleUnit& unit, int strip, std::span<const KeyCombination> combinations);

} // namespace zel::driver
