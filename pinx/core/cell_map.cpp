/*
 * Converts Braille ASCII to output cells and back through two tables, the second computed from the
 * first at compile time; characters outside either range pass through unchanged.
 */
#include "cell_map.h"

#include <array>

namespace pinx {
namespace {

// Braille ASCII character of each of the 64 cells, in cell-value order.
constexpr char16_t kCellAscii[65] =
    u" A@C1BIF\"E^D3HJG'K/M2LSP9O>N6RTQ,*.%5<[$;:_?4\\W]-U+X8V!&0Z#Y7()=";

constexpr std::array<char16_t, 64> invert()
{
    std::array<char16_t, 64> cells{};
    for (int cell = 0; cell < 64; ++cell)
        cells[kCellAscii[cell] - 0x20] = char16_t(cell);
    return cells;
}
constexpr std::array<char16_t, 64> kAsciiCell = invert();

} // namespace

char16_t AsciiToBrailleCell(char16_t c)
{
    if (c >= 128)
        return c;
    // Folding keeps the index within 0 to 63: 'a' (0x61) becomes 0x41, index 0x21, cell value 1,
    // U+2801.
    if (c >= 0x60)
        c -= 0x20;
    else if (c < 0x20)
        c += 0x40;
    return char16_t(kCellBase + kAsciiCell[c - 0x20]);
}

char16_t BrailleCellToAscii(char16_t c)
{
    if (c < kCellBase || c > kCellBase + 63)
        return c;
    return kCellAscii[c - kCellBase];
}

} // namespace pinx
