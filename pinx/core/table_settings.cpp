/*
 * Applies the setting lines that the compiler put aside. Each line is made to look like a work
 * line and matched against the settings table, whose rule supplies the setting code; the
 * characters after the consumed part become the argument. Values go either to the shared settings
 * or to the table itself. A line that matches no rule is passed over.
 */
#include "table_settings.h"

#include "char_class.h"
#include "line_buffer.h"
#include "matcher.h"
#include "rule_codes.h"

#include <optional>

namespace pinx {
namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view trim(std::u16string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The argument as one unsigned number and nothing else.
std::optional<unsigned> onlyNumber(std::u16string_view arg)
{
    arg = trim(arg);
    // Nine digits at most keep the value within 32 bits.
    if (arg.empty() || arg.size() > 9)
        return std::nullopt;
    unsigned v = 0;
    for (char16_t c : arg) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c - u'0');
    }
    return v;
}

std::u16string limited(std::u16string_view s, size_t max)
{
    return std::u16string(s.substr(0, max));
}

void applySetting(char16_t code, std::u16string_view arg, RuleTable& table, Settings& settings)
{
    switch (code) {
    case SET_INDICATOR_MODE: {
        auto v = onlyNumber(arg);
        // A missing, malformed or too large number gives mode 1, so "5" and "X" act alike.
        settings.indicatorMode = v && *v <= 4 ? int(*v) : 1;
        break;
    }
    case SET_SKIP_BEFORE: {
        auto s = trim(arg);
        settings.skipBefore = s.empty() ? kDefaultSkipBefore : limited(s, kMaxSkipChars);
        break;
    }
    case SET_SKIP_AFTER: {
        auto s = trim(arg);
        settings.skipAfter = s.empty() ? kDefaultSkipAfter : limited(s, kMaxSkipChars);
        break;
    }
    case SET_DIRECTION: {
        // Any argument other than 0 or 1 leaves the direction as it was.
        auto v = onlyNumber(arg);
        if (v && *v == 1)
            table.flags |= kTableBackTranslation;
        else if (v && *v == 0)
            table.flags &= ~kTableBackTranslation;
        break;
    }
    case SET_ID:
        table.id = limited(trim(arg), kMaxTableId);
        break;
    case SET_CLASS: {
        auto s = arg;
        while (!s.empty() && s.front() == u' ')
            s.remove_prefix(1);
        while (!s.empty() && s.back() == u' ')
            s.remove_suffix(1);
        // The first definition of a class letter wins; a later one is ignored. Empty arguments are
        // kept out because findClass reads the first character.
        if (!s.empty() && !table.findClass(s.front()))
            table.classes.emplace_back(s);
        break;
    }
    default:
        // Formatting commands in a setting line change nothing.
        break;
    }
}

} // namespace

void RunSettingLines(RuleTable& table, const RuleTable& settingsTable, Settings& settings)
{
    // Starting from the defaults keeps values of an earlier table from carrying over.
    settings = Settings{};
    LineBuffer line;
    const MatchContext ctx{MODE_1, false, &settings, nullptr};
    std::u16string_view rest = table.settings;
    while (!rest.empty()) {
        size_t end = rest.find(u'\n');
        std::u16string_view text = rest.substr(0, end);
        rest.remove_prefix(end == std::u16string_view::npos ? rest.size() : end + 1);

        // The blanks on both sides give context tests something to look at, and the text itself
        // starts at position 1. Dropping codes below 0x20 removes the CR.
        line.clear();
        line.push(u' ', -1);
        for (char16_t c : text)
            if (c >= 0x20)
                line.push(CharUpper(c), -1);
        if (line.back().work != u' ')
            line.push(u' ', -1);
        line.push(0, -1);

        MatchResult m = MatchTable(settingsTable, line, 1, ctx);
        if (!m)
            continue;
        const Rule& r = settingsTable.rules[m.rule];
        std::u16string arg;
        // The loop leaves out the closing zero. For "$AN 2" with 3 characters consumed it takes
        // positions 4 to 6, which is " 2 ", and trimming leaves 2.
        for (size_t k = 1 + size_t(r.consumed); k + 1 < line.size(); ++k)
            arg.push_back(line[k].work);
        applySetting(r.code, arg, table, settings);
    }
}

} // namespace pinx
