// Command-line options: each option is a two-character substring found
// anywhere, in lower or upper case; nothing else about the text matters.
#include <gtest/gtest.h>

#include <string>

#include "options.h"

namespace {

using zel::server::Options;
using zel::server::parseOptions;

// The set options as their letters, in a fixed order, so a case reads as
// one short string and a failure shows every flag at once.
std::string letters(const Options& o)
{
    std::string s;
    if (o.quit) s += 'q';
    if (o.configure) s += 'c';
    if (o.silent) s += 's';
    if (o.portable) s += 'p';
    if (o.noDrivers) s += 'n';
    if (o.fast) s += 'f';
    if (o.noHosts) s += 'x';
    if (o.logon) s += 'l';
    return s;
}

struct OptionCase {
    const char* name;
    std::u16string commandLine;
    const char* expected;
};

const OptionCase OPTION_CASES[] = {
    {"empty", u"", ""},
    {"each_lower", u"/q /c /s /p /n /f /x /l", "qcspnfxl"},
    {"each_upper", u"/Q /C /S /P /N /F /X /L", "qcspnfxl"},
    {"run_together", u"/q/c/s/p/n/f/x/l", "qcspnfxl"},
    {"single_upper", u"/S", "s"},
    {"mixed_case_pair", u"/q /C", "qc"},
    {"inside_a_word", u"abc/nfoo", "n"},
    {"inside_a_path", u"\"C:/Program Files/Zel/Zel.exe\"", "p"},
    {"only_first_letter_counts", u"/qcs", "q"},
    {"doubled_slash", u"//x", "x"},
    {"repeated", u"/l /l /L", "l"},
    {"letters_without_slash", u"q c s p n f x l", ""},
    {"dash_prefix", u"-q -c -s", ""},
    {"backslash_prefix", u"\\q \\c", ""},
    {"slash_then_blank", u"/ q", ""},
    {"slash_at_end", u"q/", ""},
    {"lone_slash", u"/", ""},
    {"unknown_letters", u"/a /z /Z /?", ""},
    {"fullwidth_letter", u"/\uFF51 /\uFF31", ""},
    {"letter_with_accent", u"/\u00E7 /\u00C7", ""},
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class OptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, FindsExactlyTheGivenOptions)
{
    const OptionCase& c = GetParam();
    EXPECT_EQ(letters(parseOptions(c.commandLine)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionTable, ::testing::ValuesIn(OPTION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Options, SearchesTheWholeOfALongLine)
{
    std::u16string line(100000, u'/');
    line += u"X";
    EXPECT_EQ(letters(parseOptions(line)), "x");
}

} // namespace
