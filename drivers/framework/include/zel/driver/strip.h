// One strip of a braille unit: cells with their routing keys, or keys.
#pragma once
#include <cstdint>
#include <vector>

#include "zel/braille.h"
#include "zel/driver/text.h"

namespace zel::driver {

class CZelStrip {
public:
    virtual ~CZelStrip() = default;

    bool hasCells() const { return !cellData.empty(); }
    bool isButtons() const { return info.type == STRIP_TYPE_BUTTONS; }

    StripInfo info{};
    // Label k of language index j at k + j * labelCount; empty = not loaded.
    std::vector<WString> labels;
    std::vector<bool> labelsLoaded;   // per language index
    uint32_t languageCount = 0;
    uint32_t labelCount = 0;
    int32_t cursorPosition = -1;
    uint16_t cursorShape = 0;
    uint32_t blinkPeriod = 0;
    uint32_t blinkCounter = 0;
    std::vector<DisplayCell> cellData;
    std::vector<uint8_t> composed;
    std::vector<uint8_t> lastSent;
    std::vector<uint8_t> pressedKeys;
    std::vector<uint8_t> heldKeys;
    uint32_t keyBytes = 0;
};

// One predefined key combination.
class CBrailleAction {
public:
    virtual ~CBrailleAction() = default;
    int strip = 0;
    uint32_t size = 0;
    std::vector<uint8_t> data;   // KeyBits, or a 12-byte RoutingKey
};

} // namespace zel::driver
