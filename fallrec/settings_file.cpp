/*
 * Finds fallrec.ini through the path of the running executable and copies its keys into Settings;
 * an unknown path or a missing file leaves the caller's values untouched.
 */
#include "settings_file.h"

#include <windows.h>

namespace zel::fallrec {

std::wstring hostExecutablePath()
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result equal to MAX_PATH means the path was cut, so it counts as unknown.
    return n && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

std::wstring folderOf(const std::wstring& path)
{
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

void readSettingsFile(Settings& s)
{
    std::wstring folder = folderOf(hostExecutablePath());
    if (folder.empty())
        return;
    std::wstring file = folder + L"\\fallrec.ini";
    if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    const wchar_t* ini = file.c_str();
    wchar_t path[512];
    GetPrivateProfileStringW(L"Symbols", L"Path", L"", path, 512, ini);
    s.symbolPath = path;
    auto key = [&](const wchar_t* name, int fallback) {
        // The call returns an unsigned value; the cast brings a fallback of -1 back.
        return int(GetPrivateProfileIntW(L"Settings", name, fallback, ini));
    };
    // The fallbacks repeat the defaults of Settings, so a key taken out of the file returns to its
    // default on the next read.
    s.passOn = key(L"Pass On", 0);
    s.crashDumpFlags = key(L"Crash Dump Flags", -1);
    s.hangDumpFlags = key(L"Hang Dump Flags", -1);
    s.assertionDumpFlags = key(L"Assertion Dump Flags", -1);
    s.localReporting = key(L"Local Reporting", 0);
    s.grabCrashScreen = key(L"Grab Crash Screen", 0);
    s.silentMode = key(L"Silent Mode", 2);
    s.startAutomatedSupport = key(L"Start Automated Support", 0);
}

} // namespace zel::fallrec
