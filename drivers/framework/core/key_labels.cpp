/*
 * Finds which label languages exist, builds the path of a language's label file and reads single
 * labels from it. The five-digit number in a file name is the language id, parsed by languageList
 * and written back by labelFilePath. Values read through readIniValue have their backslash escapes
 * decoded before they are returned.
 */
#include "zel/driver/key_labels.h"

#include <algorithm>

namespace zel::driver {
namespace {

int hexDigit(WChar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool isSpace(WChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The number in five characters as "%5d" reads it; -1 when there is none.
long fiveDigitNumber(WStringView text)
{
    text = text.substr(0, 5);
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
        value = value * 10 + (text[i] - '0');
    if (digits == 0)
        return -1;
    return negative ? -value : value;
}

} // namespace

// Language 44 always comes first and duplicates are skipped. The prefix is only measured, not
// compared, so the names passed in must already begin with it.
std::vector<uint32_t> languageList(const std::vector<WString>& fileNames, WStringView prefix)
{
    std::vector<uint32_t> list{44};
    for (const WString& name : fileNames) {
        if (name.size() < prefix.size() + 5)
            continue;
        long id = fiveDigitNumber(WStringView(name).substr(prefix.size()));
        if (id < 1 || id > 99999 || id == 44)
            continue;
        if (std::find(list.begin(), list.end(), uint32_t(id)) == list.end())
            list.push_back(uint32_t(id));
    }
    return list;
}

WString labelFilePath(WStringView folder, WStringView prefix, uint32_t id)
{
    WString path(folder);
    path += '\\';
    path += prefix;
    path += formatIndex(ZT("%05d"), int(id), 5);
    path += ZT(".ini");
    return path;
}

// A backslash and four hex digits become one unit: \0041 gives "A". With fewer digits, the first
// non-digit is kept and the digits before it are lost, so \41x gives "x" and a doubled backslash
// gives one.
WString unescapeLabel(WStringView text)
{
    WString out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        unsigned value = 0;
        size_t j = i + 1;
        for (; j < text.size() && j < i + 5; ++j) {
            int d = hexDigit(text[j]);
            if (d < 0)
                break;
            value = value * 16 + unsigned(d);
        }
        if (j == i + 5) {
            out += WChar(value);
            i = j - 1;
        } else if (j < text.size()) {
            out += text[j];   // the non-digit stands for itself
            i = j;
        } else {
            i = j - 1;        // a cut escape at the end is dropped
        }
    }
    return out;
}

WString readIniValue(DriverEnvironment& env, const WString& file, const WString& section, WStringView key,
                     int index, WStringView def)
{
    // Only a key or default containing '%' is formatted: "K%d" with index 3 looks up "K3".
    WString k = key.find('%') != WStringView::npos ? formatIndex(key, index, INI_KEY_UNITS) : WString(key);
    WString d = def.find('%') != WStringView::npos ? formatIndex(def, index, INI_VALUE_UNITS) : WString(def);
    return unescapeLabel(env.readProfileString(file, section, k, d, INI_VALUE_UNITS));
}

} // namespace zel::driver
