// The display line of the ESC-framed devices with the status option: the
// first two cells become the status strip, the third a blank separator, and
// the rest the display strip. The packets carry the whole line; these map
// positions on it to strips and strips back to the line.
#pragma once
#include <cstdint>
#include <vector>

namespace zel::driver {

class CBrailleUnit;

constexpr uint32_t LINE_STATUS_CELLS = 2;
constexpr uint32_t LINE_STATUS_CARVED = 3;   // the status cells and the separator
constexpr int LINE_STRIP_DISPLAY = 0;
constexpr int LINE_STRIP_STATUS = 1;

// Status cells only fit a display of more than three cells.
inline bool StatusCellsFit(uint8_t statusOption, uint32_t cells)
{
    return statusOption != 0 && cells > LINE_STATUS_CARVED;
}

// The routing key over `position` of the line, on the strip it belongs to;
// the separator reports nothing.
void ReportLineRouting(CBrailleUnit& unit, uint32_t position, int action, bool statusShown);

// Appends the line's cells: the status cells and one blank when shown, then
// the display cells; every 1B twice when escDoubled.
void AppendLineCells(const CBrailleUnit& unit, bool statusShown, bool escDoubled, std::vector<uint8_t>& out);

// Whether the unit's cells changed since last sent (both strips are
// compared, so a change of both is one frame).
bool LineChanged(CBrailleUnit& unit);

// Whether a line display's frame should be written on this tick: the unit
// has a connection and its cells changed, or the connection asks for a
// refresh.
bool LineDue(CBrailleUnit* unit);

} // namespace zel::driver
