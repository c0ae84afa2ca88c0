// The prompt table, line-break expansion, and prompt formatting. Prompts can
// be edited by users in the prompts file, so formatting must treat any text
// as data.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "prompt_table.h"

namespace {

using zel::server::expandLineBreaks;
using zel::server::formatPrompt;
using zel::server::Prompt;
using zel::server::PROMPT_TABLE;

// Turns each byte into one UTF-16 unit, which is right for ASCII text. The cast to unsigned char
// matters where char is signed: byte 0xE9 would otherwise become 0xFFE9. The pointer must not be
// null.
std::u16string widen(const char* s)
{
    std::u16string out;
    while (*s)
        out += char16_t(static_cast<unsigned char>(*s++));
    return out;
}

// The keys in the order the prompts file lists them; Prompt indexes
// the table in this order.
const char* const PROMPT_FILE_KEYS[] = {
    "IDC_DRIVERS_GROUP", "IDC_DRIVERS_NAME", "IDC_DRIVERS_UNITS", "IDC_ZELCONFIG", "IDC_VIEWREADME",
    "IDC_DETECT", "IDC_ABOUT", "IDOK", "IDD_INFOBOX", "VERSION", "BUILD", "QUIT_CONFIRM", "IDD_MESSAGE",
    "REDETECT", "RELOAD", "STAGE1", "NOTIFYCLIENT", "CLOSEDRIVER", "PLUGIN", "STAGE2", "CONFIG", "MENU1",
    "MENU2", "STARTDRIVER", "ZELINSTALLED", "QUIT_HEADER", "STRIP_DISPLAY", "STRIP_STATUS", "STRIP_KEY",
    "BUTTON_ROUTE", "BUTTON_AUXROUTE", "DRIVER_FAIL", "DRIVER_README_FAIL", "CONFIG_CONNECTINTRO",
    "CONFIG_CONNECT", "CONFIG_CONNECTFAIL", "CONFIG_CONNECTFAILINFO",
};

// Holds the table to the list above by position, so an entry that is added, moved or renamed must
// be changed in both.
TEST(PromptTable, HasThePromptFileKeysInOrderEachOnce)
{
    ASSERT_EQ(PROMPT_TABLE.size(), 37u);
    // Must stop the test when it fails, because the loop indexes both arrays with one counter.
    ASSERT_EQ(std::size(PROMPT_FILE_KEYS), PROMPT_TABLE.size());
    std::set<std::string> keys;
    for (size_t i = 0; i < PROMPT_TABLE.size(); ++i) {
        // Building a std::string from a null pointer is undefined, so this has to come before the
        // comparison.
        ASSERT_NE(PROMPT_TABLE[i].key, nullptr);
        EXPECT_EQ(std::string(PROMPT_TABLE[i].key), PROMPT_FILE_KEYS[i]) << "entry " << i;
        keys.insert(PROMPT_TABLE[i].key);
    }
    // A set keeps equal keys once, so a duplicate makes it smaller than the table.
    EXPECT_EQ(keys.size(), PROMPT_TABLE.size());
}

// A built-in text must be present, not empty and no longer than the limit. The size counts bytes,
// which equals UTF-16 units for ASCII text.
TEST(PromptTable, BuiltInTextsFitTheFileLimit)
{
    for (const auto& entry : PROMPT_TABLE) {
        ASSERT_NE(entry.builtIn, nullptr) << entry.key;
        EXPECT_FALSE(std::string(entry.builtIn).empty()) << entry.key;
        EXPECT_LE(std::string(entry.builtIn).size(), zel::server::PROMPT_MAX_UNITS) << entry.key;
    }
}

// The texts whose markers other code relies on: line breaks and arguments.
struct BuiltInCase {
    // Used as the index into the table, so these cases also catch an enum whose order has drifted
    // from the table's.
    Prompt prompt;
    const char* text;
};
// In these literals "\\n" is a backslash and the letter n, two characters, as a prompts file would
// hold them; expandLineBreaks turns them into a break later.
const BuiltInCase BUILT_IN_CASES[] = {
    {Prompt::QUIT_CONFIRM, "There are applications still using ZEL. \\nAre you sure you want to quit?"},
    {Prompt::REDETECT, "You must press 'Detect All Devices Now' before \\nthe driver configuration changes will take effect."},
    {Prompt::RELOAD, "Press Enter once, then change your synthesiser hardware. \\n Press Enter again when you are ready."},
    {Prompt::DRIVER_FAIL, "The %s driver has been disabled after repeated crashes."},
    {Prompt::DRIVER_README_FAIL, "Failed to open the driver readme file, %s: code %d"},
    {Prompt::CONFIG_CONNECT, "Connecting to %s, please wait ..."},
    {Prompt::IDOK_TEXT, "Close"},
    {Prompt::BUTTON_AUXROUTE, "Auxilary Routing button"},
};

TEST(PromptTable, TextsWithMarkersAreExact)
{
    // Compares the characters; a plain EXPECT_EQ on two char pointers would compare addresses.
    for (const auto& c : BUILT_IN_CASES)
        EXPECT_STREQ(PROMPT_TABLE[size_t(c.prompt)].builtIn, c.text) << PROMPT_TABLE[size_t(c.prompt)].key;
}

struct ExpandCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::u16string in;
    std::u16string out;
};
// The two characters of a marker become a blank and a carriage return, so the length stays the
// same. A backslash can't escape another: in the doubled case the first stays as text and the
// second forms the marker with the n.
const ExpandCase EXPAND_CASES[] = {
    {"empty", u"", u""},
    {"no_marker", u"plain text", u"plain text"},
    {"one", u"a\\nb", u"a \rb"},
    {"only_marker", u"\\n", u" \r"},
    {"two_adjacent", u"\\n\\n", u" \r \r"},
    {"at_end", u"end\\n", u"end \r"},
    {"doubled_backslash", u"\\\\n", u"\\ \r"},
    {"trailing_backslash", u"x\\", u"x\\"},
    {"upper_n_is_literal", u"\\N", u"\\N"},
    {"backslash_blank_n", u"\\ n", u"\\ n"},
    {"n_then_backslash", u"n\\", u"n\\"},
    {"real_newline_kept", u"a\nb", u"a\nb"},
};

// The framework finds this by the argument's type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.name; }

class ExpandTable : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTable, ReplacesEachBackslashN)
{
    EXPECT_EQ(expandLineBreaks(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpandTable, ::testing::ValuesIn(EXPAND_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The built-in text already has a blank before its marker, and the expansion adds one, hence two
// blanks before the carriage return.
TEST(ExpandLineBreaks, BuiltInQuitConfirmation)
{
    EXPECT_EQ(expandLineBreaks(widen(PROMPT_TABLE[size_t(Prompt::QUIT_CONFIRM)].builtIn)),
              u"There are applications still using ZEL.  \rAre you sure you want to quit?");
}

struct FormatCase {
    const char* name;
    std::u16string text;
    // Arguments arrive as finished text, numbers too, so %s and %d insert them in the same way.
    std::vector<std::u16string> args;
    std::u16string out;
};
// Only %s, %d and %% have a meaning; other text after a percent sign stays as it is, including
// widths such as "%5d". A marker without an argument left becomes nothing, and spare arguments are
// ignored. In "%%%s" the first two signs give "%" and the rest takes the argument "X", so the
// result is "%X".
const FormatCase FORMAT_CASES[] = {
    {"plain", u"plain", {}, u"plain"},
    {"one_string", u"The %s driver", {u"sample"}, u"The sample driver"},
    {"string_then_number", u"file %s: code %d", {u"readme.txt", u"2"}, u"file readme.txt: code 2"},
    {"percent_escape", u"100%%", {}, u"100%"},
    {"escape_does_not_take_an_arg", u"%%s %s", {u"X"}, u"%s X"},
    {"escape_then_marker", u"%%%s", {u"X"}, u"%X"},
    {"lone_percent", u"%", {}, u"%"},
    {"trailing_percent", u"a%", {u"X"}, u"a%"},
    {"marker_then_trailing_percent", u"%s%", {u"X"}, u"X%"},
    {"other_conversions_literal", u"%n %x %p %c %u %S %D", {u"X"}, u"%n %x %p %c %u %S %D"},
    {"width_and_length_literal", u"%5d %-s %ls %lld", {u"X"}, u"%5d %-s %ls %lld"},
    {"edited_prompt_more_markers_than_args", u"%n %x %s%s", {u"A"}, u"%n %x A"},
    {"marker_without_any_arg", u"[%s|%d]", {}, u"[|]"},
    {"extra_args_ignored", u"%d%d", {u"1", u"2", u"3"}, u"12"},
    {"arg_text_is_not_rescanned", u"<%s>", {u"%d %s %%"}, u"<%d %s %%>"},
    {"empty_arg", u"a%sb", {u""}, u"ab"},
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTable : public ::testing::TestWithParam<FormatCase> {};

// Each marker takes the next unused argument, and inserted text isn't searched again, so a "%d"
// inside an argument comes out unchanged.
TEST_P(FormatTable, SubstitutesInOrderAndKeepsTheRest)
{
    const FormatCase& c = GetParam();
    // initializer_list cannot be built at run time from a vector, so the
    // argument counts the cases use are spelled out.
    std::u16string got;
    switch (c.args.size()) {
    case 0: got = formatPrompt(c.text, {}); break;
    case 1: got = formatPrompt(c.text, {c.args[0]}); break;
    case 2: got = formatPrompt(c.text, {c.args[0], c.args[1]}); break;
    case 3: got = formatPrompt(c.text, {c.args[0], c.args[1], c.args[2]}); break;
    // Fails loudly, so that a new table row with four arguments isn't compared with an empty
    // result.
    default: FAIL() << "add a case for " << c.args.size() << " arguments";
    }
    EXPECT_EQ(got, c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatTable, ::testing::ValuesIn(FORMAT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Of the 400 markers the first takes the one argument and the other 399 become nothing, which
// leaves just "only".
TEST(FormatPrompt, ManyMarkersWithOneArgument)
{
    std::u16string text;
    for (int i = 0; i < 200; ++i)
        text += u"%s%d";
    EXPECT_EQ(formatPrompt(text, {u"only"}), u"only");
}

// Formats the real table text, so a lost or altered marker in that entry shows up here.
TEST(FormatPrompt, BuiltInDriverFailure)
{
    EXPECT_EQ(formatPrompt(widen(PROMPT_TABLE[size_t(Prompt::DRIVER_FAIL)].builtIn), {u"sample"}),
              u"The sample driver has been disabled after repeated crashes.");
}

} // namespace
