/*
 * Picks the per-user or the common application-data folder by a path-prefix test, then creates the
 * settings folder beneath it, one level at a time.
 */
#include "zel/common/settings_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "zel/names.h"

namespace zel {
namespace {

std::wstring specialFolder(int id)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, id | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

} // namespace

std::wstring settingsFolder()
{
    std::wstring base = specialFolder(CSIDL_APPDATA);
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    if (_wcsnicmp(base.c_str(), system, wcslen(system)) == 0)
        base = specialFolder(CSIDL_COMMON_APPDATA);
    // The parent comes first, since CreateDirectoryW makes one level only; an existing folder
    // merely fails the call.
    CreateDirectoryW((base + L"\\" + names::SETTINGS_COMPANY_FOLDER).c_str(), nullptr);
    std::wstring folder = base + L"\\" + names::SETTINGS_FOLDER;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

} // namespace zel
