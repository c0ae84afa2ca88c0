/*
 * Joins strip 1 and strip 0 into one row of dot-ordered cells. With status, a blank cell separates
 * them: 2 status cells put the first display cell at index 3.
 */
#include "zel/driver/display_cells.h"

#include "zel/driver/braille_unit.h"

namespace zel::driver {

std::vector<uint8_t> statusAndDisplayCells(const CBrailleUnit& unit, bool withStatus)
{
    constexpr int DISPLAY = 0, STATUS = 1;
    std::vector<uint8_t> cells;
    if (withStatus) {
        for (uint32_t i = 0; i < unit.GetCellCount(STATUS); ++i)
            cells.push_back(unit.GetCell(STATUS, i));
        cells.push_back(0);
    }
    for (uint32_t i = 0; i < unit.GetCellCount(DISPLAY); ++i)
        cells.push_back(unit.GetCell(DISPLAY, i));
    return cells;
}

} // namespace zel::driver
