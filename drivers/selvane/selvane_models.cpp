/*
 * Holds the two models and the key numbering they share, and answers lookups by identifier, cell
 * count or layout. The tables are constant, so the pointers and spans given out stay valid while
 * the library is loaded.
 */
#include "selvane_models.h"

namespace zel::selvane {
namespace {

using driver::KeyCombination;
using driver::keySet;

// Keys 0 to 5 come first, then three for each rocker: two directions and one extra key. Three
// rockers make 15 keys, four make 18.
constexpr SlvModel MODELS[] = {
    {SLV_ID_64, 64, SLV_LAYOUT_64, 15, u"Selvane 64"},
    {SLV_ID_80, 80, SLV_LAYOUT_80, 18, u"Selvane 80"},
};

// The negative direction has the higher key number of each pair. The fourth entry must stay last,
// because the smaller layout takes the first three.
constexpr SlvRocker ROCKERS[] = {
    {SLV_Q_ROCKERS, 7, 6}, {SLV_Q_ROCKERS + 1, 10, 9}, {SLV_Q_ROCKERS + 2, 13, 12}, {SLV_Q_ROCKERS + 3, 16, 15},
};

// Key 17 exists only with 18 keys; in the smaller layout the driver's SetKey ignores it.
constexpr int EXTRA_KEYS[] = {8, 11, 14, 17};

// Uses keys 0 to 5 alone, so one table serves both layouts.
constexpr KeyCombination COMBINATIONS[] = {
    {1, keySet(0, 3)},        {2, keySet(2, 5)},        {3, keySet(4, 5)},     {4, keySet(0, 2)},
    {5, keySet(3, 5)},        {6, keySet(0)},           {7, keySet(2)},        {8, keySet(0, 1, 3)},
    {9, keySet(0, 3, 4)},     {10, keySet(0, 1, 4)},    {11, keySet(1, 3, 4)}, {14, keySet(1)},
    {15, keySet(4)},          {16, keySet(2, 4, 5)},    {17, keySet(1, 4)},    {18, keySet(0, 2, 3, 5)},
    {19, keySet(1, 2, 3)},    {20, keySet(1, 2, 4)},    {21, keySet(0, 4, 5)}, {22, keySet(1, 2, 5)},
    {28, keySet(0, 2, 5)},    {32, keySet(0, 2, 3)},    {33, keySet(0, 1, 3, 4)}, {34, keySet(5)},
    {35, keySet(3)},          {36, keySet(0, 1, 2, 4)}, {37, keySet(0, 4)},    {38, keySet(0, 1)},
    {39, keySet(1, 2)},       {40, keySet(0, 1, 5)},    {41, keySet(2, 3, 4)},
};

constexpr std::u16string_view FTDI_IDS[] = {u"VID_0403&PID_FE76", u"VID_0403&PID_FE77"};

} // namespace

const SlvModel* modelById(uint16_t id)
{
    for (const SlvModel& m : MODELS)
        if (m.id == id)
            return &m;
    return nullptr;
}

const SlvModel* modelByCells(uint32_t cells)
{
    for (const SlvModel& m : MODELS)
        if (m.cells == cells)
            return &m;
    return nullptr;
}

std::span<const SlvRocker> rockers(SlvLayout layout)
{
    return std::span<const SlvRocker>(ROCKERS).first(layout == SLV_LAYOUT_80 ? 4 : 3);
}

std::span<const int> extraKeys() { return EXTRA_KEYS; }

std::span<const KeyCombination> combinations() { return COMBINATIONS; }

std::span<const std::u16string_view> ftdiAllowList() { return FTDI_IDS; }

} // namespace zel::selvane
