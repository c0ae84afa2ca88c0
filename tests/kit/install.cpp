/*
 * Builds an install folder for a test by copying the product folder entry by entry, then the
 * requested drivers, then extra files. The source comes from an environment variable or a built-in
 * default, with Unix paths rewritten for Windows first. Copying goes on after a failure, and one
 * flag gathers the results, so the caller gets the target path or an empty string.
 */
#include "zel/testkit/install.h"

#include <windows.h>

#include "zel/testkit/process.h"

namespace zel::testkit {
namespace {

// Creates every missing folder of a full path.
void createFolders(const std::wstring& folder)
{
    // The search starts at index 3 to step over "C:\". For "C:\zeltest\a" the loop creates
    // "C:\zeltest" and the last call the full path; folders that exist merely make the call fail,
    // which is ignored.
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
}

template <class Visit>
void forEachEntry(const std::wstring& folder, Visit visit)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            visit(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool copyTree(const std::wstring& from, const std::wstring& to)
{
    createFolders(to);
    bool ok = true;
    forEachEntry(from, [&](const std::wstring& name, bool isFolder) {
        // The copy stands before "&& ok" so that short-circuiting never skips an entry after an
        // earlier failure.
        ok = (isFolder ? copyTree(from + L"\\" + name, to + L"\\" + name)
                       : CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) != 0) &&
             ok;
    });
    return ok;
}

bool holdsDescription(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.sdi").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

bool isFullPath(const std::wstring& path) { return path.size() > 1 && path[1] == L':'; }

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A Unix path is seen through drive Z:.
std::wstring windowsPath(std::wstring path)
{
    if (!path.empty() && path[0] == L'/')
        path = L"Z:" + path;
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

} // namespace

std::wstring productFolder()
{
    wchar_t value[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(L"ZEL_PRODUCT", value, MAX_PATH);
    // The call returns 0 for an unset variable and the needed size for one that does not fit; both
    // select the default.
    return windowsPath(n > 0 && n < MAX_PATH ? value : ZEL_DEFAULT_PRODUCT);
}

std::wstring testProgramsFolder() { return windowsPath(ZEL_TEST_PROGRAMS); }

std::wstring installProduct(const std::wstring& folder, const InstallParts& parts)
{
    std::wstring target = isFullPath(folder) ? folder : L"C:\\zeltest\\" + folder;
    std::wstring product = productFolder();
    createFolders(target);
    // An empty product folder gives no entries and so no failed copy, hence this separate check.
    bool ok = exists(product + L"\\Zel.exe");
    forEachEntry(product, [&](const std::wstring& name, bool isFolder) {
        std::wstring from = product + L"\\" + name, to = target + L"\\" + name;
        if (!isFolder)
            ok = CopyFileW(from.c_str(), to.c_str(), FALSE) != 0 && ok;
        else if (!holdsDescription(from))
            ok = copyTree(from, to) && ok;
    });
    for (const std::wstring& driver : parts.drivers)
        ok = holdsDescription(product + L"\\" + driver) && copyTree(product + L"\\" + driver, target + L"\\" + driver) &&
             ok;
    for (const TestFile& file : parts.extras) {
        std::wstring from = file.from;
        // A relative name is taken from the test's own folder first, then from the test programs.
        if (!isFullPath(from))
            from = exists(binFolder() + L"\\" + from) ? binFolder() + L"\\" + from : testProgramsFolder() + L"\\" + from;
        std::wstring to = target + L"\\" + file.to;
        createFolders(to.substr(0, to.find_last_of(L'\\')));
        ok = CopyFileW(from.c_str(), to.c_str(), FALSE) != 0 && ok;
    }
    return ok ? target : std::wstring();
}

} // namespace zel::testkit
