// The installation record: read from "zel.sys" or the registry, mirrored back.
#include <cstring>
#include <cwchar>

#include "install_record_reader.h"
#include "server.h"
#include "zel/common/scoped_handle.h"
#include "zel/names.h"

namespace zel::server {
namespace {

constexpr const wchar_t* RECORD_KEY = names::SETTINGS_KEY;

// Asks for the size first, then reads into a buffer of that size. A value that is absent, not
// binary, or has grown between the two calls gives nullopt.
std::optional<Bytes> readBinaryValue(HKEY key, const wchar_t* name)
{
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY)
        return std::nullopt;
    Bytes bytes(size);
    if (RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS || type != REG_BINARY)
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

// With a limit of 804, a larger file comes back as 805 zero bytes without being read, a length the
// record reader matches to nothing. An empty file gives an empty vector, and a short read gives
// nullopt.
std::optional<Bytes> readSmallFile(const std::wstring& path, size_t limit)
{
    ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > LONGLONG(limit))
        return Bytes(limit + 1);   // too long to be a record: its size alone disqualifies it
    Bytes bytes(size_t(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file.get(), bytes.data(), DWORD(bytes.size()), &read, nullptr) || read != bytes.size()))
        return std::nullopt;
    return bytes;
}

} // namespace

void Server::readRegistryEntries()
{
    std::wstring recordFile = programFolder_ + L"\\zel.sys";
    installRecord_ = InstallRecord{};
    // Here the record stays all zero, and neither the file nor the registry is touched.
    if (options_.portable)
        return;

    InstallRecordSources fromFile;
    fromFile.useFile = true;
    fromFile.file = readSmallFile(recordFile, INSTALL_RECORD_SIZE);
    // The reader zeroes the record before filling it, so a failed file attempt leaves nothing
    // behind for the registry attempt.
    bool found = readInstallRecord(fromFile, installRecord_) == InstallRecordStatus::Ok;
    if (!found) {
        HKEY raw = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, 0, KEY_READ | KEY_WOW64_32KEY, &raw) == ERROR_SUCCESS) {
            ScopedRegistryKey key(raw);
            InstallRecordSources fromKey;
            fromKey.useKey = true;
            fromKey.piik = readBinaryValue(key.get(), L"PIIK");
            fromKey.piik2 = readBinaryValue(key.get(), L"PIIK2");
            found = readInstallRecord(fromKey, installRecord_) == InstallRecordStatus::Ok;
        }
    }
    if (!found)
        installRecord_ = defaultInstallRecord();
    terminateTextFields(installRecord_);

    // The folder in use now replaces whatever was recorded. At most 259 characters are copied, so
    // the terminator lands at index 259 at the latest.
    size_t n = std::min<size_t>(programFolder_.size(), 259);
    wmemcpy(installRecord_.installFolder, programFolder_.c_str(), n);
    installRecord_.installFolder[n] = 0;

    // By now the record is complete in memory; with the marker atom present it stays there and is
    // not written to the registry.
    if (GlobalFindAtomW(names::PORTABLE_MARKER)) {
        portableMode_ = true;
        return;
    }

    // The reader rebuilds the 32-bit fields from these copies when it loads PIIK, so they are set
    // before saving. Only the low 16 bits survive: 70000 would become 4464.
    installRecord_.language16 = uint16_t(installRecord_.language);
    installRecord_.build16 = uint16_t(installRecord_.build);
    HKEY raw = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &raw,
                        nullptr) != ERROR_SUCCESS)
        return;
    ScopedRegistryKey key(raw);
    const auto* bytes = reinterpret_cast<const BYTE*>(&installRecord_);
    // PIIK goes first and its failure ends the save, so a new PIIK2 is never paired with an older
    // PIIK.
    if (RegSetValueExW(key.get(), L"PIIK", 0, REG_BINARY, bytes, INSTALL_RECORD_PIIK_SIZE) != ERROR_SUCCESS)
        return;
    key.reset();
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, 0, KEY_WRITE | KEY_WOW64_32KEY, &raw) == ERROR_SUCCESS) {
        key.reset(raw);
        RegSetValueExW(key.get(), L"PIIK2", 0, REG_BINARY, bytes + INSTALL_RECORD_PIIK_SIZE, INSTALL_RECORD_PIIK2_SIZE);
    }
}

} // namespace zel::server
