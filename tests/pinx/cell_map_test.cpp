/*
 * Checks the mapping between ASCII characters and braille cells in both directions, including the
 * folding of other ASCII ranges and characters that pass through unchanged.
 */
#include "cell_map.h"

#include <gtest/gtest.h>

namespace pinx {
namespace {

TEST(CellMap, AsciiToCell)
{
    // Folding by numbers: 0x0A + 0x40 is 0x4A, 'J', and 0x7F - 0x20 is 0x5F, '_'.
    struct { char16_t in, out; } cases[] = {
        {u'a', 0x2801}, {u'A', 0x2801}, {u'b', 0x2805}, {u'!', 0x2836}, {u' ', 0x2800},
        {u'=', 0x283F}, {u'\x0A', 0x280E} /* folds like 'J' */, {0x7F, 0x282A} /* like '_' */,
        {0xE9, 0xE9}, {0x2801, 0x2801},
    };
    for (auto c : cases)
        EXPECT_EQ(AsciiToBrailleCell(c.in), c.out) << int(c.in);
}

TEST(CellMap, CellToAsciiRoundTripsAllCells)
{
    // The trip starts from the cell because several characters share one: 'a' and 'A' both give
    // 0x2801.
    for (char16_t cell = 0x2800; cell < 0x2840; ++cell)
        EXPECT_EQ(AsciiToBrailleCell(BrailleCellToAscii(cell)), cell);
    EXPECT_EQ(BrailleCellToAscii(0x2801), u'A');
    EXPECT_EQ(BrailleCellToAscii(0x2840), 0x2840);
    EXPECT_EQ(BrailleCellToAscii(u'x'), u'x');
}

} // namespace
} // namespace pinx
