// A compiled rule table: the rule lines of one table file in one immutable
// block with lookup indexes by first and first-two match characters. The
// compiler (table text to RuleTable) lives in table_compiler.cpp; the matcher
// only reads the block.
#pragma once
#include "result.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pinx {

constexpr char16_t kRuleSeparator = 0xFFF0;
constexpr uint32_t kTableBackTranslation = 0x02;
constexpr size_t kMaxTablePath = 259;
constexpr size_t kMaxTableId = 11;
// The pair index is built only for tables with at most this many distinct
// first characters (it has count * count entries).
constexpr size_t kMaxPairIndexChars = 128;

struct Rule {
    uint32_t match;         // offset of the match text in RuleTable::text
    uint16_t matchLength;
    char16_t before;        // context classes of the characters around the match
    char16_t after;
    char16_t condition;     // mode condition
    char16_t code;          // the mode or command the rule sets
    int16_t consumed;       // input characters consumed from the start of the match
    uint32_t output;        // offset of the output text in RuleTable::text
    uint16_t outputLength;
    uint32_t line;          // line number in the table text, for messages
};

class RuleTable {
public:
    std::u16string settings;     // the setting lines, LF-terminated
    std::u16string text;         // match and output texts of all rules
    std::vector<Rule> rules;     // in file order
    std::u16string firstChars;   // distinct first match characters, ascending
    std::array<uint32_t, 256> latin1First{};  // findFirstChar's answers below 256
    std::vector<int32_t> firstIndex;  // per first char: first rule not in the pair index, or -1
    std::vector<int32_t> pairIndex;   // [i * count + j]: first rule starting with chars i, j, or -1
    std::vector<std::u16string> classes;  // $CL classes: letter, then members
    std::u16string path;
    std::u16string id;
    int32_t handle = 0;
    uint32_t flags = 0;

    bool backTranslation() const { return flags & kTableBackTranslation; }
    bool hasPairIndex() const { return !pairIndex.empty(); }
    // Index of c in firstChars, or firstChars.size() when absent.
    size_t findFirstChar(char16_t c) const { return c < 256 ? latin1First[c] : searchFirstChar(c); }
    size_t searchFirstChar(char16_t c) const;
    char16_t matchChar(const Rule& r, size_t k) const { return text[r.match + k]; }
    std::u16string_view matchText(const Rule& r) const { return {text.data() + r.match, r.matchLength}; }
    std::u16string_view outputText(const Rule& r) const { return {text.data() + r.output, r.outputLength}; }
    // The members of class `letter` defined by $CL, or null.
    const std::u16string* findClass(char16_t letter) const;
};

// Where a table text was found wanting.
struct TableError {
    uint32_t line = 0;
    const char* message = "";
};

// Turns table-file bytes into 16-bit text: "\XXXX" (exactly four hex digits)
// is one code, "|" the rule separator, any other byte its own value; a NUL
// byte or the end ends the text. False on a short escape.
bool DecodeTableText(const uint8_t* bytes, size_t length, std::u16string& out);

// Compiles table text into `table` (its path, handle and settings are not
// run here). `builtin` allows the setting codes that only the built-in
// settings table may carry. Result::Done or Result::BadTable.
Result CompileTable(std::u16string_view text, bool builtin, RuleTable& table, TableError* error);

} // namespace pinx
