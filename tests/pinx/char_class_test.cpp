/*
 * Checks the class flags and case mappings of single characters, first on the Latin-1 page and
 * then at samples from other pages, including ranges where a default applies.
 */
#include "char_class.h"

#include <gtest/gtest.h>

namespace pinx {
namespace {

TEST(CharClass, LatinOnePage)
{
    // A case mapping may leave the page: the upper case of 0xB5 is 0x039C and that of 0xFF is
    // 0x0178. Characters without a counterpart map to themselves, as do digits, punctuation and
    // controls.
    struct { char16_t c; uint16_t flags; char16_t upper, lower; } cases[] = {
        {u'a', CC_LETTER | CC_LOWER, u'A', u'a'},
        {u'Z', CC_LETTER | CC_UPPER, u'Z', u'z'},
        {u'5', CC_DIGIT, u'5', u'5'},
        {0xB2, CC_DIGIT, 0xB2, 0xB2},
        {u'!', CC_PUNCT, u'!', u'!'},
        {0xD7, CC_PUNCT, 0xD7, 0xD7},
        {u'\t', CC_SPACE, u'\t', u'\t'},
        {0xA0, CC_SPACE, 0xA0, 0xA0},
        {0x01, 0, 0x01, 0x01},
        {0xDF, CC_LETTER | CC_LOWER, 0xDF, 0xDF},   // sharp s has no upper case here
        {0xB5, CC_LETTER | CC_LOWER, 0x039C, 0xB5},
        {0xFF, CC_LETTER | CC_LOWER, 0x0178, 0xFF},
        {0xC9, CC_LETTER | CC_UPPER, 0xC9, 0xE9},
    };
    for (auto c : cases) {
        // The flags are compared whole, so an extra flag fails as well as a missing one. The cast
        // makes a failure print the character as a number.
        EXPECT_EQ(CharFlags(c.c), c.flags) << int(c.c);
        EXPECT_EQ(CharUpper(c.c), c.upper) << int(c.c);
        EXPECT_EQ(CharLower(c.c), c.lower) << int(c.c);
    }
}

TEST(CharClass, OtherPagesAndDefaults)
{
    EXPECT_EQ(CharUpper(0x03B1), 0x0391);  // Greek alpha
    EXPECT_EQ(CharLower(0x0416), 0x0436);  // Cyrillic zhe
    EXPECT_EQ(CharUpper(0x0101), 0x0100);
    EXPECT_TRUE(IsDigit(0x0663));          // Arabic-Indic three
    EXPECT_EQ(CharFlags(0x2805), CC_PUNCT);  // braille patterns
    EXPECT_EQ(CharFlags(0x1500), CC_LETTER); // directory default
    EXPECT_EQ(CharFlags(0xAC00), 0);
}

} // namespace
} // namespace pinx
