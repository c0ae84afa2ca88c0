/*
 * Maps between a device's single line of cells and the unit's separate status and display strips.
 * Routing positions go from line to strip, cell contents from strip to line, and LineDue tells
 * whether the line needs sending.
 */
#include "zel/driver/status_cells.h"

#include "zel/driver/braille_unit.h"
#include "zel/driver/comms.h"
#include "zel/driver/packet_assembler.h"

namespace zel::driver {

void ReportLineRouting(CBrailleUnit& unit, uint32_t position, int action, bool statusShown)
{
    if (!statusShown)
        unit.ReportRouting(LINE_STRIP_DISPLAY, int(position), 0, action);
    else if (position < LINE_STATUS_CELLS)
        unit.ReportRouting(LINE_STRIP_STATUS, int(position), 0, action);
    else if (position >= LINE_STATUS_CARVED)
        unit.ReportRouting(LINE_STRIP_DISPLAY, int(position - LINE_STATUS_CARVED), 0, action);
}

void AppendLineCells(const CBrailleUnit& unit, bool statusShown, bool escDoubled, std::vector<uint8_t>& out)
{
    auto put = [&](uint8_t b) {
        out.push_back(b);
        if (escDoubled && b == PACKET_ESC)
            out.push_back(b);
    };
    if (statusShown) {
        for (uint32_t j = 0; j < unit.GetCellCount(LINE_STRIP_STATUS); ++j)
            put(unit.GetCell(LINE_STRIP_STATUS, j));
        put(0);
    }
    for (uint32_t j = 0; j < unit.GetCellCount(LINE_STRIP_DISPLAY); ++j)
        put(unit.GetCell(LINE_STRIP_DISPLAY, j));
}

bool LineChanged(CBrailleUnit& unit)
{
    // Both strips are queried before combining; a direct || would skip the status call whenever
    // the display had changed.
    bool display = unit.CellsChanged(LINE_STRIP_DISPLAY);
    bool status = unit.CellsChanged(LINE_STRIP_STATUS);
    return display || status;
}

bool LineDue(CBrailleUnit* unit)
{
    return unit && unit->connection && (LineChanged(*unit) || unit->connection->ForceRefresh());
}

} // namespace zel::driver
