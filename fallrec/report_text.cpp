/*
 * Builds the strings and picks the options of a report from the arguments, with no state kept
 * between calls. The name functions put together file, registry and command-line texts; the others
 * turn settings, record codes and version texts into a choice. Codes and modes outside the known
 * ones fall to a default instead of failing.
 */
#include "report_text.h"

#include <algorithm>
#include <cwctype>

namespace zel::fallrec {

namespace {

std::wstring lower(std::wstring s)
{
    for (auto& c : s)
        c = wchar_t(std::towlower(c));
    return s;
}

std::wstring withoutQuotes(std::wstring s)
{
    s.erase(std::remove(s.begin(), s.end(), L'"'), s.end());
    return s;
}

// exe must be in lower case, since the lookup compares it with a lowered name.
struct ProductRow {
    const wchar_t* exe;
    const wchar_t* shortName;
};

const ProductRow SHORT_PRODUCT_NAMES[] = {
    {L"corvex.exe", L"Corvex"}, {L"tobry.exe", L"Tobry"},   {L"brimo.exe", L"Brimo"},
    {L"quarn.exe", L"Quarn"},   {L"wendle.exe", L"Wendle"},
};

} // namespace

std::wstring shortProductName(const std::wstring& exeFileName)
{
    std::wstring name = lower(exeFileName);
    for (const auto& row : SHORT_PRODUCT_NAMES)
        if (name == row.exe)
            return row.shortName;
    // A name without a dot gives an empty result; otherwise the stem is cut to 9 characters, so
    // "longhostname.exe" gives "longhostn".
    size_t dot = exeFileName.rfind(L'.');
    if (dot == std::wstring::npos)
        return L"";
    return exeFileName.substr(0, std::min<size_t>(dot, 9));
}

std::wstring finalBaseName(int cookie, int debug, int buildNumber, const std::wstring& exeFileName,
                           const std::wstring& date, unsigned processId)
{
    std::wstring name = debug == 1 ? L"crashD_" : L"crash_";
    name += std::to_wstring(buildNumber) + L"_" + exeFileName + L"_";
    if (cookie > 0)
        name += std::to_wstring(cookie) + L"_";
    return name + date + L"_" + std::to_wstring(processId);
}

std::wstring supportParameters(int cookie, const std::wstring& baseName, const std::wstring& productName,
                               const std::wstring& exePath)
{
    std::wstring line = L"-l44";
    if (cookie > 0)
        line += L" -k" + std::to_wstring(cookie);
    line += L" -g\"" + withoutQuotes(baseName) + L"\"";
    line += L" -u\"\" -c\"\"";
    line += L" -p\"" + withoutQuotes(productName) + L"\"";
    line += L" -r\"" + withoutQuotes(exePath) + L"\"";
    return line;
}

SilentBehaviour silentBehaviour(int silentMode)
{
    switch (silentMode) {
    case 0:
    case 2: return {true, false};
    case 1:
    case 3: return {false, true};
    default: return {true, true};
    }
}

unsigned dumpType(const Settings& s, bool hasContext, bool hasRecord, uint32_t recordCode)
{
    auto type = [](int flags) { return flags == -1 ? 64u : unsigned(flags); };
    // A context wins over the record: code 2 or 3 counts only when there is none.
    if (hasContext)
        return type(s.crashDumpFlags);
    if (hasRecord && recordCode == 2)
        return type(s.hangDumpFlags);
    if (hasRecord && recordCode == 3)
        return type(s.assertionDumpFlags);
    return 64;
}

const wchar_t* kindName(uint32_t code)
{
    switch (code) {
    case 1: return L"Crash";
    case 2: return L"Hang";
    case 3: return L"Assertion";
    default: return L"";
    }
}

bool isOwnModule(const std::wstring& versionText, const std::wstring& path, int buildNumber)
{
    unsigned long long value = 0;
    size_t digits = 0;
    for (wchar_t c : versionText) {
        if (c < L'0' || c > L'9')
            break;
        value = value * 10 + unsigned(c - L'0');
        // Stopping after 13 digits keeps the value far inside 64 bits, however long the run is.
        if (++digits > 12)
            break;
    }
    // The whole run of digits must match: for build 123, "123.4" passes and "1234" does not.
    // Without the digits test, a text with no leading number would match build 0.
    if (digits > 0 && value == (unsigned long long)(unsigned(buildNumber)))
        return true;
    return lower(path).find(L"\\orvanel") != std::wstring::npos;
}

std::wstring crashLogValueName(const std::wstring& productName)
{
    std::wstring name = productName + L" crash log";
    // The suffix has 10 characters, so a product name of 60 keeps just " cr" of it.
    if (name.size() > 63)
        name.resize(63);
    return name;
}

} // namespace zel::fallrec
