/*
 * Holds the facts that differ between display models as constant tables, with lookups the driver
 * uses to identify a display, lay out its strips and translate its keys. A model is found either
 * by its stored type or by family and cell count, and its family then selects the key combinations
 * and wheel keys. The spans and pointers handed out refer to static tables, so they stay valid and
 * need no freeing.
 */
#include "focus_models.h"

#include <algorithm>

namespace zel::focus {
namespace {

using F = FocusFamily;
using driver::KeyCombination;
using driver::keySet;

// Types are stored in the settings, so renumbering a row would change what a saved type means.
// Cell counts repeat across families but not within one: 40 cells is type 6 for a Focus and type 5
// for a PACmate.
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

constexpr KeyCombination FOCUS_COMBINATIONS[] = {
    {1, keySet(0, 1, 2)},   {2, keySet(3, 4, 5)},       {3, keySet(12)},          {4, keySet(2)},
    {5, keySet(5)},         {6, keySet(0)},             {7, keySet(3)},           {8, keySet(0, 2)},
    {9, keySet(3, 5)},      {14, keySet(10)},           {15, keySet(11)},         {16, keySet(0, 1, 2, 4)},
    {17, keySet(1)},        {18, keySet(0, 2, 3, 5)},   {19, keySet(2, 3)},       {20, keySet(1, 2, 5)},
    {22, keySet(4)},        {26, keySet(2, 4)},         {28, keySet(1, 5)},       {32, keySet(0, 1, 2, 3, 4, 5)},
};

constexpr KeyCombination PACMATE_COMBINATIONS[] = {
    {3, keySet(3)}, {6, keySet(2)}, {14, keySet(5)}, {15, keySet(4)},
};

// Left direction 1, left 2, right 1, right 2.
constexpr int FOCUS_WHEEL_KEYS[] = {16, 17, 19, 20};
// With the wheel presses, keys 0 and 3, these make up the six keys of the PACmate's buttons strip.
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

std::span<const driver::KeyCombination> combinations(FocusFamily family)
{
    if (family == F::PacMate)
        return PACMATE_COMBINATIONS;
    return FOCUS_COMBINATIONS;
}

int wheelKey(FocusFamily family, Wheel wheel, int direction)
{
    const int* table = family == F::PacMate ? PACMATE_WHEEL_KEYS : FOCUS_WHEEL_KEYS;
    // The right wheel starts at index 2 and direction 2 adds 1: right, direction 2 is index 3, key
    // 20 on a Focus and 5 on a PACmate. Any direction other than 1 counts as 2.
    return table[(wheel == Wheel::Right ? 2 : 0) + (direction == 1 ? 0 : 1)];
}

} // namespace zel::focus
