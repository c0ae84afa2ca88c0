#include "focus_models.h"

#include <algorithm>

namespace zel::focus {
namespace {

constexpr uint32_t keys(std::initializer_list<int> list)
{
    uint32_t bits = 0;
    for (int k : list)
        bits |= 1u << k;
    return bits;
}

using F = FocusFamily;

constexpr FocusModel MODELS[] = {
    {1, 44, "F44", u"Freedom Scientific Focus (44 cell)", u"Buttons_44", 21, 1, F::Focus},
    {2, 70, "F70", u"Freedom Scientific Focus (70 cell)", u"Buttons_44", 21, 2, F::Focus},
    {3, 84, "F84", u"Freedom Scientific Focus (84 cell)", u"Buttons_44", 21, 2, F::Focus},
    {4, 20, "FSPM", u"PACmate Portable Braille Display (20 cell)", u"Buttons_PM40", 6, 2, F::PacMate},
    {5, 40, "FSPM", u"PACmate Portable Braille Display (40 cell)", u"Buttons_PM40", 6, 2, F::PacMate},
    {6, 40, "F40", u"Freedom Scientific Focus (40 cell)", u"Buttons_40", 25, 2, F::Focus},
    {7, 80, "F80", u"Freedom Scientific Focus (80 cell)", u"Buttons_80", 29, 2, F::Focus},
    {8, 14, "F40", u"Freedom Scientific Focus (14 cell)", u"Buttons_40", 25, 2, F::Focus},
};

constexpr FocusCombination FOCUS_COMBINATIONS[] = {
    {1, keys({0, 1, 2})},   {2, keys({3, 4, 5})},       {3, keys({12})},          {4, keys({2})},
    {5, keys({5})},         {6, keys({0})},             {7, keys({3})},           {8, keys({0, 2})},
    {9, keys({3, 5})},      {14, keys({10})},           {15, keys({11})},         {16, keys({0, 1, 2, 4})},
    {17, keys({1})},        {18, keys({0, 2, 3, 5})},   {19, keys({2, 3})},       {20, keys({1, 2, 5})},
    {22, keys({4})},        {26, keys({2, 4})},         {28, keys({1, 5})},       {32, keys({0, 1, 2, 3, 4, 5})},
};

constexpr FocusCombination PACMATE_COMBINATIONS[] = {
    {3, keys({3})}, {6, keys({2})}, {14, keys({5})}, {15, keys({4})},
};

// Left direction 1, left 2, right 1, right 2.
constexpr int FOCUS_WHEEL_KEYS[] = {16, 17, 19, 20};
constexpr int PACMATE_WHEEL_KEYS[] = {1, 2, 4, 5};

} // namespace

std::span<const FocusModel> models() { return MODELS; }

const FocusModel* modelOfType(uint32_t type)
{
    auto it = std::find_if(std::begin(MODELS), std::end(MODELS), [&](const FocusModel& m) { return m.type == type; });
    return it == std::end(MODELS) ? nullptr : &*it;
}

const FocusModel* modelOf(FocusFamily family, uint32_t cells)
{
    auto it = std::find_if(std::begin(MODELS), std::end(MODELS),
                           [&](const FocusModel& m) { return m.family == family && m.cells == cells; });
    return it == std::end(MODELS) ? nullptr : &*it;
}

std::span<const FocusCombination> combinations(FocusFamily family)
{
    if (family == F::PacMate)
        return PACMATE_COMBINATIONS;
    return FOCUS_COMBINATIONS;
}

int wheelKey(FocusFamily family, Wheel wheel, int direction)
{
    const int* table = family == F::PacMate ? PACMATE_WHEEL_KEYS : FOCUS_WHEEL_KEYS;
    return table[(wheel == Wheel::Right ? 2 : 0) + (direction == 1 ? 0 : 1)];
}

} // namespace zel::focus
