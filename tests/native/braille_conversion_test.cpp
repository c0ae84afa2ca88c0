// Conversion between the classic and the strip braille interfaces.
#include <gtest/gtest.h>

#include <cstring>

#include "braille_conversion.h"
#include "zel/codes.h"

namespace zel::server {
namespace {

// Fields not named here keep their value-initialised state, so a caller spells out just the type,
// the sizes and the flags a conversion is meant to read.
StripInfo strip(uint32_t type, uint32_t count, uint32_t rows = 1, uint32_t flags = 0)
{
    StripInfo s{};
    s.type = type;
    s.count = count;
    s.rows = rows;
    s.flags = flags;
    return s;
}

// Each unit is narrowed to one char, so this suits ASCII names only, and the loop needs the zero
// unit that ends the name.
std::string name(const StripInfo& s)
{
    std::string out;
    for (const WChar* p = s.name; *p; ++p)
        out += char(*p);
    return out;
}

// The record's bytes in memory order, which is the form classicFromStripKey reads and
// stripFromClassicKey returns as keyData.
std::vector<uint8_t> bytes(const RoutingKey& k)
{
    // Parentheses matter: this makes sizeof k zero bytes, while braces would make a vector holding
    // one element.
    std::vector<uint8_t> out(sizeof k);
    memcpy(out.data(), &k, sizeof k);
    return out;
}

// The base names. A number is appended only where a kind has several strips: one display strip
// keeps the bare name, two become "... 1" and "... 2".
const StripNames NAMES{u"Display Cell Strip", u"Status Cell Strip", u"Key Strip"};

// Cells and lines come from the first display strip (40 and 2, though the second has 1 row), and
// keys from the first button strip, at index 3, whose count of 40 is cut to 32.
TEST(ClassicFromStrips, FirstStripOfEachKindDescribesTheClassicUnit)
{
    BrailleInfoEx unit{};
    unit.flags = 0x3;
    unit.cursorBlinkSteps = 3;
    unit.languageCount = 2;
    StripInfo strips[] = {strip(STRIP_TYPE_DISPLAY, 40, 2, 0x122), strip(STRIP_TYPE_DISPLAY, 40, 1, 0x122),
                          strip(STRIP_TYPE_STATUS, 4, 1, 0x24), strip(STRIP_TYPE_BUTTONS, 40, 1),
                          strip(STRIP_TYPE_BUTTONS, 8, 1)};
    // Starts at a valid index other than the expected 3, so a result that was never written fails
    // the check.
    int buttons = 0;
    BrailleInfo c = classicFromStrips(unit, strips, 5, buttons);
    EXPECT_EQ(c.cells, 40u);
    EXPECT_EQ(c.lines, 2u);
    EXPECT_EQ(c.statusCells, 4u);
    EXPECT_EQ(c.keys, 32u);   // at most 32 keys in the classic form
    EXPECT_EQ(buttons, 3);
    // Compared as a whole, so a surplus flag fails as well as a lacking one.
    EXPECT_EQ(c.flags, BRAILLE_FLAG_UNIT | BRAILLE_FLAG_DISPLAY_ROUTING | BRAILLE_FLAG_DISPLAY_ROUTING2 |
                           BRAILLE_FLAG_STATUS_ROUTING | BRAILLE_FLAG_DISPLAY_STRIP_BIT5);
    EXPECT_EQ(c.cursorBlinkSteps, 3u);
    EXPECT_EQ(c.languageCount, 2u);
}

// The first four numbers are the classic unit's input, the rest is what must come out. Names and
// types run in parallel, one entry per strip, and buttons is the index of the key strip, or -1
// when the table has none.
struct StripsCase {
    uint32_t lines, status, keys, flags;
    std::vector<std::string> names;
    std::vector<uint32_t> types;
    int buttons;
};

class StripsFromClassic : public ::testing::TestWithParam<StripsCase> {};

TEST_P(StripsFromClassic, StripsInTheirOrderAndNames)
{
    const StripsCase& c = GetParam();
    BrailleInfo classic{};
    classic.cells = 40;
    classic.lines = c.lines;
    classic.statusCells = c.status;
    classic.keys = c.keys;
    classic.flags = c.flags;
    // Left uninitialised on purpose of the loop below: only entries under stripCount may be read.
    StripInfo strips[STRIP_TABLE_SIZE];
    // Neither an index nor -1, so an output left unwritten can't pass for "no key strip".
    int buttons = -2;
    BrailleInfoEx unit = stripsFromClassic(classic, NAMES, strips, buttons);
    // Fatal, because the loop would otherwise compare entries that were never filled.
    ASSERT_EQ(unit.stripCount, c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
        EXPECT_EQ(name(strips[i]), c.names[i]);
        EXPECT_EQ(strips[i].type, c.types[i]);
    }
    EXPECT_EQ(buttons, c.buttons);
    if (c.names.size() > 0) {
        EXPECT_EQ(strips[0].count, 40u);
        EXPECT_EQ(strips[0].flags & STRIP_FLAG_EMULATED, STRIP_FLAG_EMULATED);
        // Bits 1 and 3 of the classic flags add one row each: 0x2 gives 1, 0xA gives 2, and 0
        // gives a strip with no rows.
        EXPECT_EQ(strips[0].rows, ((c.flags >> 1) & 1) + ((c.flags >> 3) & 1));
    }
}

// Each classic line becomes its own display strip and its own status strip, followed by one key
// strip: 2 lines give 2 + 2 + 1, with the keys at index 4. In the last case 9 + 9 + 1 = 19 strips
// don't fit in 16, so two status strips and the key strip fall away and buttons is -1.
INSTANTIATE_TEST_SUITE_P(Cases, StripsFromClassic, ::testing::Values(
    StripsCase{2, 4, 12, 0x2,
               {"Display Cell Strip 1", "Display Cell Strip 2", "Status Cell Strip 1", "Status Cell Strip 2", "Key Strip"},
               {0, 0, 1, 1, 3}, 4},
    StripsCase{1, 4, 12, 0xA, {"Display Cell Strip", "Status Cell Strip", "Key Strip"}, {0, 1, 3}, 2},
    StripsCase{0, 0, 0, 0, {"Display Cell Strip"}, {0}, -1},          // no lines counts as one
    // More emulated strips than the table holds: the table ends at 16.
    StripsCase{9, 2, 8, 0,
               {"Display Cell Strip 1", "Display Cell Strip 2", "Display Cell Strip 3", "Display Cell Strip 4",
                "Display Cell Strip 5", "Display Cell Strip 6", "Display Cell Strip 7", "Display Cell Strip 8",
                "Display Cell Strip 9", "Status Cell Strip 1", "Status Cell Strip 2", "Status Cell Strip 3",
                "Status Cell Strip 4", "Status Cell Strip 5", "Status Cell Strip 6", "Status Cell Strip 7"},
               {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, -1}));

// A classic value counts cells across the earlier strips of the same kind: cell 3 of display strip
// 1 is 40 + 3 = 43, while cell 2 of the status strip stays 2 because display cells don't count for
// it. Row 0 gives the routing code and row 1 the auxiliary one.
TEST(StripKeyToClassic, RoutingCountsOverEarlierStripsAndOnlyPressesPass)
{
    StripInfo strips[] = {strip(STRIP_TYPE_DISPLAY, 40), strip(STRIP_TYPE_DISPLAY, 40), strip(STRIP_TYPE_STATUS, 4),
                          strip(STRIP_TYPE_BUTTONS, 12), strip(STRIP_TYPE_OTHER_KEYS, 3)};
    struct Case {
        int strip;
        RoutingKey key;
        bool passes;
        int code;
        uint32_t value;
    };
    const Case cases[] = {
        {1, {3, 0, 1}, true, KEY_EVENT_DISPLAY_ROUTING, 43},
        {0, {3, 1, 1}, true, KEY_EVENT_DISPLAY_AUX_ROUTING, 3},
        {2, {2, 0, 1}, true, KEY_EVENT_STATUS_ROUTING, 2},
        {2, {2, 1, 1}, true, KEY_EVENT_STATUS_AUX_ROUTING, 2},
        {1, {3, 0, 0}, false, 0, 0},   // a release
        {1, {3, 2, 1}, false, 0, 0},   // no classic code for a third row
        {4, {1, 0, 1}, false, 0, 0},   // other keys have no classic form
        {7, {1, 0, 1}, false, 0, 0},   // no such strip
    };
    for (const Case& c : cases) {
        auto data = bytes(c.key);
        auto k = classicFromStripKey(strips, 5, c.strip, data.data(), data.size());
        ASSERT_EQ(k.has_value(), c.passes) << c.strip << " " << c.key.cell;
        if (k) {
            EXPECT_EQ(k->code, c.code);
            EXPECT_EQ(k->value, c.value);
        }
    }
    // The first byte is the low one, so 0x05, 0x08 reads as 0x0805. Strip 3 has 12 buttons and so
    // needs both bytes.
    uint8_t bits[2] = {0x05, 0x08};
    auto buttons = classicFromStripKey(strips, 5, 3, bits, 2);
    ASSERT_TRUE(buttons);
    EXPECT_EQ(buttons->code, KEY_EVENT_KEYS);
    EXPECT_EQ(buttons->value, 0x0805u);
    // With no bit set nothing is held down, and the record yields no classic key at all rather
    // than one with value 0.
    uint8_t released[2] = {0, 0};
    EXPECT_FALSE(classicFromStripKey(strips, 5, 3, released, 2));
    EXPECT_FALSE(classicFromStripKey(strips, 5, 3, bits, 1)) << "a record shorter than the strip's";
}

// The way back assumes the strip order that stripsFromClassic produces. One line means display 0,
// status 1 and keys 2, hence the count of 3 passed below.
TEST(ClassicKeyToStrip, CodesBecomeStripsCellsAndRows)
{
    BrailleInfo classic{};
    classic.cells = 40;
    classic.lines = 1;
    classic.statusCells = 4;
    classic.keys = 12;
    struct Case {
        int code;
        uint32_t value;
        int strip;
        RoutingKey key;
    };
    const Case cases[] = {
        {KEY_EVENT_DISPLAY_ROUTING, 5, 0, {5, 0, 1}},
        {KEY_EVENT_DISPLAY_AUX_ROUTING, 39, 0, {39, 1, 1}},
        {KEY_EVENT_STATUS_ROUTING, 2, 1, {2, 0, 1}},
        {KEY_EVENT_STATUS_AUX_ROUTING, 3, 1, {3, 1, 1}},
    };
    for (const Case& c : cases) {
        auto k = stripFromClassicKey(classic, 3, c.code, c.value);
        ASSERT_TRUE(k) << c.code;
        EXPECT_EQ(k->strip, c.strip);
        EXPECT_EQ(k->keyData, bytes(c.key));
    }
    // Two lines shift the layout: displays at 0 and 1, status at 2 and 3, keys at 4. Value 43 is
    // past the first 40 cells and so lands on strip 1.
    classic.lines = 2;
    auto second = stripFromClassicKey(classic, 5, KEY_EVENT_DISPLAY_ROUTING, 43);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->strip, 1);
    auto keys = stripFromClassicKey(classic, 5, KEY_EVENT_KEYS, 0x801);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->strip, 4);
    // Bounded by the buttons strip's own KeyBits: 12 keys take 2 bytes.
    EXPECT_EQ(keys->keyData, (std::vector<uint8_t>{0x01, 0x08}));
    // A code outside the routing and key events has no strip form, so the result is empty.
    EXPECT_FALSE(stripFromClassicKey(classic, 5, 13, 1));
}

// A button record takes one bit per key, rounded up to whole bytes: 12 keys need 2. A display
// record has a fixed layout, so 80 cells give 12 bytes and not the 10 a bit field would take.
TEST(KeyRecords, SizesAndValues)
{
    EXPECT_EQ(keyRecordSize(strip(STRIP_TYPE_BUTTONS, 12)), 2u);
    EXPECT_EQ(keyRecordSize(strip(STRIP_TYPE_BUTTONS, 64)), 8u);
    EXPECT_EQ(keyRecordSize(strip(STRIP_TYPE_DISPLAY, 80)), 12u);
    uint8_t bits[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(keyBitsValue(bits, 12), 0x0201u);
    // The result has 32 bits, so of the 8 bytes for 64 keys only the first four count.
    EXPECT_EQ(keyBitsValue(bits, 64), 0x04030201u);
    EXPECT_EQ(keyBitsValue(bits, 8), 0x01u);
}

} // namespace
} // namespace zel::server
