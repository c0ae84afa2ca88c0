// Translation cases as data files: table, options, input, expected output
// and optionally the expected position map. Parsed here, run by the native
// runner against the engine core and by the Windows runner through pinx.dll.
//
// File format (one field per line, "#" starts a comment line):
//   table: <file>          the table (from tables/ or fixtures/)
//   exceptions: <file>...  exception tables, or "none"
//   also: <file>...        further tables loaded first (for $TT and $XT), or "none"
//   options: <hex>         option bits
//     (before the first case: defaults; inside a case: that case only)
//   case: <name>           starts a case
//   input: <text>          text with escapes \n \r \t \s (space) \\ \uXXXX
//   output: <text>         expected result; braille cells written as Braille ASCII
//   map: <i32>...          expected position map, one entry per input character
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pinx::test {

struct TranslationCase {
    std::string where;       // file:line, for messages
    std::string name;
    std::string table;
    std::vector<std::string> exceptions;
    std::vector<std::string> also;
    uint32_t options = 0;
    std::u16string input;
    std::u16string output;
    bool hasMap = false;
    std::vector<int32_t> map;
};

// False (with a message) when the file is malformed.
bool LoadCaseFile(const std::string& path, std::vector<TranslationCase>& cases, std::string& error);

// The result text as the case files write it: cells U+2800..U+283F as
// Braille ASCII, the terminating NUL dropped.
std::u16string CellsAsAscii(std::u16string_view result);

// Readable form of 16-bit text for failure messages.
std::string Printable(std::u16string_view s);

} // namespace pinx::test
