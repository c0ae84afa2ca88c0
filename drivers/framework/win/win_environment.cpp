/*
 * Supplies the driver with settings from the registry, label files, a timer, serial and HID
 * transports, message boxes and debug output. Named settings go through one shared key:
 * openSettingsKey or openMachineSettingsKey sets it, and the plain read and write calls use it
 * until it is closed or replaced. The calls that take a key path open and close a handle of their
 * own and leave the shared key alone. Timer ticks reach the driver through one pointer for the
 * whole library, so one driver at a time can receive them.
 */
#include "zel/driver/win_environment.h"

#include <algorithm>
#include <vector>

#include "zel/driver/driver.h"
#include "zel/driver/key_labels.h"
#include "zel/driver/win_serial_port.h"

namespace zel::driver {

// While this is null, GetModuleFileNameW reports the host program instead of this library.
HINSTANCE g_module = nullptr;

namespace {

// A SetTimer callback gets no user argument, so the driver has to be found through this pointer.
CZelDriver* g_timerDriver = nullptr;

void CALLBACK driverTimerProc(HWND, UINT, UINT_PTR, DWORD time)
{
    if (g_timerDriver)
        g_timerDriver->OnTimer(time);
}

bool sameNoCase(WStringView a, WStringView b)
{
    // The ordinal comparison ignores case without depending on the user's locale. Lengths are
    // passed because views need not be terminated.
    return a.size() == b.size() &&
           CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// The listing also matches short names: check the long name's shape.
bool isLabelFileName(WStringView name, WStringView prefix)
{
    // The 9 is five free characters plus the four of ".ini": with prefix "abc", "abc12345.ini" has
    // 3 + 9 = 12 characters. The size test comes first and keeps both substr calls in range.
    return name.size() == prefix.size() + 9 && sameNoCase(name.substr(0, prefix.size()), prefix) &&
           sameNoCase(name.substr(prefix.size() + 5), L".ini");
}

} // namespace

WinDriverEnvironment::~WinDriverEnvironment()
{
    stopTimer();
    closeSettingsKey();
}

WString WinDriverEnvironment::moduleFolder()
{
    wchar_t path[MAX_PATH] = {};
    // Returns 0 on failure, which leaves no backslash to find and gives an empty folder. Otherwise
    // the folder comes without a trailing backslash: "C:\drv\x.dll" gives "C:\drv".
    DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
    WString folder(path, std::min<DWORD>(n, MAX_PATH));
    size_t slash = folder.find_last_of(L'\\');
    return slash == WString::npos ? WString() : folder.substr(0, slash);
}

bool WinDriverEnvironment::openSettingsKey(const WString& path)
{
    closeSettingsKey();
    HKEY key = nullptr;
    // An existing key of the current user wins. Only when that cannot be opened is the
    // machine-wide key opened or created, and key becomes null when both fail.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS &&
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
        key = nullptr;
    settingsKey_ = key;
    return key != nullptr;
}

void WinDriverEnvironment::closeSettingsKey()
{
    if (settingsKey_)
        RegCloseKey(settingsKey_);
    // Null marks the key as closed, so repeated calls are harmless and the read and write calls
    // can test for it.
    settingsKey_ = nullptr;
}

std::optional<uint32_t> WinDriverEnvironment::readDword(const WChar* name)
{
    DWORD value = 0, size = sizeof value, type = 0;
    // The type and size tests keep a string or a value of another width from being read as a
    // number. A missing value gives nullopt, which the caller can tell from a stored 0.
    if (!settingsKey_ ||
        RegQueryValueExW(settingsKey_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

void WinDriverEnvironment::writeDword(const WChar* name, uint32_t value)
{
    DWORD v = value;
    if (settingsKey_)
        RegSetValueExW(settingsKey_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

// Registry strings may lack a terminator or carry data after it, so the byte count sets the length
// first and the first NUL then cuts it. "COM3" stored in 10 bytes gives 5 units, cut to 4. The
// limit maxUnits is applied last.
WString registryString(const BYTE* data, DWORD bytes, size_t maxUnits)
{
    WString text(reinterpret_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
    size_t nul = text.find(L'\0');
    if (nul != WString::npos)
        text.resize(nul);
    if (text.size() > maxUnits)
        text.resize(maxUnits);
    return text;
}

std::optional<WString> WinDriverEnvironment::readString(const WChar* name, size_t maxUnits)
{
    DWORD type = 0, size = 0;
    // The first query passes no buffer and yields just the type and size. REG_EXPAND_SZ is
    // accepted, but its variables stay unexpanded.
    if (!settingsKey_ || RegQueryValueExW(settingsKey_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // The spare unit keeps the buffer from being empty when the stored value has no bytes. If the
    // value grows between the two queries, the second fails and the result is nullopt.
    std::vector<BYTE> data(size + sizeof(wchar_t));
    if (RegQueryValueExW(settingsKey_, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return registryString(data.data(), size, maxUnits);
}

void WinDriverEnvironment::writeString(const WChar* name, const WString& value)
{
    if (settingsKey_)
        RegSetValueExW(settingsKey_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
}

std::optional<uint32_t> WinDriverEnvironment::readMachineDword(const WString& keyPath, const WChar* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0, size = sizeof value, type = 0;
    LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // Closed before the result is examined, so no later return can leak the handle.
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

// Goes straight to the machine-wide key and creates it if needed, without looking for a user key.
// It replaces the shared key, so later plain reads and writes land here.
bool WinDriverEnvironment::openMachineSettingsKey(const WString& path)
{
    closeSettingsKey();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        key = nullptr;
    settingsKey_ = key;
    return key != nullptr;
}

std::vector<WString> WinDriverEnvironment::machineSubkeys(const WString& keyPath)
{
    std::vector<WString> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    wchar_t name[256];
    for (DWORD i = 0; i < 1024; ++i) {
        // Reset on each pass, because the call overwrites it with the length of the name found.
        // 256 units hold the longest key name, 255 characters, and its terminator.
        DWORD n = 256;
        if (RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, n);
    }
    RegCloseKey(key);
    return names;
}

std::optional<WString> WinDriverEnvironment::readMachineString(const WString& keyPath, const WChar* name,
                                                              size_t maxUnits)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // A value above 1024 bytes makes the query fail and gives nullopt; it is not cut to fit.
    // Unlike readString, this accepts REG_SZ alone.
    BYTE data[1024];
    DWORD size = sizeof data, type = 0;
    LONG r = RegQueryValueExW(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return registryString(data, size, maxUnits);
}

bool WinDriverEnvironment::startTimer(CZelDriver& driver, uint32_t periodMs)
{
    stopTimer();
    g_timerDriver = &driver;
    // Without a window the system picks the timer id and ignores the one passed in. The returned
    // id is the one KillTimer needs, and 0 means no timer was started.
    timerId_ = SetTimer(nullptr, 0, periodMs, driverTimerProc);
    return timerId_ != 0;
}

void WinDriverEnvironment::stopTimer()
{
    if (timerId_)
        KillTimer(nullptr, timerId_);
    timerId_ = 0;
}

std::vector<WString> WinDriverEnvironment::listLabelFiles(const WString& folder, const WString& prefix)
{
    std::vector<WString> names;
    WString pattern = folder + L"\\" + prefix + L"?????.ini";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        WString name = found.cFileName;
        // Inside do-while, continue jumps to the condition, so a skipped entry still moves on to
        // the next file.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY || !isLabelFileName(name, prefix))
            continue;
        // Names differing only in case count as one file, and the first spelling found is kept.
        if (std::none_of(names.begin(), names.end(), [&](const WString& n) { return sameNoCase(n, name); }))
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

WString WinDriverEnvironment::readProfileString(const WString& file, const WString& section, const WString& key,
                                                const WString& def, size_t maxUnits)
{
    // One unit more than maxUnits leaves room for the terminator, so a long value is cut to
    // maxUnits units. A missing file, section or key gives def.
    std::vector<wchar_t> buffer(maxUnits + 1);
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), def.c_str(), buffer.data(), DWORD(buffer.size()),
                                       file.c_str());
    return WString(buffer.data(), std::min<size_t>(n, maxUnits));
}

WString WinDriverEnvironment::ansiToWide(const char* text, size_t length)
{
    // Counts up to the first NUL or to length, so text need not be terminated. A failed conversion
    // returns 0 and gives an empty string.
    size_t n = 0;
    while (n < length && text[n])
        ++n;
    if (n == 0)
        return {};
    std::vector<wchar_t> out(n + 1);
    int m = MultiByteToWideChar(CP_ACP, 0, text, int(n), out.data(), int(out.size()));
    return WString(out.data(), size_t(std::max(m, 0)));
}

std::unique_ptr<SerialPort> WinDriverEnvironment::createSerialPort() { return std::make_unique<WinSerialPort>(); }

std::vector<HidDeviceEntry> WinDriverEnvironment::listHidDevices()
{
    // Without a HID backend the list is empty and createHidTransport returns null, which its
    // callers must expect.
    return hid_ ? hid_->list() : std::vector<HidDeviceEntry>();
}

std::shared_ptr<HidTransport> WinDriverEnvironment::createHidTransport() { return hid_ ? hid_->create() : nullptr; }

void WinDriverEnvironment::showMessage(const WString& text, const WString& caption)
{
    // Owned by the driver's configuration dialog when one is open.
    HWND owner = dialogDriver_ ? static_cast<HWND>(dialogDriver_->configDialog) : nullptr;
    MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

bool WinDriverEnvironment::writeMachineDword(const WString& keyPath, const WChar* name, uint32_t value)
{
    HKEY key = nullptr;
    // Creates the key when it is missing and asks for no more than the right to set values. False
    // covers both a refused key and a failed write.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    DWORD v = value;
    LONG r = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

void WinDriverEnvironment::debugLine(const WString& text)
{
    WString line = text + L"\r\n";
    OutputDebugStringW(line.c_str());
}

} // namespace zel::driver
