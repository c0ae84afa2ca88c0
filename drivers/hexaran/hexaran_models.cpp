/*
 * Holds the model tables and the lookups over them. Both searches go from the top and return the
 * first row that fits, so row order is part of the data.
 */
#include "hexaran_models.h"

namespace zel::hexaran {
namespace {

using driver::KeyCombination;
using driver::keySet;

// Both ends of the range belong to it: 0x6005 is still in the first row, 0x6006 is in none.
struct ProductFamily {
    uint16_t first, last;
    int family;
};

constexpr ProductFamily FAMILIES[] = {
    {0x6001, 0x6005, 5}, {0x6301, 0x6301, 5}, {0x6101, 0x6101, 1},
    {0x6102, 0x6102, 3}, {0x6103, 0x6103, 2}, {0x6201, 0x6201, 4},
};

struct ModelName {
    uint32_t cells;
    int family;   // 0: any family
    std::u16string_view name;
};

// In the order they are tried.
constexpr ModelName NAMES[] = {
    {20, 5, u"Vario4 20"}, {20, 0, u"VarioUltra20"}, {32, 0, u"VarioUltra32"}, {40, 4, u"Vario340"},
    {40, 5, u"Vario4 40"}, {40, 0, u"VarioUltra40"}, {64, 0, u"Vario4 64"},    {80, 0, u"Vario4 80"},
};

constexpr KeyCombination COMBINATIONS[] = {
    {6, keySet(0)},   {7, keySet(2)},   {10, keySet(1)},  {11, keySet(4)},  {21, keySet(3)},
    {42, keySet(8)},  {43, keySet(9)},  {44, keySet(10)}, {45, keySet(11)}, {46, keySet(12)},
    {47, keySet(13)}, {48, keySet(14)}, {49, keySet(16)}, {50, keySet(17)},
};

constexpr std::u16string_view FTDI_IDS[] = {
    u"VID_0403&PID_FE70", u"VID_0403&PID_FE71", u"VID_0403&PID_FE72", u"VID_0403&PID_FE73",
    u"VID_0403&PID_FE74", u"VID_0403&PID_FE75", u"VID_0904&PID_2001", u"VID_0904&PID_2002",
    u"VID_0904&PID_2007", u"VID_0904&PID_2008", u"VID_0904&PID_2009", u"VID_0904&PID_2010",
    u"VID_0904&PID_2011", u"VID_0904&PID_2014", u"VID_0904&PID_2015", u"VID_0904&PID_2016",
    u"VID_0904&PID_3000",
};

} // namespace

int usbFamily(uint16_t productId)
{
    for (const ProductFamily& f : FAMILIES)
        if (productId >= f.first && productId <= f.last)
            return f.family;
    // A product without a family is refused by CHexaranCommsUsb::Matches.
    return 0;
}

std::u16string_view defaultModelName(uint32_t cells, int family)
{
    // 40 cells of family 4 give "Vario340", while family 1 falls through to "VarioUltra40". A row
    // for any family must therefore follow the specific rows of its cell count.
    for (const ModelName& m : NAMES)
        if (m.cells == cells && (m.family == 0 || m.family == family))
            return m.name;
    return {};
}

// The span refers to a constant table that lasts as long as the program, so callers may keep it.
std::span<const KeyCombination> combinations() { return COMBINATIONS; }

std::span<const std::u16string_view> ftdiAllowList() { return FTDI_IDS; }

} // namespace zel::hexaran
