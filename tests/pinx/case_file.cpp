/*
 * Turns case files into TranslationCase records and brings engine results into the notation those
 * files use. LoadCaseFile reads line by line: settings go into a defaults record until the first
 * case line, which copies that record into the caller's vector, and later fields change the copy.
 * Input and output texts pass through unescape. Cases are appended as they are read and the table
 * check comes last, so after a failure the vector can already hold cases. CellsAsAscii and
 * Printable serve the comparison afterwards, the first making cells comparable with the output
 * field, the second making text readable in messages.
 */
#include "case_file.h"

#include "cell_map.h"
#include "native_host.h"

#include <fstream>
#include <sstream>

namespace pinx::test {
namespace {

// Works on 16-bit units after widening. On failure `error` holds the reason and `out` the text
// converted so far.
bool unescape(std::string_view s, std::u16string& out, std::string& error)
{
    std::u16string raw = Widen(s);
    out.clear();
    for (size_t k = 0; k < raw.size(); ++k) {
        char16_t c = raw[k];
        // A backslash as the very last character has nothing to escape and is kept as it stands.
        if (c != u'\\' || k + 1 == raw.size()) {
            out += c;
            continue;
        }
        char16_t e = raw[++k];
        switch (e) {
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u's': out += u' '; break;
        case u'\\': out += u'\\'; break;
        case u'u': {
            if (k + 4 >= raw.size()) {
                error = "short \\u escape";
                return false;
            }
            std::string hex(raw.begin() + k + 1, raw.begin() + k + 5);
            out += char16_t(std::stoul(hex, nullptr, 16));
            k += 4;
            break;
        }
        default:
            error = "unknown escape";
            return false;
        }
    }
    return true;
}

std::string trimmed(std::string s)
{
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    // A blank string has no first character to keep, so it gives an empty result instead of
    // reaching substr with npos.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

} // namespace

bool LoadCaseFile(const std::string& path, std::vector<TranslationCase>& cases, std::string& error)
{
    std::ifstream f(path);
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    TranslationCase defaults;
    // Points into `cases`, where push_back may move the elements. It stays usable because it is
    // taken anew right after each push_back.
    TranslationCase* current = nullptr;
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(f, line)) {
        ++number;
        // Drops the CR of files with Windows line ends, which would otherwise end up in input and
        // output texts, as those are not trimmed.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The emptiness test has to come first, since the second one reads character 0. A '#'
        // further along a line belongs to the value.
        if (trimmed(line).empty() || trimmed(line)[0] == '#')
            continue;
        // Only the first colon separates, so a value may contain colons itself.
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            return fail("expected 'field: value'");
        std::string key = trimmed(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        // Only one space after the colon is taken off. "input:  a" with two spaces therefore gives
        // " a".
        if (!value.empty() && value[0] == ' ')
            value.erase(0, 1);
        // Before the first case these set the defaults; inside a case, that case only.
        auto setting = [&](auto apply) { apply(current ? *current : defaults); };
        if (key == "table") {
            setting([&](TranslationCase& c) { c.table = trimmed(value); });
        } else if (key == "options") {
            uint32_t v = uint32_t(std::stoul(trimmed(value), nullptr, 16));
            setting([&](TranslationCase& c) { c.options = v; });
        } else if (key == "exceptions" || key == "also") {
            std::istringstream words(value);
            std::vector<std::string> list;
            // "none" is skipped, which leaves the list empty. As the list replaces the old one,
            // "exceptions: none" inside a case removes the default exceptions for that case.
            for (std::string w; words >> w;)
                if (w != "none")
                    list.push_back(w);
            setting([&](TranslationCase& c) { (key == "also" ? c.also : c.exceptions) = list; });
        } else if (key == "case") {
            cases.push_back(defaults);
            current = &cases.back();
            current->name = trimmed(value);
            current->where = path + ":" + std::to_string(number);
        } else if (key == "input" || key == "output") {
            if (!current)
                return fail(key + " before any case");
            std::u16string text;
            // fail() reads its argument and writes `error`, which are the same string here. That
            // works because the new message is built in full before it is assigned.
            if (!unescape(value, text, error))
                return fail(error);
            (key == "input" ? current->input : current->output) = text;
        } else if (key == "map") {
            if (!current)
                return fail("map before any case");
            std::istringstream nums(value);
            // Set even when no number follows, so an empty map field means that an empty map is
            // expected, not that the map goes unchecked.
            current->hasMap = true;
            for (int32_t v; nums >> v;)
                current->map.push_back(v);
        } else {
            return fail("unknown field '" + key + "'");
        }
    }
    // This can't be checked at the case line, because a case may name its table further down.
    for (const TranslationCase& c : cases)
        if (c.table.empty()) {
            error = c.where + ": no table";
            return false;
        }
    return true;
}

std::u16string CellsAsAscii(std::u16string_view result)
{
    std::u16string out;
    // NUL units are skipped wherever they stand, not just at the end.
    for (char16_t c : result)
        if (c != 0)
            out += BrailleCellToAscii(c);
    return out;
}

std::string Printable(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s) {
        if (c == u'\n')
            out += "\\n";
        else if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else {
            // A 16-bit unit needs at most four hex digits, so the text is 6 characters and a NUL,
            // which fits in 8.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
    return out;
}

} // namespace pinx::test
