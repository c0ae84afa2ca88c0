/*
 * Starts the server program and waits until it has put its window into the share. The install
 * record comes from the caller or the registry, and its build number must match before anything is
 * launched. The window and the load statistics in the share are cleared before the launch, because
 * the wait reads both: the window as the sign of success, the statistics as the sign of progress.
 * StartupWatch ends the wait when the statistics stand still too long.
 */
#include "server_start.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "library.h"
#include "zel/codes.h"
#include "zel/common/guarded_copy.h"
#include "zel/common/scoped_handle.h"
#include "zel/names.h"

namespace zel::client {
namespace {

constexpr const wchar_t* RECORD_KEY = names::SETTINGS_KEY;

// Start parameters by [the caller gave the record][Winlogon desktop].
constexpr const wchar_t* START_PARAMETERS[2][2] = {
    {L"zel.exe /s", L"zel.exe /s /l"},
    {L"zel.exe /s /p", L"zel.exe /s /p /l"},
};

// The 32-bit registry view is named explicitly, so 32-bit and 64-bit processes read the same key.
// A failed open gives an empty handle, which callers test.
ScopedRegistryKey openRecordKey()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return ScopedRegistryKey();
    return ScopedRegistryKey(key);
}

// Reads a binary value into `size` bytes at `target`, zero-padded or cut.
enum class ValueRead { Done, WrongType, Failed };
// Asks for type and size first, then reads. `target` is written only for Done: a value of 10 bytes
// read into 16 leaves the last 6 zero, and a longer one is cut.
ValueRead readBinary(HKEY key, const wchar_t* name, void* target, size_t size)
{
    DWORD type = 0, length = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &length) != ERROR_SUCCESS)
        return ValueRead::Failed;
    if (type != REG_BINARY)
        return ValueRead::WrongType;
    // At least one byte, so an empty value still has a buffer to point to.
    std::vector<uint8_t> bytes(std::max<DWORD>(length, 1));
    if (RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &length) != ERROR_SUCCESS || type != REG_BINARY)
        return ValueRead::Failed;
    std::memset(target, 0, size);
    std::memcpy(target, bytes.data(), std::min<size_t>(size, length));
    return ValueRead::Done;
}

// The words may come from different moments. That is enough for StartupWatch, which only asks
// whether anything changed.
LoadStatistics readStatistics(const ClientShare& share)
{
    // Read word by word from memory the server is changing.
    LoadStatistics now;
    const volatile uint32_t* from = reinterpret_cast<const volatile uint32_t*>(&share.loadStatistics);
    uint32_t* to = reinterpret_cast<uint32_t*>(&now);
    for (size_t i = 0; i < sizeof now / sizeof(uint32_t); ++i)
        to[i] = from[i];
    return now;
}

bool launch(const wchar_t* program, const wchar_t* parameters, const wchar_t* folder)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error box when the program is missing: the client gets a result instead.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpFile = program;
    info.lpParameters = parameters;
    info.lpDirectory = folder;
    info.nShow = SW_SHOW;
    // ShellExecuteExW reports success in hInstApp with a value above 32; lower ones are error
    // codes.
    return ShellExecuteExW(&info) && reinterpret_cast<uintptr_t>(info.hInstApp) > 32;
}

} // namespace

// Any changed byte restarts the silence period. The unsigned difference stays right when the tick
// count wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
bool StartupWatch::hopeful(const LoadStatistics& now, uint32_t tick)
{
    if (std::memcmp(&now, &last_, sizeof now) != 0) {
        last_ = now;
        mark_ = tick;
        return true;
    }
    return tick - mark_ <= STARTUP_SILENCE_LIMIT_MS;
}

// Fills the record from two registry values. PIIK is required, whereas a missing PIIK2 just leaves
// its part zero.
int32_t readInstallRecord(InstallRecord& record)
{
    std::memset(&record, 0, sizeof record);
    {
        ScopedRegistryKey key = openRecordKey();
        if (!key)
            return RESULT_NOT_CONNECTED;
        switch (readBinary(key.get(), L"PIIK", &record, INSTALL_RECORD_PIIK_SIZE)) {
        case ValueRead::Failed:
            return RESULT_NOT_CONNECTED;
        case ValueRead::WrongType:
            return 0;   // left unfilled: the build check refuses it
        case ValueRead::Done:
            break;
        }
    }
    // Widened before the second read, so any of these fields that PIIK2 covers takes its value
    // from there.
    record.language = record.language16;
    record.build = record.build16;
    if (ScopedRegistryKey key = openRecordKey())
        readBinary(key.get(), L"PIIK2", reinterpret_cast<uint8_t*>(&record) + INSTALL_RECORD_PIIK_SIZE,
                   INSTALL_RECORD_PIIK2_SIZE);
    return 0;
}

int32_t startServer(const InstallRecord* callerRecord)
{
    ClientShare* share = g_library.share();
    // A window left by an earlier server would end the wait below at once.
    share->serverWindow = {};

    InstallRecord record;
    if (callerRecord) {
        // The caller's memory is copied once, so the build that is checked and the folder that is
        // launched come from the same private record.
        if (!guardedCopy(&record, callerRecord, sizeof record))
            return RESULT_BAD_BUFFER;
    } else if (int32_t result = readInstallRecord(record)) {
        return result;
    }
    if (record.build != BUILD_NUMBER)
        return RESULT_INCOMPATIBLE;

    wchar_t program[300];
    // Ended before formatting, since the folder may fill its array. At most 259 characters plus
    // "\zel.exe" and the zero make 268, within the 300.
    record.installFolder[259] = 0;
    swprintf(program, 300, L"%ls\\zel.exe", record.installFolder);

    std::memset(&share->loadStatistics, 0, sizeof share->loadStatistics);
    // A caller's record on the Winlogon desktop picks row 1, column 1: "zel.exe /s /p /l".
    const wchar_t* parameters = START_PARAMETERS[callerRecord ? 1 : 0][g_library.onWinlogonDesktop() ? 1 : 0];
    if (!launch(program, parameters, g_library.folder()))
        return RESULT_NOT_CONNECTED;

    StartupWatch watch(GetTickCount());
    // There is no limit on the total time: a slow start may go on as long as its statistics keep
    // changing.
    while (!g_library.namedServerWindow()) {
        Sleep(STARTUP_POLL_MS);
        // Lets messages sent to this thread's windows through meanwhile.
        MSG msg;
        // PM_NOREMOVE leaves posted messages in the queue for the client's own loop.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        if (!watch.hopeful(readStatistics(*share), GetTickCount()))
            return RESULT_NOT_CONNECTED;
    }
    return 0;
}

} // namespace zel::client
