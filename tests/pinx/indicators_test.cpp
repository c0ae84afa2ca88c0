// The indicator pass on its own: back-translation lines and long units.
#include "indicators.h"
#include "native_host.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pinx::test {
namespace {

// Feeds hand-built units to InsertIndicators and compares the text and source positions it leaves.
// UnitOf frames the text with a leading space of source -1, a trailing space whose source is the
// text length, and a closing 0; WorkText reads the result back without that last entry.
LineBuffer UnitOf(std::u16string_view text)
{
    LineBuffer u;
    u.push(u' ', -1);
    for (size_t k = 0; k < text.size(); ++k)
        u.push(text[k], int32_t(k));
    u.push(u' ', int32_t(text.size()));
    u.push(0, -1);
    return u;
}

std::u16string WorkText(const LineBuffer& w)
{
    std::u16string s;
    for (size_t k = 0; k + 1 < w.size(); ++k)
        s += w[k].work;
    return s;
}

TEST(Indicators, BackTranslationOnlyUpperCasesAndReducesSpaces)
{
    LineBuffer work;
    IndicatorOptions o;
    o.backTranslation = true;
    o.capitals = true;
    o.keepLeadingSpaces = true;
    InsertIndicators(UnitOf(u"  ,ab   c1"), o, work);
    // The framing space and the two leading ones are kept, the three inner spaces shrink to one,
    // and no markers appear although capitals is set.
    EXPECT_EQ(WorkText(work), u"   ,AB C1 ");
}

TEST(Indicators, MarkersCarryThePositionOfTheirLetter)
{
    LineBuffer work;
    IndicatorOptions o;
    o.capitals = true;
    InsertIndicators(UnitOf(u"a Bc"), o, work);
    ASSERT_EQ(WorkText(work), u" A ~^BC ");
    // Entries 3, 4 and 5 are ~, ^ and B; all three point to index 2, where B stands in "a Bc".
    EXPECT_EQ(work[3].source, 2);
    EXPECT_EQ(work[4].source, 2);
    EXPECT_EQ(work[5].source, 2);
}

TEST(Indicators, LongUnitsWithoutSpacesStayLinear)
{
    // Capital runs, digits and letters without a single space, in the
    // passage modes whose tests look ahead.
    std::u16string text;
    for (int k = 0; k < 200000; ++k)
        text += u"aAAAA1A1"[k % 8];
    LineBuffer unit = UnitOf(text), work;
    IndicatorOptions o;
    o.capitals = true;
    for (int mode : {1, 2, 4}) {
        o.mode = mode;
        auto start = std::chrono::steady_clock::now();
        InsertIndicators(unit, o, work);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_LT(ms.count(), 1000) << "mode " << mode;
    }
}

} // namespace
} // namespace pinx::test
