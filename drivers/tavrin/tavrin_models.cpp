/*
 * Keeps the key layouts and the accepted USB ids as constant tables, and picks a layout from the
 * model name and cell count a display reports. Each layout row refers to a table that pairs a
 * number with a mask of the keys held together. The tables have static storage, so the spans and
 * references handed out stay valid for the whole run.
 */
#include "tavrin_models.h"

namespace zel::tavrin {
namespace {

// Folds key numbers into a bit mask, one bit per key: keys(0, 3) gives 1 + 8 = 9. A number must be
// below 32, and an empty list does not compile.
template <class... K> constexpr uint32_t keys(K... k) { return ((1u << k) | ...); }

constexpr TvrCombination CONNECT_COMBINATIONS[] = {
    {1, keys(17, 24)}, {2, keys(17, 26)}, {3, keys(28)}, {4, keys(17, 25)}, {5, keys(17, 27)},
    {6, keys(24)}, {7, keys(26)}, {8, keys(25)}, {9, keys(27)}, {10, keys(21, 25)},
    {11, keys(21, 27)}, {12, keys(22, 25)}, {13, keys(22, 27)}, {14, keys(20)}, {15, keys(23)},
    {16, keys(3, 13)}, {17, keys(21)}, {18, keys(22)}, {19, keys(20, 21)}, {20, keys(0, 8)},
    {21, keys(0, 9)}, {22, keys(0, 10)}, {23, keys(0, 11)}, {24, keys(0, 12)}, {25, keys(0, 13)},
    {26, keys(3, 8)}, {27, keys(3, 9)}, {28, keys(3, 10)}, {29, keys(2)}, {30, keys(2, 5)},
    {31, keys(5)}, {32, keys(1, 4)}, {33, keys(3, 12)}, {34, keys(1)}, {35, keys(4)},
    {36, keys(3)}, {37, keys(0)}, {38, keys(16, 24)}, {39, keys(16, 26)}, {40, keys(16, 25)},
    {41, keys(16, 27)}, {42, keys(8)}, {43, keys(9)}, {44, keys(10)}, {45, keys(11)},
    {46, keys(12)}, {47, keys(13)}, {48, keys(14)}, {49, keys(15)}, {50, keys(18)},
};

constexpr TvrCombination BRAILLIANT_COMBINATIONS[] = {
    {1, keys(0, 1)}, {2, keys(1, 2)}, {3, keys(5)}, {4, keys(0, 3)}, {5, keys(1, 4)},
    {6, keys(0)}, {7, keys(2)}, {10, keys(1)}, {11, keys(4)}, {12, keys(3, 4)},
    {13, keys(4, 5)}, {16, keys(3)}, {17, keys(2, 5)}, {20, keys(1, 2, 4)}, {33, keys(0, 1, 3, 4)},
    {34, keys(3, 5)}, {35, keys(0, 2)}, {36, keys(1, 5)}, {37, keys(0, 4)},
};

// The row with the empty name matches every display, so it has to stay last; a row placed behind
// it would never be reached.
constexpr TvrLayoutEntry LAYOUTS[] = {
    {TVR_LAYOUT_CONNECT, u"Connect", 12, u"VarioConnect", u"Connect Buttons", 29, CONNECT_COMBINATIONS},
    {TVR_LAYOUT_CONNECT, u"Orbit", 20, u"Orbit", u"Connect Buttons", 29, CONNECT_COMBINATIONS},
    {TVR_LAYOUT_BRAILLIANT, u"", 0, u"Brailliant", u"Brailliant Buttons", 6, BRAILLIANT_COMBINATIONS},
};

constexpr std::u16string_view FTDI_IDS[] = {
    u"VID_0403&PID_FE70", u"VID_0403&PID_FE71", u"VID_0403&PID_FE72", u"VID_0403&PID_FE73",
    u"VID_0403&PID_FE74", u"VID_0403&PID_FE75", u"VID_0904&PID_2001", u"VID_0904&PID_2002",
    u"VID_0904&PID_2007", u"VID_0904&PID_2008", u"VID_0904&PID_2009", u"VID_0904&PID_2010",
    u"VID_0904&PID_2011", u"VID_0904&PID_2014", u"VID_0904&PID_2015", u"VID_0904&PID_2016",
    u"VID_0904&PID_3000", u"VID_0483&PID_A1D3",
};

} // namespace

std::span<const TvrLayoutEntry> layouts() { return LAYOUTS; }

const TvrLayoutEntry& chooseLayout(std::u16string_view modelName, uint32_t cellCount)
{
    // Rows are tried in order and either test is enough, so an earlier cell count beats a later
    // name: "Brailliant" with 20 cells gets the Orbit row, with 32 cells the last one.
    for (const TvrLayoutEntry& l : LAYOUTS) {
        bool byName = !l.nameContains.empty() && modelName.find(l.nameContains) != std::u16string_view::npos;
        if (byName || (l.cellCount != 0 && cellCount == l.cellCount) || l.nameContains.empty())
            return l;
    }
    return LAYOUTS[std::size(LAYOUTS) - 1];
}

std::span<const std::u16string_view> ftdiAllowList() { return FTDI_IDS; }

} // namespace zel::tavrin
