// The byte sizes the library learns from a unit's queries and uses to copy
// display data and key data. Counts come from drivers: every product is
// computed wide and bounded by the area it is copied into, so no count can
// overflow or make a copy run past the channel.
#pragma once
#include <algorithm>
#include <cstdint>

#include "zel/braille.h"
#include "zel/request.h"

namespace zel::client {

// cells x lines DisplayCell values, bounded by the data area.
constexpr uint32_t displayBytes(uint32_t cells, uint32_t lines)
{
    return uint32_t(std::min<uint64_t>(uint64_t(cells) * lines * sizeof(DisplayCell), CHANNEL_DATA_SIZE));
}

// The data of one strip by its type: a DisplayCell per cell for cell strips,
// KeyBits for buttons, one RoutingKey for other keys; 0 when unknown.
constexpr uint32_t stripDataBytes(const StripInfo& strip)
{
    switch (strip.type) {
    case STRIP_TYPE_DISPLAY:
    case STRIP_TYPE_STATUS:
    case STRIP_TYPE_AUX_ROUTING:
        return displayBytes(strip.count, 1);
    case STRIP_TYPE_BUTTONS:
        return uint32_t(std::min<uint64_t>((uint64_t(strip.count) + 7) / 8, MAX_KEY_DATA));
    case STRIP_TYPE_OTHER_KEYS:
        return sizeof(RoutingKey);
    default:
        return 0;
    }
}

} // namespace zel::client
