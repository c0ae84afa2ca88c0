// Finds the rule of a table that applies at a position of a line: the
// first candidate, in index order, whose match text, context classes and
// mode condition hold. Reads the table and the line only.
#pragma once
#include "line_buffer.h"
#include "rule_table.h"
#include "settings.h"

#include <cstdint>
#include <vector>

namespace pinx {

// Back-translation word edges of each work-line character, precomputed so
// that context tests stay constant-time on long runs of skip characters.
struct WordEdges {
    std::vector<uint8_t> before;  // skipping $KB characters backwards from k reaches a space
    std::vector<uint8_t> after;   // skipping $KE characters forwards from k reaches a space
    void build(const LineBuffer& line, const Settings& settings);
};

struct MatchContext {
    char16_t mode;
    bool backTranslation;
    const Settings* settings;
    const WordEdges* edges;  // for the work line in back-translation; null: scan
};

struct MatchResult {
    int32_t rule = -1;   // index into the table's rules, -1 when none applies
    size_t end = 0;      // line position after the match text
    explicit operator bool() const { return rule >= 0; }
};

// The rules of first-character slot `first` (see RuleTable::findFirstChar).
MatchResult MatchRulesOf(const RuleTable& table, size_t first, const LineBuffer& line, size_t pos,
                         const MatchContext& ctx);

// Most positions find no rule in most tables (commands, exceptions): that
// answer stays inline.
inline MatchResult MatchTable(const RuleTable& table, const LineBuffer& line, size_t pos, const MatchContext& ctx)
{
    if (pos >= line.size())
        return {};
    const size_t first = table.findFirstChar(line[pos].work);
    if (first == table.firstChars.size())
        return {};
    return MatchRulesOf(table, first, line, pos, ctx);
}

// The mode matrix: does a rule's condition hold in the current mode?
bool ConditionHolds(char16_t condition, char16_t mode);

} // namespace pinx
