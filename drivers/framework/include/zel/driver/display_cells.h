// The cells a display with optional status cells is sent: the status strip's
// cells and one blank separator when status cells are shown, then the
// display strip's cells, each in the device's dot order.
#pragma once
#include <cstdint>
#include <vector>

namespace zel::driver {

class CBrailleUnit;

std::vector<uint8_t> statusAndDisplayCells(const CBrailleUnit& unit, bool withStatus);

} // namespace zel::driver
