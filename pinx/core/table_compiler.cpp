/*
 * Turns the bytes of a table file into a rule table that can be searched. Decoding comes first and
 * yields 16-bit text; compiling then checks the header, sets the setting lines aside unrun, and
 * cuts each rule line into fields by its length character. The texts of all rules go into one
 * string, and the rules refer to it by offset. Only after the order of the rules has been checked
 * are the indexes built, since they store just the first rule of each run. Any error ends the
 * compilation at once with the line number.
 */
#include "rule_codes.h"
#include "result.h"
#include "rule_table.h"

#include <algorithm>

namespace pinx {
namespace {

constexpr std::u16string_view kHeader = u"[Tessel V2.";
constexpr char16_t CR = 0x0D, LF = 0x0A;

int hexValue(uint8_t b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    return -1;
}

// Returns BadTable so that a caller can report and leave in one statement. The error pointer may
// be null, and then only the result code tells of the failure.
Result fail(TableError* error, uint32_t line, const char* message)
{
    if (error)
        *error = {line, message};
    return Result::BadTable;
}

// Rules must be grouped by first character in ascending order, and within a
// group the rules sharing a second character must stand together; the
// lookup indexes rely on both.
bool checkOrder(const RuleTable& t, TableError* error)
{
    std::vector<char16_t> runs;  // second characters of the runs in the current group
    // Closes a group of rules with the same first character. A run that was interrupted and
    // resumed leaves its second character in the list twice: a, b, a sorts to a, a, b, and the
    // equal neighbours show it.
    auto groupDone = [&]() {
        std::sort(runs.begin(), runs.end());
        bool ok = std::adjacent_find(runs.begin(), runs.end()) == runs.end();
        runs.clear();
        return ok;
    };
    for (size_t k = 0; k < t.rules.size(); ++k) {
        const Rule& r = t.rules[k];
        char16_t c1 = t.matchChar(r, 0);
        // A one-character match gets the separator as its second character. No real match can
        // contain that value, because a match ends at the first separator.
        char16_t c2 = r.matchLength > 1 ? t.matchChar(r, 1) : kRuleSeparator;
        if (k > 0) {
            const Rule& p = t.rules[k - 1];
            char16_t p1 = t.matchChar(p, 0);
            char16_t p2 = p.matchLength > 1 ? t.matchChar(p, 1) : kRuleSeparator;
            if (c1 < p1) {
                fail(error, r.line, "rules out of order: first characters must ascend");
                return false;
            }
            if (c1 != p1) {
                if (!groupDone()) {
                    fail(error, p.line, "rules sharing a second character must stand together");
                    return false;
                }
            } else if (c2 == p2) {
                continue;
            }
        }
        runs.push_back(c2);
    }
    // The last group has no following rule to close it. With no rules at all the list is empty and
    // passes, so back() is not reached.
    if (!groupDone()) {
        fail(error, t.rules.back().line, "rules sharing a second character must stand together");
        return false;
    }
    return true;
}

void buildIndexes(RuleTable& t)
{
    // Comparing with the last entry is enough to keep firstChars distinct and ascending, because
    // checkOrder has already passed.
    for (const Rule& r : t.rules) {
        char16_t c1 = t.matchChar(r, 0);
        if (t.firstChars.empty() || t.firstChars.back() != c1)
            t.firstChars.push_back(c1);
    }
    const size_t n = t.firstChars.size();
    // Must follow the completed firstChars and come before the loop below, which looks characters
    // up through this array. Absent characters get n.
    for (unsigned c = 0; c < t.latin1First.size(); ++c)
        t.latin1First[c] = uint32_t(t.searchFirstChar(char16_t(c)));
    t.firstIndex.assign(n, -1);
    if (n <= kMaxPairIndexChars)
        t.pairIndex.assign(n * n, -1);
    for (size_t k = 0; k < t.rules.size(); ++k) {
        const Rule& r = t.rules[k];
        size_t i = t.findFirstChar(t.matchChar(r, 0));
        char16_t c2 = r.matchLength > 1 ? t.matchChar(r, 1) : kRuleSeparator;
        // A second character that starts no rule has no column in the pair index, so its rule goes
        // to firstIndex. With first characters a, b and c, "ab" lands in pair slot 0 * 3 + 1 = 1,
        // while "a" and "ax" share firstIndex[0], which keeps the earlier one.
        size_t j = c2 == kRuleSeparator ? n : t.findFirstChar(c2);
        if (!t.hasPairIndex() || j == n) {
            if (t.firstIndex[i] < 0)
                t.firstIndex[i] = int32_t(k);
        } else if (t.pairIndex[i * n + j] < 0) {
            t.pairIndex[i * n + j] = int32_t(k);
        }
    }
}

} // namespace

bool DecodeTableText(const uint8_t* bytes, size_t length, std::u16string& out)
{
    out.clear();
    out.reserve(length);
    for (size_t k = 0; k < length && bytes[k] != 0; ++k) {
        uint8_t b = bytes[k];
        if (b == '\\') {
            // An escape needs five bytes, the backslash and four digits. Testing this first keeps
            // the digit loop inside the input.
            if (length - k < 5)
                return false;
            unsigned code = 0;
            for (size_t d = 1; d <= 4; ++d) {
                int v = hexValue(bytes[k + d]);
                if (v < 0)
                    return false;
                code = code * 16 + unsigned(v);
            }
            // The code is stored as it is, so \FFF0 has the same effect as "|", and \0000 gives a
            // zero character without ending the text.
            out.push_back(char16_t(code));
            k += 4;
        } else if (b == '|') {
            out.push_back(kRuleSeparator);
        } else {
            out.push_back(char16_t(b));
        }
    }
    return true;
}

Result CompileTable(std::u16string_view text, bool builtin, RuleTable& t, TableError* error)
{
    // Path, id, handle, flags and classes keep their values. After a failure the table may hold
    // some rules but no usable indexes, so it must not be used for matching.
    t.settings.clear();
    t.text.clear();
    t.rules.clear();
    t.firstChars.clear();
    t.latin1First.fill(0);  // absent while firstChars is empty
    t.firstIndex.clear();
    t.pairIndex.clear();

    // Only this beginning is compared; the rest of the header line is skipped unread.
    if (text.substr(0, kHeader.size()) != kHeader)
        return fail(error, 1, "the text does not begin with the header");
    size_t pos = text.find(LF);
    if (pos == std::u16string_view::npos)
        return fail(error, 1, "the header line has no line end");
    ++pos;
    uint32_t line = 2;

    // Setting lines count only directly after the header. A later line starting with "$" is read
    // as a rule and fails on its length.
    while (pos < text.size() && text[pos] == u'$') {
        size_t end = text.find(LF, pos);
        if (end == std::u16string_view::npos)
            return fail(error, line, "setting line without a line end");
        t.settings.append(text.substr(pos, end + 1 - pos));
        pos = end + 1;
        ++line;
    }

    t.text.reserve(text.size() - pos);
    for (; pos < text.size(); ++line) {
        // The length is one character minus '0' and counts itself but not the CR LF. It can exceed
        // 9: ':' stands for 10.
        int length = int(text[pos]) - '0';
        // Length, a match of at least one character, the separator and the
        // five one-character fields after it.
        if (length < 8)
            return fail(error, line, "length field below 8");
        if (pos + size_t(length) + 1 >= text.size() || text[pos + length] != CR ||
            text[pos + length + 1] != LF)
            return fail(error, line, "the line does not end with CR LF where its length says");
        std::u16string_view body = text.substr(pos + 1, size_t(length) - 1);
        size_t sep = body.find(kRuleSeparator);
        if (sep == 0)
            return fail(error, line, "empty match");
        if (sep == std::u16string_view::npos || sep + 6 > body.size())
            return fail(error, line, "fields run past the end of the line");
        int consumed = int(body[sep + 5]) - '0';
        if (consumed < 0)
            return fail(error, line, "negative consumed count");
        char16_t code = body[sep + 4];
        if (IsSettingCode(code) && !builtin)
            return fail(error, line, "a setting code in a rule of a translation table");

        // For ":ab|xy112c" the body has 9 characters and sep is 2: before is x, after is y,
        // condition and code are both 1, consumed is 2, and the output length is 9 - 2 - 6 = 1.
        Rule r{};
        r.match = uint32_t(t.text.size());
        r.matchLength = uint16_t(sep);
        t.text.append(body.substr(0, sep));
        r.before = body[sep + 1];
        r.after = body[sep + 2];
        r.condition = body[sep + 3];
        r.code = code;
        r.consumed = int16_t(consumed);
        r.output = uint32_t(t.text.size());
        r.outputLength = uint16_t(body.size() - sep - 6);
        t.text.append(body.substr(sep + 6));
        r.line = line;
        t.rules.push_back(r);
        pos += size_t(length) + 2;
    }

    if (!checkOrder(t, error))
        return Result::BadTable;
    buildIndexes(t);
    return Result::Done;
}

size_t RuleTable::searchFirstChar(char16_t c) const
{
    auto it = std::lower_bound(firstChars.begin(), firstChars.end(), c);
    return it != firstChars.end() && *it == c ? size_t(it - firstChars.begin()) : firstChars.size();
}

// Reading c[0] needs every stored class to be non-empty. The pointer is good only until classes
// changes.
const std::u16string* RuleTable::findClass(char16_t letter) const
{
    for (const std::u16string& c : classes)
        if (c[0] == letter)
            return &c;
    return nullptr;
}

} // namespace pinx
