/*
 * Turns a display's cell count and two flags into a description of its model, and recognises the
 * USB product ids that raise those flags. The flags that knownProduct fills are the ones
 * chooseModel reads, so they must be settled before a model is chosen. Both functions are plain
 * searches over constant tables. The model returned is a reference into such a table, so it and
 * the key combinations it points to stay valid while the library is loaded.
 */
#include "quadel_models.h"

#include <algorithm>

namespace zel::quadel {
namespace {

using driver::KeyCombination;
using driver::keySet;

// Used with strips of 10 keys, so key numbers must stay within 0 to 9.
constexpr KeyCombination SET_A[] = {
    {1, keySet(1, 2)},  {2, keySet(4, 5)},       {3, keySet(5)},       {4, keySet(6, 7)},
    {5, keySet(8, 9)},  {6, keySet(6)},          {7, keySet(9)},       {8, keySet(0, 2)},
    {9, keySet(3, 5)},  {14, keySet(7)},         {15, keySet(8)},      {16, keySet(7, 8)},
    {17, keySet(0, 5)}, {18, keySet(0, 2, 3, 5)}, {19, keySet(2, 3)},  {20, keySet(1, 2, 4)},
    {28, keySet(0, 1, 2, 3, 5)}, {29, keySet(0, 1, 5)}, {32, keySet(0, 2, 4)}, {33, keySet(0, 1, 3, 4)},
};

// Shared by strips of 13 and of 18 keys, so a key added here must exist on the smaller one: 12 is
// the highest.
constexpr KeyCombination SET_B[] = {
    {6, keySet(9)},  {7, keySet(12)}, {14, keySet(10)}, {15, keySet(11)}, {36, keySet(7)}, {42, keySet(0)},
    {43, keySet(1)}, {44, keySet(2)}, {45, keySet(3)},  {46, keySet(4)},  {47, keySet(5)}, {50, keySet(8)},
};

constexpr KeyCombination SET_C[] = {
    {36, keySet(17)}, {38, keySet(13)}, {39, keySet(14)}, {40, keySet(15)}, {41, keySet(16)}, {42, keySet(0)},
    {43, keySet(1)},  {44, keySet(2)},  {45, keySet(3)},  {46, keySet(4)},  {47, keySet(5)},  {50, keySet(8)},
};

// Up to entry 20, and again for 28, 29 and 32, these are the keys of SET_A moved up by nine: entry
// 5 is 8 and 9 there, 17 and 18 here. Entry 33 does not follow that pattern.
constexpr KeyCombination SET_D[] = {
    {1, keySet(10, 11)},  {2, keySet(13, 14)},  {3, keySet(14)},          {4, keySet(15, 16)},
    {5, keySet(17, 18)},  {6, keySet(15)},      {7, keySet(18)},          {8, keySet(9, 11)},
    {9, keySet(12, 14)},  {14, keySet(16)},     {15, keySet(17)},         {16, keySet(16, 17)},
    {17, keySet(9, 14)},  {18, keySet(9, 11, 12, 14)}, {19, keySet(11, 12)}, {20, keySet(10, 11, 13)},
    {26, keySet(1, 4, 8)}, {28, keySet(9, 10, 11, 12, 14)}, {29, keySet(9, 10, 14)}, {32, keySet(9, 11, 13)},
    {33, keySet(0, 1, 3, 4, 8)}, {34, keySet(3, 5, 8)}, {35, keySet(0, 2, 8)}, {36, keySet(7)},
    {37, keySet(0, 4, 8)}, {38, keySet(0, 8)}, {39, keySet(3, 8)},   {40, keySet(2, 8)},
    {41, keySet(5, 8)},   {42, keySet(0)},     {43, keySet(1)},          {44, keySet(2)},
    {45, keySet(3)},      {46, keySet(4)},     {47, keySet(5)},          {50, keySet(8)},
};

// A flag a row demands on top of its cell count. It matters for 40 and 32 cells, where the count
// alone fits two models.
enum class Needs { Nothing, Mantis, NoteTouch };

struct Row {
    uint32_t cells;   // 0: any other count
    Needs needs;
    QuadelModel model;
};

// The order decides, as the first fitting row wins. With 40 cells and the mantis flag the Mantis
// row is taken; without the flag the search moves on to the BI 40. The row for any count must stay
// last, or it would hide those after it: 32 cells without the noteTouch flag end there.
constexpr Row MODELS[] = {
    {80, Needs::Nothing, {u"HumanWare Brailliant B 80", "BBI80", u"buttons_80", 10, SET_A, false, false}},
    {40, Needs::Mantis, {u"HumanWare APH Mantis", "BBI80", u"buttons_80", 10, SET_A, false, false}},
    {40, Needs::Nothing, {u"HumanWare Brailliant BI 40", "BBI40", u"buttons_40", 19, SET_D, false, false}},
    {18, Needs::Nothing, {u"HumanWare BrailleNote Touch 18", "BNT32", u"buttons_bnt", 13, SET_B, false, false}},
    {32, Needs::NoteTouch, {u"HumanWare BrailleNote Touch 32", "BNT32", u"buttons_bnt", 13, SET_B, false, false}},
    {14, Needs::Nothing, {u"HumanWare Brailliant BI 14", "BBI14", u"buttons_bi14", 18, SET_C, true, false}},
    {20, Needs::Nothing, {u"HumanWare Chameleon/BI 20 X", "BBI14", u"buttons_bi14", 18, SET_B, false, true}},
    {0, Needs::Nothing, {u"HumanWare Brailliant BI 32", "BBI40", u"buttons_40", 19, SET_D, false, false}},
};

struct Product {
    uint16_t id;
    bool noteTouch;
    bool mantis;
};
constexpr Product PRODUCTS[] = {
    {0xC006, false, false}, {0xC00A, true, false}, {0xC101, false, false}, {0xC111, false, true},
    {0xC121, false, false}, {0xC131, false, false}, {0xC141, false, false}, {0xCE01, false, false},
};

} // namespace

const QuadelModel& chooseModel(uint32_t cells, const QuadelFlags& flags)
{
    for (const Row& r : MODELS) {
        bool needed = r.needs == Needs::Nothing || (r.needs == Needs::Mantis && flags.mantis) ||
                      (r.needs == Needs::NoteTouch && flags.noteTouch);
        if ((r.cells == cells || r.cells == 0) && needed)
            return r.model;
    }
    return MODELS[std::size(MODELS) - 1].model;
}

bool knownProduct(uint16_t productId, QuadelFlags& flags)
{
    auto it = std::find_if(std::begin(PRODUCTS), std::end(PRODUCTS), [&](const Product& p) { return p.id == productId; });
    if (it == std::end(PRODUCTS))
        return false;
    // Flags are only ever raised, so one set by an earlier product or by the caller survives a
    // product that does not imply it. An unknown id leaves them untouched.
    flags.noteTouch = flags.noteTouch || it->noteTouch;
    flags.mantis = flags.mantis || it->mantis;
    return true;
}

} // namespace zel::quadel
