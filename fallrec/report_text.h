// The texts and choices of a report that need no system call: names of the
// report files, the support program's parameters, the Silent Mode table, the
// dump type and the hang-origin test.
#pragma once
#include <cstdint>
#include <string>

namespace zel::fallrec {

struct Settings {
    int passOn = 0;
    int crashDumpFlags = -1;
    int hangDumpFlags = -1;
    int assertionDumpFlags = -1;
    int localReporting = 0;
    int grabCrashScreen = 0;
    int silentMode = 2;
    int startAutomatedSupport = 0;
    std::wstring symbolPath;  // this report's only
};

// Short product name of the host's executable file name (registry value name).
std::wstring shortProductName(const std::wstring& exeFileName);

// "crash[D]_<build>_<exe>[_<cookie>]_<date>_<pid>"
std::wstring finalBaseName(int cookie, int debug, int buildNumber, const std::wstring& exeFileName,
                           const std::wstring& date, unsigned processId);

// The support program's parameter line. Double quotes inside a value would
// end it early and let the rest read as further switches: they are dropped.
std::wstring supportParameters(int cookie, const std::wstring& baseName, const std::wstring& productName,
                               const std::wstring& exePath);

struct SilentBehaviour {
    bool sound;
    bool openLog;
};
SilentBehaviour silentBehaviour(int silentMode);

// Mini-dump type: Crash Dump Flags with a context, Hang or Assertion Dump
// Flags by the record's code without one, else 64; -1 means 64.
unsigned dumpType(const Settings& settings, bool hasContext, bool hasRecord, uint32_t recordCode);

// Kind name of a code: "Crash", "Hang", "Assertion"; 0 and others give "".
const wchar_t* kindName(uint32_t code);

// True when a module is the hang's origin: its version text starts with the
// build number, or its path holds "\orvanel" in any case.
bool isOwnModule(const std::wstring& versionText, const std::wstring& path, int buildNumber);

// The registry value name: productName and " crash log", cut to 63 characters.
std::wstring crashLogValueName(const std::wstring& productName);

} // namespace zel::fallrec
