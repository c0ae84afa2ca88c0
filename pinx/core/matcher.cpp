#include "matcher.h"

#include "char_class.h"

namespace pinx {
namespace {

// Rows: conditions "1".."7"; bit m-1 set when the condition holds in mode m.
constexpr uint8_t kModeMatrix[7] = {
    0b0111111,  // 1: modes 1-6
    0b0101011,  // 2: modes 1, 2, 4, 6
    0b0111001,  // 3: modes 1, 4, 5, 6
    0b0000100,  // 4: mode 3
    0b0101111,  // 5: modes 1-4, 6
    0b0010000,  // 6: mode 5
    0b1000000,  // 7: mode 7
};

bool contains(const std::u16string& set, char16_t c)
{
    return set.find(c) != std::u16string::npos;
}

bool edgeBefore(const LineBuffer& line, size_t k, const MatchContext& ctx)
{
    if (ctx.edges)
        return ctx.edges->before[k];
    const std::u16string& skip = ctx.settings->skipBefore;
    for (;; --k) {
        char16_t c = line[k].work;
        if (!contains(skip, c))
            return IsSpace(c);
        if (k == 0)
            return true;
    }
}

bool edgeAfter(const LineBuffer& line, size_t k, const MatchContext& ctx)
{
    if (ctx.edges)
        return ctx.edges->after[k];
    const std::u16string& skip = ctx.settings->skipAfter;
    for (; k < line.size(); ++k) {
        char16_t c = line[k].work;
        if (c == 0 || !contains(skip, c))
            return c == 0 || IsSpace(c);
    }
    return true;
}

// `k` is the line position of the character tested; `before` tells which
// side of the match it stands on.
bool classHolds(const RuleTable& table, char16_t cls, const LineBuffer& line, size_t k, bool before,
                char16_t c, const MatchContext& ctx)
{
    if (const std::u16string* members = table.findClass(cls))
        return members->find(c, 1) != std::u16string::npos;
    switch (cls) {
    case u'_':
        return true;
    case u'S':
        return IsSpace(c);
    case u'L':
        if (ctx.backTranslation)
            return !(before ? edgeBefore(line, k, ctx) : edgeAfter(line, k, ctx));
        return IsLetter(c);
    case u'P':
        if (ctx.backTranslation)
            return before ? edgeBefore(line, k, ctx) : edgeAfter(line, k, ctx);
        return CharFlags(c) & (CC_PUNCT | CC_SPACE);
    case u'N':
        return !ctx.backTranslation && IsDigit(c);
    default:
        return false;
    }
}

bool tryRule(const RuleTable& table, const Rule& r, const LineBuffer& line, size_t pos,
             const MatchContext& ctx, size_t& end)
{
    // The first character is known to match; compare the rest, never past
    // the line's last entry.
    size_t n = r.matchLength;
    if (pos + n > line.size())
        return false;
    const char16_t* m = table.text.data() + r.match;
    for (size_t k = 1; k < n; ++k)
        if (line[pos + k].work != m[k])
            return false;
    size_t after = pos + n;
    if (!ConditionHolds(r.condition, ctx.mode))
        return false;
    char16_t cb = pos > 0 ? line[pos - 1].work : u' ';
    if (r.before != u'_' && !classHolds(table, r.before, line, pos > 0 ? pos - 1 : 0, true, cb, ctx))
        return false;
    char16_t ca = after < line.size() ? line[after].work : 0;
    if (r.after != u'_' && !classHolds(table, r.after, line, after < line.size() ? after : line.size() - 1,
                                       false, ca, ctx))
        return false;
    end = after;
    return true;
}

} // namespace

bool ConditionHolds(char16_t condition, char16_t mode)
{
    if (condition >= u'1' && condition <= u'7') {
        if (mode < u'1' || mode > u'7')
            return false;
        return kModeMatrix[condition - u'1'] & (1u << (mode - u'1'));
    }
    return condition > u'7' && condition == mode;
}

void WordEdges::build(const LineBuffer& line, const Settings& settings)
{
    const size_t n = line.size();
    before.assign(n, 0);
    after.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
        char16_t c = line[k].work;
        bool skip = contains(settings.skipBefore, c);
        before[k] = skip ? (k == 0 ? 1 : before[k - 1]) : IsSpace(c);
    }
    for (size_t k = n; k-- > 0;) {
        char16_t c = line[k].work;
        bool skip = c != 0 && contains(settings.skipAfter, c);
        after[k] = skip ? (k + 1 < n ? after[k + 1] : 1) : (c == 0 || IsSpace(c));
    }
}

MatchResult MatchRulesOf(const RuleTable& table, size_t i, const LineBuffer& line, size_t pos,
                         const MatchContext& ctx)
{
    MatchResult result;
    const char16_t c1 = line[pos].work;
    if (c1 == kRuleSeparator)
        return result;
    const size_t count = table.firstChars.size();
    const char16_t c2 = pos + 1 < line.size() ? line[pos + 1].work : 0;
    const auto& rules = table.rules;
    const int32_t nrules = int32_t(rules.size());

    if (table.hasPairIndex()) {
        size_t j = table.findFirstChar(c2);
        if (j < count) {
            for (int32_t k = table.pairIndex[i * count + j]; k >= 0 && k < nrules; ++k) {
                const Rule& r = rules[k];
                if (table.matchChar(r, 0) != c1 || r.matchLength < 2 || table.matchChar(r, 1) != c2)
                    break;
                if (tryRule(table, r, line, pos, ctx, result.end)) {
                    result.rule = k;
                    return result;
                }
            }
        }
    }
    for (int32_t k = table.firstIndex[i]; k >= 0 && k < nrules; ++k) {
        const Rule& r = rules[k];
        if (table.matchChar(r, 0) != c1)
            break;
        if (tryRule(table, r, line, pos, ctx, result.end)) {
            result.rule = k;
            return result;
        }
    }
    return result;
}

} // namespace pinx
