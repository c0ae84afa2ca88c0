/*
 * Translates unit descriptions and key events between the classic and the strip form, in both
 * directions. The description functions build the tables by which the key functions later
 * interpret events. Classic routing values number the cells through all strips of one type, while
 * a strip key names a strip and a cell within it. The key functions therefore add up or divide by
 * cell counts, and they depend on the strip order that stripsFromClassic lays down: display
 * strips, status strips, then buttons. No state is kept between calls.
 */
#include "braille_conversion.h"

#include <algorithm>
#include <cstring>

#include "zel/codes.h"

namespace zel::server {
namespace {

// Cuts the text to N - 1 units so that the terminator fits.
template <size_t N>
void setName(WChar (&field)[N], const std::u16string& text)
{
    size_t n = std::min(text.size(), N - 1);
    for (size_t i = 0; i < n; ++i)
        field[i] = WChar(text[i]);
    field[n] = 0;
}

// A unit with one line keeps the plain name; with two lines the names end in " 1" and " 2".
std::u16string numbered(const std::u16string& name, uint32_t lines, uint32_t line)
{
    if (lines < 2)
        return name;
    std::string digits = std::to_string(line);
    return name + u" " + std::u16string(digits.begin(), digits.end());
}

} // namespace

size_t keyRecordSize(const StripInfo& strip)
{
    return strip.type == STRIP_TYPE_BUTTONS ? keyBitsSize(strip.count) : sizeof(RoutingKey);
}

// The caller must supply four readable bytes for more than 31 keys, else keyBitsSize(keys). Bytes
// 0x01, 0x02 give 0x0201.
uint32_t keyBitsValue(const uint8_t* keyData, uint32_t keys)
{
    uint32_t value = 0;
    size_t bytes = keys > 31 ? 4 : keyBitsSize(keys);
    for (size_t i = 0; i < bytes; ++i)
        value |= uint32_t(keyData[i]) << (8 * i);
    return value;
}

// Each display strip counts as one line, but cells, routing and the cell flag come from the first
// one alone. Of the status and buttons strips, too, only the first of each type is described.
BrailleInfo classicFromStrips(const BrailleInfoEx& unit, const StripInfo* strips, int stripCount, int& buttonsStrip)
{
    BrailleInfo c{};
    memcpy(c.modelName, unit.modelName, sizeof c.modelName);
    memcpy(c.modelId, unit.modelId, sizeof c.modelId);
    c.cursorBlinkSteps = unit.cursorBlinkSteps;
    c.languageCount = unit.languageCount;
    c.flags = unit.flags & BRAILLE_FLAG_UNIT;
    buttonsStrip = -1;
    bool status = false;
    for (int i = 0; i < stripCount; ++i) {
        const StripInfo& s = strips[i];
        if (s.type == STRIP_TYPE_DISPLAY) {
            if (c.lines++ == 0) {
                c.cells = s.count;
                if (s.rows > 0)
                    c.flags |= BRAILLE_FLAG_DISPLAY_ROUTING;
                if (s.rows > 1)
                    c.flags |= BRAILLE_FLAG_DISPLAY_ROUTING2;
                c.flags |= s.flags & STRIP_FLAG_HAS_CELLS;
            }
        } else if (s.type == STRIP_TYPE_STATUS && !status) {
            status = true;
            c.statusCells = s.count;
            if (s.rows > 0)
                c.flags |= BRAILLE_FLAG_STATUS_ROUTING;
            if (s.rows > 1)
                c.flags |= BRAILLE_FLAG_STATUS_ROUTING2;
        } else if (s.type == STRIP_TYPE_BUTTONS && buttonsStrip < 0) {
            buttonsStrip = i;
            // A classic key value has 32 bits, one per key, so further keys cannot be described.
            c.keys = std::min<uint32_t>(s.count, 32);
        }
    }
    return c;
}

BrailleInfoEx stripsFromClassic(const BrailleInfo& classic, const StripNames& names,
                                StripInfo (&strips)[STRIP_TABLE_SIZE], int& buttonsStrip)
{
    BrailleInfoEx unit{};
    memcpy(unit.modelName, classic.modelName, sizeof unit.modelName);
    memcpy(unit.modelId, classic.modelId, sizeof unit.modelId);
    unit.cursorBlinkSteps = classic.cursorBlinkSteps;
    unit.languageCount = classic.languageCount;
    unit.flags = classic.flags & BRAILLE_FLAG_UNIT;
    memset(strips, 0, sizeof strips);
    buttonsStrip = -1;
    // A line count of 0 means one line; stripFromClassicKey applies the same rule, so both agree
    // on where the status strips begin.
    uint32_t lines = classic.lines == 0 ? 1 : classic.lines;
    // Appends one strip and returns false once the table is full, so that the caller does not
    // record an index for a strip that was not made.
    auto add = [&](const std::u16string& name, uint32_t type, uint32_t count, uint32_t rows, uint32_t kinds,
                   uint32_t flags) {
        if (unit.stripCount >= STRIP_TABLE_SIZE)
            return false;
        StripInfo& s = strips[unit.stripCount++];
        setName(s.name, name);
        s.type = type;
        s.count = count;
        s.rows = rows;
        s.actionLimit = 0;
        s.actionKinds = kinds;
        s.flags = flags;
        return true;
    };
    uint32_t f = classic.flags;
    for (uint32_t l = 1; l <= lines; ++l)
        add(numbered(names.display, lines, l), STRIP_TYPE_DISPLAY, classic.cells,
            ((f >> 1) & 1) + ((f >> 3) & 1), 1, (f & STRIP_FLAG_HAS_CELLS) | STRIP_FLAG_EMULATED);
    if (classic.statusCells)
        for (uint32_t l = 1; l <= lines; ++l)
            add(numbered(names.status, lines, l), STRIP_TYPE_STATUS, classic.statusCells,
                ((f >> 2) & 1) + ((f >> 4) & 1), 1, f & STRIP_FLAG_HAS_CELLS);
    if (classic.keys && add(names.keys, STRIP_TYPE_BUTTONS, classic.keys, 0, 0, 0))
        buttonsStrip = int(unit.stripCount) - 1;
    return unit;
}

std::optional<ClassicKey> classicFromStripKey(const StripInfo* strips, int stripCount, int strip,
                                              const uint8_t* keyData, size_t keySize)
{
    if (strip < 0 || strip >= stripCount)
        return std::nullopt;
    const StripInfo& s = strips[strip];
    if (s.type == STRIP_TYPE_DISPLAY || s.type == STRIP_TYPE_STATUS) {
        if (keySize < sizeof(RoutingKey))
            return std::nullopt;
        RoutingKey key;
        // Copied out because the key bytes need not be aligned for a RoutingKey.
        memcpy(&key, keyData, sizeof key);
        if (key.action != 1 || key.row < 0 || key.row > 1)
            return std::nullopt;
        // Cells of earlier strips of the same type come first in the classic numbering: with two
        // 40-cell display strips, cell 5 of strip 1 becomes 45.
        uint32_t cell = uint32_t(key.cell);
        for (int i = 0; i < strip; ++i)
            if (strips[i].type == s.type)
                cell += strips[i].count;
        bool display = s.type == STRIP_TYPE_DISPLAY;
        int code = key.row == 0 ? (display ? KEY_EVENT_DISPLAY_ROUTING : KEY_EVENT_STATUS_ROUTING)
                                : (display ? KEY_EVENT_DISPLAY_AUX_ROUTING : KEY_EVENT_STATUS_AUX_ROUTING);
        return ClassicKey{code, cell};
    }
    if (s.type == STRIP_TYPE_BUTTONS) {
        // Checked before keyBitsValue, which reads four bytes when there are more than 31 keys.
        if (keySize < keyBitsSize(s.count) || (s.count > 31 && keySize < 4))
            return std::nullopt;
        uint32_t value = keyBitsValue(keyData, s.count);
        if (value == 0)
            return std::nullopt;   // all keys released
        return ClassicKey{KEY_EVENT_KEYS, value};
    }
    return std::nullopt;
}

// Reverses the numbering for tables laid out by stripsFromClassic, where all strips of a type have
// the same cell count. Returns nullopt for unknown codes and for routing on a unit without such
// cells, which also keeps the divisions from dividing by zero.
std::optional<StripKey> stripFromClassicKey(const BrailleInfo& classic, int stripCount, int code, uint32_t value)
{
    StripKey out;
    if (code == KEY_EVENT_KEYS) {
        if (stripCount < 1)
            return std::nullopt;
        // The buttons strip is added last, so its index follows from the strip count.
        out.strip = stripCount - 1;
        // No longer than the buttons strip's own KeyBits, which is what clients size for.
        size_t bytes = std::clamp<size_t>(keyBitsSize(classic.keys), 1, 4);
        out.keyData.resize(bytes);
        // On a little-endian machine these are the low bytes of the value, in the order
        // keyBitsValue reads them.
        memcpy(out.keyData.data(), &value, bytes);
        return out;
    }
    uint32_t lines = classic.lines == 0 ? 1 : classic.lines;
    RoutingKey key{0, 0, 1};
    if (code == KEY_EVENT_DISPLAY_ROUTING || code == KEY_EVENT_DISPLAY_AUX_ROUTING) {
        if (classic.cells == 0)
            return std::nullopt;
        // With 40 cells per line, value 45 is cell 5 of strip 1.
        out.strip = int(value / classic.cells);
        key.cell = int32_t(value % classic.cells);
        key.row = code == KEY_EVENT_DISPLAY_ROUTING ? 0 : 1;
    } else if (code == KEY_EVENT_STATUS_ROUTING || code == KEY_EVENT_STATUS_AUX_ROUTING) {
        if (classic.statusCells == 0)
            return std::nullopt;
        // Status strips follow one display strip per line: with two lines and 4 status cells,
        // value 6 is cell 2 of strip 3.
        out.strip = int(lines + value / classic.statusCells);
        key.cell = int32_t(value % classic.statusCells);
        key.row = code == KEY_EVENT_STATUS_ROUTING ? 0 : 1;
    } else {
        return std::nullopt;
    }
    out.keyData.resize(sizeof key);
    memcpy(out.keyData.data(), &key, sizeof key);
    return out;
}

} // namespace zel::server
