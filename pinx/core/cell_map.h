// Maps between North American Braille ASCII and output cells. Cells are
// U+2800 plus a BrailleCell value in the system's bit order (bit 0..5 =
// dots 1, 4, 2, 5, 3, 6), not in the dot order of the Unicode block.
// Inline: the engine maps every character it writes.
#pragma once
#include <array>

namespace pinx {

constexpr char16_t kCellBase = 0x2800;

namespace cells {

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

} // namespace cells

// Characters below 128 become cells (0x60-0x7F and 0x00-0x1F fold onto
// 0x40-0x5F); others are returned unchanged.
constexpr char16_t AsciiToBrailleCell(char16_t c)
{
    if (c >= 128)
        return c;
    if (c >= 0x60)
        c -= 0x20;
    else if (c < 0x20)
        c += 0x40;
    return char16_t(kCellBase + cells::kAsciiCell[c - 0x20]);
}

// Cells U+2800..U+283F become Braille ASCII (upper-case letters); others
// are returned unchanged.
constexpr char16_t BrailleCellToAscii(char16_t c)
{
    if (c < kCellBase || c > kCellBase + 63)
        return c;
    return cells::kCellAscii[c - kCellBase];
}

} // namespace pinx
