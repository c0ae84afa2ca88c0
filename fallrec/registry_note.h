// The report's base name noted in the registry, and the cookie and debug
// values read from there. The registry calls sit behind a small interface.
#pragma once
#include <windows.h>

#include <string>

namespace zel::fallrec {

class RegistryAccess {
public:
    virtual ~RegistryAccess() = default;
    virtual LONG openForWrite(HKEY root, const wchar_t* subKey, bool create, HKEY* key) = 0;
    virtual LONG setString(HKEY key, const wchar_t* name, const std::wstring& value) = 0;
    virtual void close(HKEY key) = 0;
};

RegistryAccess& systemRegistry();

constexpr const wchar_t* REPORT_KEY = L"SOFTWARE\\Orvanel\\Vesk";

// HKLM, or HKCU when HKLM refuses with access denied; any other failure writes nothing.
// The value holds at most 256 characters of the base name.
void noteReport(RegistryAccess& registry, const std::wstring& productName, const std::wstring& baseName);

// Cookie and Debug from HKLM; 0 when missing.
void readCookie(const std::wstring& shortName, int& cookie, int& debug);

} // namespace zel::fallrec
