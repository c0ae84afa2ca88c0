// The configuration dialog's list order and About text.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver_list_model.h"

namespace zel::server {
namespace {

// Works on its own copy of the rows. The comparison returns a sign, turned into "less than" here,
// and the stable sort leaves rows that compare equal in their given order.
std::vector<std::u16string> sorted(std::vector<DriverRow> rows, int column)
{
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const DriverRow& a, const DriverRow& b) { return compareDriverRows(a, b, column) < 0; });
    std::vector<std::u16string> names;
    for (const DriverRow& r : rows)
        names.emplace_back(r.name);
    return names;
}

TEST(DriverListOrder, EachColumnSortsAsTheUserExpects)
{
    // enabled, type, units, name
    const std::vector<DriverRow> rows = {
        {0, 2, 0, u"Braille off"}, {1, 2, 1, u"Braille on"}, {1, 1, 2, u"Speech"}, {2, 3, 1, u"Both"},
        {1, 0, 0, u"None"},        {0, 1, 0, u"Another speech"}, {1, 6, 3, u"Braille failed"},
    };
    // Column 0 puts enabled rows first, with 1 and 2 counting alike, then goes by kind and name.
    // Column 1 orders the kinds as speech, both, braille, none. Types 2 and 6 are one kind, so
    // "Braille failed" precedes "Braille on" by name. Column 3 runs from most units to fewest: 3,
    // 2, 1, 1, 0, 0, 0.
    const struct {
        int column;
        std::vector<std::u16string> expected;
    } cases[] = {
        {0, {u"Speech", u"Both", u"Braille failed", u"Braille on", u"None", u"Another speech", u"Braille off"}},
        {1, {u"Another speech", u"Speech", u"Both", u"Braille failed", u"Braille off", u"Braille on", u"None"}},
        {2, {u"Another speech", u"Both", u"Braille failed", u"Braille off", u"Braille on", u"None", u"Speech"}},
        {3, {u"Braille failed", u"Speech", u"Both", u"Braille on", u"Another speech", u"Braille off", u"None"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorted(rows, c.column), c.expected) << "column " << c.column;
}

TEST(DriverListOrder, NamesCompareByCodeUnit)
{
    // Upper case before lower case, and equal rows compare equal.
    DriverRow upper{1, 2, 0, u"Zeta"}, lower{1, 2, 0, u"alpha"};
    // 'Z' is 0x5A and 'a' is 0x61. A comparison that ignored case would put alpha first.
    EXPECT_LT(compareDriverRows(upper, lower, 2), 0);
    EXPECT_EQ(compareDriverRows(upper, upper, 0), 0);
}

TEST(AboutText, VersionBuildAndBeta)
{
    std::u16string plain = aboutText(u"version", u"build", 0);
    // The text is cut at the blank line, so the notice may change without breaking this. Beta 0
    // adds nothing to the version.
    EXPECT_EQ(plain.substr(0, plain.find(u"\n\n")), u"ZEL version 3.17\nbuild 202");
    std::u16string beta = aboutText(u"Version", u"Build", 2);
    // Cut at the first line break, where the beta number must already have appeared. The labels
    // are used exactly as passed in, capital letters included.
    EXPECT_EQ(beta.substr(0, beta.find(u'\n')), u"ZEL Version 3.17 Beta 2");
    EXPECT_GT(beta.size(), beta.find(u"\n\n") + 2);   // the notice follows the blank line
}

} // namespace
} // namespace zel::server
