// Maps between North American Braille ASCII and output cells. Cells are
// U+2800 plus a BrailleCell value in the system's bit order (bit 0..5 =
// dots 1, 4, 2, 5, 3, 6), not in the dot order of the Unicode block.
#pragma once

namespace pinx {

constexpr char16_t kCellBase = 0x2800;

// Characters below 128 become cells (0x60-0x7F and 0x00-0x1F fold onto
// 0x40-0x5F); others are returned unchanged.
char16_t AsciiToBrailleCell(char16_t c);
// Cells U+2800..U+283F become Braille ASCII (upper-case letters); others
// are returned unchanged.
char16_t BrailleCellToAscii(char16_t c);

} // namespace pinx
