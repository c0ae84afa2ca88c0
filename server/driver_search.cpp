// Finding the drivers: description files one folder below the server, the
// settings file, the driver log and the USB id table.
#include <shlobj.h>

#include <algorithm>
#include <set>

#include "driver_description.h"
#include "server.h"
#include "zel/common/debug_output.h"
#include "zel/common/driver_log.h"
#include "zel/common/settings_folder.h"
#include "zel/common/system_function.h"
#include "zel/names.h"

namespace zel::server {
namespace {

// wchar_t has 16 bits on Windows, so copying unit by unit loses nothing in either direction.
std::u16string u16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }
std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring profileString(const std::wstring& file, const wchar_t* key, const wchar_t* fallback)
{
    // A value longer than 1023 characters is cut to fit, with its terminator, into this buffer.
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(L"ZEL Driver", key, fallback, value, 1024, file.c_str());
    return value;
}

int profileInt(const std::wstring& file, const wchar_t* key, int fallback)
{
    return int(GetPrivateProfileIntW(L"ZEL Driver", key, fallback, file.c_str()));
}

bool isFile(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    // The failure value has all bits set, so it must be told apart before the folder bit means
    // anything.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool endsWithSdi(const std::wstring& name)
{
    // Needed besides the "*.sdi" pattern, which can also match a longer extension through the
    // file's short name. The size test refuses a file called just ".sdi".
    return name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".sdi") == 0;
}

// Entries of a folder matching a pattern, by their real names: Wine also
// matches short names and lists entries in its own order.
std::vector<std::wstring> listFolder(const std::wstring& folder, const wchar_t* pattern, bool folders)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &data);
    // A folder that cannot be read and one without matches both give an empty list.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        bool isFolder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (isFolder != folders || !wcscmp(data.cFileName, L".") || !wcscmp(data.cFileName, L".."))
            continue;
        names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // Sorting must come before unique(), which only drops neighbours. The fixed order also decides
    // which of two drivers with one base name searchDrivers() keeps.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const auto& a, const auto& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }),
                names.end());
    return names;
}

} // namespace

// Sets the settings and log paths together. It has to run before any Driver is made, because the
// constructor is given the settings path.
void Server::locateSettings()
{
    if (portableMode_) {
        settingsPath_ = programFolder_ + L"\\ZELDriver.ini";
        driverLogPath_ = programFolder_ + L"\\ZELDriver.log";
        // The portable-drive library names the drive the settings belong on.
        using UsbDrive = int(WINAPI*)(int);
        // The library is optional: without it or its function both paths stay in the program
        // folder.
        OptionalLibrary usb((programFolder_ + L"\\orv_usb.dll").c_str());
        if (auto query = usb.function<UsbDrive>("usb_14")) {
            // The program's drive letter goes in as a character code and the low 16 bits of the
            // answer are the letter to use, 0 meaning no change. With an answer of 'F',
            // "E:\Zel\ZELDriver.ini" becomes "F:\Zel\ZELDriver.ini".
            int drive = query(programDrive_.empty() ? 0 : programDrive_[0]) & 0xFFFF;
            if (drive) {
                settingsPath_[0] = wchar_t(drive);
                driverLogPath_[0] = wchar_t(drive);
            }
        }
        // The folder may not exist yet on the other drive. When it does, the call merely fails, so
        // its result is not used.
        CreateDirectoryW(settingsPath_.substr(0, settingsPath_.find_last_of(L'\\')).c_str(), nullptr);
        return;
    }
    std::wstring folder = settingsFolder();
    settingsPath_ = folder + L"\\ZELDriver.ini";
    driverLogPath_ = folder + L"\\ZELDriver.log";
}

void Server::quitStaleDriverWindows()
{
    // Each search resumes after the window found last. The request is posted, not sent, so a
    // process that no longer answers cannot hold up the start.
    for (HWND w = FindWindowExW(nullptr, nullptr, names::DRIVER_CLASS, nullptr); w;
         w = FindWindowExW(nullptr, w, names::DRIVER_CLASS, nullptr))
        PostMessageW(w, WM_QUIT_REQUEST, 0, 0);
}

// Takes each description from file to Driver: read its values, apply the exclusions, check the
// DLL, claim the base name, create the driver, then add its USB ids. A description that fails a
// step is passed over and the search goes on.
void Server::searchDrivers()
{
    locateSettings();
    dprintf(L"ZEL: ZELDriver.ini %ls\n", settingsPath_.c_str());
    quitStaleDriverWindows();

    std::set<std::wstring> baseNames;
    for (const std::wstring& sub : listFolder(programFolder_, L"*", true)) {
        std::wstring folder = programFolder_ + L"\\" + sub;
        for (const std::wstring& file : listFolder(folder, L"*.sdi", false)) {
            if (!endsWithSdi(file))
                continue;
            std::wstring sdi = folder + L"\\" + file;
            DriverDescriptionValues values;
            // "!" doubles as the fallback for a missing key, so a description needs both a name
            // and a driver to count.
            values.name = profileString(sdi, L"name", L"!");
            std::wstring dll = profileString(sdi, L"driver", L"!");
            if (values.name == L"!" || dll == L"!")
                continue;
            // Each exclusion key is read only in the situation it names, so it has no effect
            // elsewhere.
            if ((portableMode_ && profileInt(sdi, L"exclude_if_trov", 0)) ||
                (windowsPlatform_ < 2 && profileInt(sdi, L"exclude_if_W9X", 0)))
                continue;
            values.dllPath = folder + L"\\" + wide(driverFileName(u16(dll)));
            values.readme = wide(readmeFor(u16(profileString(sdi, L"readme", L"!")), u16(folder),
                                           [](const std::u16string& p) { return isFile(wide(p)); }));
            values.closeTimeSeconds = profileInt(sdi, L"closetime", 0);
            values.enabled = profileInt(sdi, L"enabled", 1) != 0;
            values.external = profileInt(sdi, L"external", 1) != 0;
            values.type = profileInt(sdi, L"type", 0);
            // Tested before the base name is claimed, so a description whose DLL is missing does
            // not block a later driver of the same name.
            if (!isFile(values.dllPath))
                continue;
            // The base name is the file name without its last extension: "voice.x.dll" gives
            // "voice.x". driverFileName() has made sure there is an extension to cut.
            std::wstring base = values.dllPath.substr(values.dllPath.find_last_of(L'\\') + 1);
            base = base.substr(0, base.find_last_of(L'.'));
            // Only this copy is upper-cased, so "Voice" and "VOICE" collide while the log keeps
            // the spelling of the file.
            std::wstring key = base;
            CharUpperW(key.data());
            // Two drivers of one base name would share their kernel objects.
            if (!baseNames.insert(key).second) {
                dprintf(L"ZEL: Driver %ls skipped: another driver has the name %ls\n", values.name.c_str(),
                        base.c_str());
                appendDriverLog(driverLogPath_, base, L"Skipped: another driver has this name (" + sdi + L")\n");
                continue;
            }
            // No pointer is kept here beyond the USB rows; the constructor gets the head of
            // drivers_, the list that the other methods walk to reach their drivers.
            auto* driver = new Driver(*this, &drivers_, values, options_.noHosts, options_.noDrivers, settingsPath_);
            ++driversFoundAtStart_;
            // The ids are numbered usb1, usb2 and so on, and the first one missing, malformed or
            // with a zero half ends the list. With usb1 and usb3 alone, only usb1 is read.
            for (int n = 1; n <= 100; ++n) {
                wchar_t usbKey[16];
                swprintf(usbKey, 16, L"usb%d", n);
                std::wstring text = profileString(sdi, usbKey, L"");
                auto id = parseUsbId(u16(text));
                if (!id || id->vendor == 0 || id->product == 0)
                    break;
                if (!usb_.addRow(id->vendor, id->product, driver))
                    break;
            }
        }
    }
    // Sorted once, after the rows of all drivers are in.
    usb_.sortRows();
}

void Server::writeSettings()
{
    for (Driver& d : ListRange<Driver>(drivers_)) {
        // Drivers whose settings did not change are not written, so the file gets no entries for
        // them here.
        if (d.enabled == d.savedEnabled && d.type == d.savedType)
            continue;
        wchar_t value[16];
        swprintf(value, 16, L"%d", d.type);
        WritePrivateProfileStringW(L"Type", d.baseName.c_str(), value, settingsPath_.c_str());
        swprintf(value, 16, L"%d", d.enabled);
        WritePrivateProfileStringW(L"Enabled", d.baseName.c_str(), value, settingsPath_.c_str());
        // The saved values now match the current ones, so the next call writes only what changes
        // after this.
        d.savedEnabled = d.enabled;
        d.savedType = d.type;
    }
}

} // namespace zel::server
