// The rule-table format: a table of valid and invalid texts, the built-in
// tables and the lookup indexes.
#include "builtin_tables.h"
#include "rule_table.h"
#include "test_support.h"

#include <unistd.h>

namespace pinx::test {
namespace {

// Feeds table texts to the compiler and checks whether they are taken. The cases run as one
// parameterised suite: the bytes go through LibraryTest::loadBytes into a temporary file, the
// library loads it, and the result and the store's current table are compared with what the case
// expects. The tests after it use the same fixture for error lines, escapes, missing files and the
// lookup indexes. The built-in tables skip file and library and go straight to CompileTable.
struct FormatCase {
    const char* name;
    // A std::string rather than a C string, because one case carries a NUL byte in the middle of
    // its text.
    std::string bytes;
    Result expected;
};

// Comes out as "9A|__131X" with CR LF: eight characters of body plus one for the length field
// itself.
const std::string kRuleA = RuleLine("A", "__131", "X");

// The length field is one character, its code minus that of '0'. It counts itself but not CR LF,
// and an escape counts as one character: "\00e9|__131X" is 8 characters, so the field is '9'. In
// the last case the field is \007C, 124 - 48 = 76, which is 1 for itself, 69 letters and 6 for
// "|__131". Change a case's text and its length has to follow, or the case fails for another
// reason than its name says.
const FormatCase kFormatCases[] = {
    {"header only", kHeader, Result::Done},
    {"other minor version and free text", "[Tessel V2.99] anything\r\n" + kRuleA, Result::Done},
    {"header in other case", "[tessel V2.01]\r\n" + kRuleA, Result::BadTable},
    {"header without line end", "[Tessel V2.01]", Result::BadTable},
    {"no header", kRuleA, Result::BadTable},
    {"setting lines only", kHeader + "$ID X\r\n$AN 2\r\n", Result::Done},
    {"setting line without line end", kHeader + "$AN 2", Result::BadTable},
    {"four-digit escapes", kHeader + "9\\00e9|__131X\r\n", Result::Done},
    {"escape of three digits and a space", kHeader + "9\\00E |__131X\r\n", Result::BadTable},
    {"escape cut off by the end", kHeader + "\\00E", Result::BadTable},
    {"length 8, the shortest rule", kHeader + "8A|__131\r\n", Result::Done},
    {"length 7: the consumed field runs past the line", kHeader + "7A|__13\r\n", Result::BadTable},
    {"length 6", kHeader + "6A|__1\r\n", Result::BadTable},
    {"length field too long", kHeader + "9A|__131\r\n", Result::BadTable},
    {"length field too short", kHeader + "8A|__131X\r\n", Result::BadTable},
    {"CR without LF", kHeader + "8A|__131\r", Result::BadTable},
    {"LF only", kHeader + "8A|__131\n", Result::BadTable},
    {"text after the last line", kHeader + kRuleA + "x", Result::BadTable},
    {"no separator", kHeader + "9ABCDEFGH\r\n", Result::BadTable},
    {"empty match", kHeader + "9|__131XY\r\n", Result::BadTable},
    {"separator too late for the fields", kHeader + "9ABC|__13\r\n", Result::BadTable},
    {"negative consumed count", kHeader + "8A|__13/\r\n", Result::BadTable},
    {"zero consumed count", kHeader + "8A|__130\r\n", Result::Done},
    {"consumed count beyond the match", kHeader + "8A|__139\r\n", Result::Done},
    {"literal mode and command codes", kHeader + "8A|__1C1\r\n" + "8B|__1\\FF201\r\n", Result::Done},
    {"setting code in a translation table", kHeader + "8A|__1\\FFC01\r\n", Result::BadTable},
    {"first characters descending", kHeader + RuleLine("B", "__131", "") + kRuleA, Result::BadTable},
    {"second characters split apart",
     kHeader + RuleLine("AB", "__131", "") + RuleLine("AC", "__131", "") + RuleLine("AB", "__131", ""),
     Result::BadTable},
    {"one-character rule after longer ones", kHeader + RuleLine("AB", "__132", "") + kRuleA, Result::Done},
    {"a NUL byte ends the text", kHeader + kRuleA + std::string(1, '\0') + "garbage", Result::Done},
    {"length field written as an escape",
     kHeader + "\\007C" + std::string(69, 'A') + "|__131\r\n",
     Result::Done},
};

// Being a LibraryTest as well gives each case a freshly initialised library, so a table loaded by
// one case cannot make the next one look loaded.
class TableFormat : public LibraryTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(TableFormat, LoadResult)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(loadBytes(c.bytes), c.expected) << c.name;
    // A failed load leaves no current table; a good one is current.
    EXPECT_EQ(lib.store().current != nullptr, c.expected == Result::Done) << c.name;
}

// The generated test names carry just an index, which is why the checks above print the case's
// name.
INSTANTIATE_TEST_SUITE_P(Cases, TableFormat, ::testing::ValuesIn(kFormatCases));

TEST_F(LibraryTest, ErrorsNameTheLineOfTheTableText)
{
    // Lines count from 1 with the header included: header 1, setting 2, rule A 3, and the rule
    // whose length is too small 4.
    EXPECT_EQ(loadBytes(kHeader + "$AN 1\r\n" + kRuleA + "7A|__13\r\n"), Result::BadTable);
    EXPECT_EQ(lib.lastTableError().line, 4u);
}

TEST_F(LibraryTest, LowerAndUpperCaseEscapesGiveTheSameCode)
{
    // The escape has to give the code U+00B1 itself; were its lower-case digit misread, the rule
    // would not match the sign translated below.
    ASSERT_EQ(loadBytes(kHeader + "9\\00b1|__131X\r\n"), Result::Done);
    EXPECT_EQ(translate(Utf8(u"\u00B1")), "X");
}

TEST_F(LibraryTest, MissingFileIsResult4)
{
    // Table means that no text could be had at all, unlike BadTable, which the cases above get for
    // text that was read and rejected.
    EXPECT_EQ(lib.loadTable(u"/nonexistent/table.tbl", nullptr), Result::Table);
    EXPECT_EQ(loadBytes(""), Result::Table);  // an empty file cannot be mapped
}

TEST(BuiltinTables, CommandAndSettingTablesCompileWithTheirLengths)
{
    RuleTable cmd, tbl;
    ASSERT_EQ(CompileTable(BuiltinCommandTableText(), true, cmd, nullptr), Result::Done);
    ASSERT_EQ(CompileTable(BuiltinSettingsTableText(), true, tbl, nullptr), Result::Done);
    // The counts pin the tables' contents, so adding or removing a built-in rule means changing
    // them here too.
    EXPECT_EQ(cmd.rules.size(), 58u);
    EXPECT_EQ(tbl.rules.size(), 7u);
    EXPECT_EQ(cmd.firstChars, u"$");
    // Line lengths as listed for the built-in table: "$#" 9, "$**" 13,
    // "$CAP NORMAL" 21, "$PG" before a digit 14, "$TX" 12.
    std::u16string text = BuiltinCommandTableText();
    // The pairs are line index and expected length. Index 0 is the header, so index 1 is the first
    // rule.
    for (auto [line, length] : {std::pair{1, 9}, {2, 13}, {9, 21}, {40, 14}, {54, 12}}) {
        size_t pos = 0;
        // Steps over as many line ends as the index says, which leaves pos on the rule's length
        // field.
        for (int k = 0; k < line; ++k)
            pos = text.find(u'\n', pos) + 1;
        // Lengths above 9 run on through the character codes: 21 is stored as 'E', since 69 - 48 =
        // 21.
        EXPECT_EQ(int(text[pos] - u'0'), length) << "rule " << line;
    }
}

TEST_F(LibraryTest, TableWithManyFirstCharactersHasNoPairIndex)
{
    // 129 distinct first characters (symbols without case): lookups then
    // go through the first index alone.
    std::string bytes = kHeader + ":\\2200\\2201|__132Y\r\n";
    // Covers U+2200 to U+2280. The two-character rule above starts with U+2200 too, so 130 rules
    // give 129 first characters.
    for (int c = 0x2200; c < 0x2200 + 129; ++c) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\%04X", c);
        // The length is written by hand because RuleLine counts bytes: it would take the escape
        // for five characters, where the format counts one.
        bytes += "9" + std::string(esc) + "|__131Z\r\n";
    }
    // Has to stop the test on failure, as the next lines dereference the current table.
    ASSERT_EQ(loadBytes(bytes), Result::Done);
    EXPECT_FALSE(lib.store().current->hasPairIndex());
    EXPECT_EQ(lib.store().current->firstChars.size(), 129u);
    // The first two characters match the longer rule and give Y. U+2280, the last one in the
    // index, gives Z, and so does U+2200 when U+2201 does not follow.
    EXPECT_EQ(translate(Utf8(u"\u2200\u2201\u2280\u2200")), "YZZ");
}

} // namespace
} // namespace pinx::test
