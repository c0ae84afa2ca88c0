// A stand-in for the server, copied as zel.exe into a test's install folder,
// so tests can see how the library starts and waits for a server and can
// give it answers the real server never gives. It reads "standin.txt" beside
// itself (lines "key=value") and reports what it sees as debug lines
// "standin: ...". It ends itself after two minutes at the latest.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>

#include "zel/client_share.h"
#include "zel/codes.h"
#include "zel/common/client_list.h"
#include "zel/driver_records.h"
#include "zel/names.h"
#include "zel/request.h"

namespace {

using namespace zel;

constexpr UINT_PTR LIFETIME_TIMER = 1;
constexpr DWORD LIFETIME_MS = 120000;

// Filled once by readConfig before the server does anything else. A key absent from the file is
// absent here, so each caller of setting supplies its own default.
std::map<std::string, long> g_config;
ClientShare* g_share;
HANDLE g_semaphore;
// Both arrays are indexed by the same slot number as g_share->clients and slotUsed. The handle and
// view stay open from attach to detach.
HANDLE g_channels[MAX_CLIENTS];
ClientChannel* g_views[MAX_CLIENTS];

long setting(const char* key, long fallback)
{
    auto it = g_config.find(key);
    return it == g_config.end() ? fallback : it->second;
}

void report(const char* format, ...)
{
    // The prefix is 9 characters, so formatting starts at offset 9. With 690 bytes allowed, the
    // terminator lands at index 698 at the latest, which leaves room for the newline and a new
    // terminator at 699. Longer text is cut, but the line still ends in a newline.
    char text[700] = "standin: ";
    va_list args;
    va_start(args, format);
    vsnprintf(text + 9, sizeof text - 10, format, args);
    va_end(args);
    strncat(text, "\n", sizeof text - strlen(text) - 1);
    OutputDebugStringA(text);
}

std::string narrow(const wchar_t* w)
{
    std::string s;
    // Each UTF-16 unit outside ASCII becomes one '?', so the length in units is kept.
    for (; *w; ++w)
        s += *w < 128 ? char(*w) : '?';
    return s;
}

std::wstring ownFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    // The result has no trailing separator; callers add their own.
    return p.substr(0, p.find_last_of(L"\\/"));
}

void readConfig()
{
    FILE* file = _wfopen((ownFolder() + L"\\standin.txt").c_str(), L"r");
    if (!file)
        return;
    char line[200];
    while (fgets(line, sizeof line, file)) {
        char* equals = strchr(line, '=');
        if (!equals)
            continue;
        *equals = 0;
        // For "ticks=8" the '=' has become the terminator, so the key is "ticks", and strtol stops
        // at the newline after 8. Base 0 also accepts hexadecimal with 0x. Text that is no number
        // gives 0, and a repeated key keeps its last value.
        g_config[line] = strtol(equals + 1, nullptr, 0);
    }
    fclose(file);
}

LRESULT attach(DWORD channelId, DWORD processId)
{
    // With attach=0 the client is refused before the semaphore is touched, and no "attach" line is
    // reported.
    if (!setting("attach", 1))
        return 0;
    // Created with a count of 1, the semaphore acts as a lock over the slots and the client list.
    WaitForSingleObject(g_semaphore, 5000);
    LRESULT reply = 0;
    // Takes the first free slot. If all are used, or the mapping can't be created, reply stays 0,
    // which is the refusal.
    for (int slot = 0; slot < MAX_CLIENTS; ++slot) {
        if (g_share->slotUsed[slot])
            continue;
        wchar_t name[32];
        swprintf(name, 32, names::CHANNEL_FORMAT, unsigned(channelId));
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ClientChannel), name);
        if (!mapping)
            break;
        g_channels[slot] = mapping;
        g_views[slot] = static_cast<ClientChannel*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ClientRecord& r = g_share->clients[slot];
        // Clears what an earlier client left in the slot. The record is filled before it is
        // linked, so nobody walking the list meets a half-written one.
        std::memset(&r, 0, sizeof r);
        r.channelId = channelId;
        r.processId = processId;
        r.focusProcessId = processId;
        g_share->slotUsed[slot] = 1;
        // unlinked_attach=1 gives the client a successful reply although its record was never put
        // in the list.
        if (!setting("unlinked_attach", 0))
            linkAtHead(*g_share, slot);
        reply = LRESULT(uintptr_t(mapping));
        break;
    }
    ReleaseSemaphore(g_semaphore, 1, nullptr);
    report("attach %lx %ld", channelId, long(reply != 0));
    return reply;
}

void detach(int32_t offset)
{
    WaitForSingleObject(g_semaphore, 5000);
    // The offset comes from a message, so it must name a linked record before it is turned into an
    // index. A repeated detach changes nothing but is still reported.
    if (isLinked(*g_share, offset)) {
        int slot = recordSlot(offset);
        unlink(*g_share, slot);
        g_share->slotUsed[slot] = 0;
        UnmapViewOfFile(g_views[slot]);
        CloseHandle(g_channels[slot]);
        g_views[slot] = nullptr;
        g_channels[slot] = nullptr;
    }
    ReleaseSemaphore(g_semaphore, 1, nullptr);
    report("detach %ld", long(offset));
}

ClientChannel* channelOf(int32_t offset)
{
    int slot = recordSlot(offset);
    // Null for a negative slot and for a slot without a channel, so callers must test the result.
    return slot >= 0 ? g_views[slot] : nullptr;
}

LRESULT configuration(WPARAM code, LPARAM value)
{
    report("config %ld %ld", long(code), long(value));
    switch (int32_t(code)) {
    case CTL_DETECT_NUM_SYNTH:
    case CTL_DETECT_NUM_BRAILLE:
    case CTL_NUM_SYNTH:
    case CTL_NUM_BRAILLE:
        return setting("units", 0);
    case CTL_LOAD_DRIVER:
        if (ClientChannel* c = channelOf(int32_t(value))) {
            // The name lies in memory the client writes, so the scan stops at 400 characters if no
            // terminator is found.
            const auto* name = reinterpret_cast<const wchar_t*>(c->data);
            report("loaddriver hasData=%u length=%u", c->request.hasData, unsigned(wcsnlen(name, 400)));
        }
        return setting("load_result", RESULT_BAD_HANDLE);
    case CTL_GET_DRIVER_INFO:
        if (ClientChannel* c = channelOf(int32_t(value))) {
            report("driverinfo index=%d", c->request.value);
            // With driver_info=0 the channel is left as the client sent it. The return value is 0
            // either way, so only the channel shows whether an answer was given.
            if (setting("driver_info", 1)) {
                auto* info = reinterpret_cast<DriverInfo*>(c->data);
                std::memset(info, 0, sizeof *info);
                wcscpy(info->name, L"Stand-in driver");
                info->enabled = 1;
                c->request.hasData = 1;
            }
        }
        return 0;
    default:
        return 0;
    }
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERY_VERSION:
        // Lets a test pose as a server of another build, for example with version=201.
        return setting("version", BUILD_NUMBER);
    case WM_CLIENT_ATTACH:
        return attach(DWORD(wParam), DWORD(lParam));
    case WM_CLIENT_DETACH:
        detach(int32_t(lParam));
        return 0;
    case WM_CONFIGURATION_REQUEST:
        return configuration(wParam, lParam);
    case WM_CLOSE_IF_IDLE:
        report("close-if-idle");
        PostQuitMessage(0);
        return 1;
    case WM_QUIT_REQUEST:
        PostQuitMessage(0);
        return 1;
    case WM_TIMER:
        if (wParam == LIFETIME_TIMER)
            PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    readConfig();
    const wchar_t* commandLine = GetCommandLineW();
    // The same flag picks the names of both the semaphore and the share, so that they belong to
    // the same desktop's pair.
    bool logon = wcsstr(commandLine, L"/l") != nullptr;
    wchar_t folder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, folder);
    report("args %s", narrow(commandLine).c_str());
    report("cwd %s", narrow(folder).c_str());

    g_semaphore = CreateSemaphoreW(nullptr, 1, 1, logon ? names::CLIENT_SEMAPHORE_LOGON : names::CLIENT_SEMAPHORE);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, CLIENT_SHARE_SIZE,
                                        logon ? names::CLIENT_SHARE_LOGON : names::CLIENT_SHARE);
    // Must be read directly after CreateFileMappingW, before another call can replace the error
    // code. An existing share opens successfully too, and only this code tells the two apart.
    bool fresh = GetLastError() != ERROR_ALREADY_EXISTS;
    g_share = static_cast<ClientShare*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, CLIENT_SHARE_SIZE));
    if (!g_share)
        return 1;
    // An existing share keeps its contents, including clients already in its list.
    if (fresh) {
        g_share->size = CLIENT_SHARE_SIZE;
        g_share->firstClient = NO_RECORD;
        g_share->outputOwner = NO_RECORD;
    }

    // Progress while "loading": one word of the statistics changes per tick.
    long ticks = setting("ticks", 0), tickMs = setting("tick_ms", 1000);
    for (long t = 0; t < ticks; ++t) {
        Sleep(DWORD(tickMs));
        volatile uint32_t* words = reinterpret_cast<volatile uint32_t*>(&g_share->loadStatistics);
        // Ticks go round the eight words: tick 0 and tick 8 both change word 0. Adding one
        // guarantees that each tick is visible as a change.
        words[t % 8] = words[t % 8] + 1;
        report("tick %ld", t);
    }

    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.lpszClassName = names::SERVER_CLASS;
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, names::SERVER_CLASS, names::SERVER_TITLE, 0, 0, 0, 10, 10, nullptr, nullptr,
                                  instance, nullptr);
    // The lifetime counts from here, after the ticks, and the timer message is handled only once
    // the loop below runs.
    SetTimer(window, LIFETIME_TIMER, LIFETIME_MS, nullptr);
    long publishAfter = setting("publish_after", 0);
    // A negative value leaves the window working but its handle out of the share, so a client
    // waiting for serverWindow sees no server.
    if (publishAfter >= 0) {
        Sleep(DWORD(publishAfter));
        // Window handles have 32 significant bits even in a 64-bit process, so the low word holds
        // all of it.
        g_share->serverWindow = {uint32_t(uintptr_t(window)), 0};
        report("published");
    } else {
        report("never publishing");
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    // Withdraws the handle only if it is still this window's, so that one published by another
    // server in the meantime survives.
    if (g_share->serverWindow.low == uint32_t(uintptr_t(window)))
        g_share->serverWindow = {};
    report("exit");
    return 0;
}
