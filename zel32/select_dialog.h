// The unit selection dialog of CTL_SELECT_SYNTH and CTL_SELECT_BRAILLE.
#pragma once
#include <cstdint>

#include "client_context.h"

namespace zel::client {

constexpr int SELECT_DIALOG_ID = 101;
constexpr int SELECT_LIST_ID = 1000;

// The chosen unit number, or -1.
int32_t selectUnit(ClientContext& context, uint32_t code);

// ZelControl as the library's exports see it.
int32_t control(uint32_t code, uint32_t value);

} // namespace zel::client
