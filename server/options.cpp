/*
 * Turns the raw command line into Options by looking for a slash and a letter for each row of one
 * table, so a further switch needs a field and a row.
 */
#include "options.h"

namespace zel::server {
namespace {

struct OptionEntry {
    char16_t letter;
    bool Options::*flag;
};

constexpr OptionEntry OPTION_TABLE[] = {
    {u'q', &Options::quit},      {u'c', &Options::configure}, {u's', &Options::silent},
    {u'p', &Options::portable},  {u'n', &Options::noDrivers}, {u'f', &Options::fast},
    {u'x', &Options::noHosts},   {u'l', &Options::logon},
};

bool contains(std::u16string_view text, char16_t a, char16_t b)
{
    const char16_t needle[2] = {a, b};
    return text.find(std::u16string_view(needle, 2)) != std::u16string_view::npos;
}

} // namespace

Options parseOptions(std::u16string_view commandLine)
{
    Options options;
    for (const OptionEntry& entry : OPTION_TABLE) {
        char16_t upper = char16_t(entry.letter - u'a' + u'A');
        // No words are split off first, so "/quit" sets quit and a path such as "C:/portable" sets
        // portable.
        options.*entry.flag = contains(commandLine, u'/', entry.letter) || contains(commandLine, u'/', upper);
    }
    return options;
}

} // namespace zel::server
