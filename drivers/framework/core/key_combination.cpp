/*
 * Registers key combinations with a unit, turning each key bit mask into separate key numbers.
 */
#include "zel/driver/key_combination.h"

#include "zel/driver/braille_unit.h"

namespace zel::driver {

void AddCombinations(CBrailleUnit& unit, int strip, std::span<const KeyCombination> combinations)
{
    for (const KeyCombination& combo : combinations) {
        // Unused places stay -1; keys 0x05 gives 0 and 2, and set bits beyond the eighth are
        // ignored.
        int k[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
        int n = 0;
        for (int key = 0; key < 32 && n < 8; ++key)
            if (combo.keys & (1u << key))
                k[n++] = key;
        unit.AddCombination(combo.function, strip, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]);
    }
}

} // namespace zel::driver
