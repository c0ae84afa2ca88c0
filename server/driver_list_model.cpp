/*
 * Orders driver rows for sorting and builds the About text from its arguments alone. A comparison
 * moves on to the type and then the name only while the keys before them are equal.
 */
#include "driver_list_model.h"

#include <string>

namespace zel::server {
namespace {

int typeRank(int type)
{
    // Indexed by the speech and braille bits.
    static constexpr int RANK[4] = {3, 0, 2, 1};
    // Type 1 (speech) ranks 0, type 3 (both) 1, type 2 (braille) 2 and type 0 last. The mask drops
    // higher bits, which would index past the table.
    return RANK[type & 3];
}

template <class T> int compare(T a, T b) { return a < b ? -1 : a > b ? 1 : 0; }

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

} // namespace

int compareDriverRows(const DriverRow& a, const DriverRow& b, int column)
{
    int order = 0;
    // The operands are swapped here and for units, so larger values come first.
    if (column == DRIVER_COLUMN_CHECK)
        order = compare(b.enabled != 0, a.enabled != 0);
    else if (column == DRIVER_COLUMN_UNITS)
        order = compare(b.units, a.units);
    if (order == 0 && column != DRIVER_COLUMN_NAME)
        order = compare(typeRank(a.type), typeRank(b.type));
    if (order == 0)
        order = a.name.compare(b.name);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::u16string aboutText(std::u16string_view versionWord, std::u16string_view buildWord, int beta)
{
    std::u16string text = u"ZEL " + std::u16string(versionWord) + u" 3.17";
    if (beta != 0)
        text += u" Beta " + ascii(std::to_string(beta));
    text += u"\n" + std::u16string(buildWord) + u" 202\n\n";
    text += u"Zelbridge: one way for screen readers to drive speech synthesisers and braille displays.";
    return text;
}

} // namespace zel::server
