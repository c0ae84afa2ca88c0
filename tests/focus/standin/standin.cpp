// A stand-in for the maker's display library, for tests only: every call the
// driver makes is forwarded, one line each, to the display simulator
// (tests/sim/focus_sim.py) on the loopback port named "0:<port>" in ZEL_SIM,
// which logs it and answers for the simulated display. Display events come
// from the simulator on a socket of each open display; a message-only window
// of the calling thread receives them (no thread of its own, so nothing has
// to be stopped while the loader lock is held) and posts them to the
// driver's window.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "zel/testkit/sim_display.h"

namespace {

constexpr UINT WM_EVENT_SOCKET = WM_APP + 1;
constexpr const wchar_t* EVENT_WINDOW_CLASS = L"ZelFocusStandInEvents";

HINSTANCE g_instance = nullptr;
CRITICAL_SECTION g_lock;
zel::sim::SimDisplay* g_calls = nullptr;
HWND g_eventWindow = nullptr;
bool g_classRegistered = false;

struct OpenDisplay {
    zel::sim::SimDisplay* channel = nullptr;   // the display's event connection
    SOCKET events = INVALID_SOCKET;
    HWND target = nullptr;
    UINT message = 0;
    std::string pending;   // a partly received event line
};
std::map<int, OpenDisplay> g_displays;

bool sendLine(SOCKET s, const std::string& line)
{
    std::string out = line + "\n";
    return send(s, out.data(), int(out.size()), 0) == int(out.size());
}

// One call: "call <name> <args>" out, "<result>|<text>" back. Without a
// simulator every call fails (0, or -1 for an open).
int call(const std::string& request, std::string* text = nullptr, int failure = 0)
{
    EnterCriticalSection(&g_lock);
    if (!g_calls) {
        g_calls = new zel::sim::SimDisplay;
        if (!g_calls->connect(0)) {
            delete g_calls;
            g_calls = nullptr;
        }
    }
    std::string reply = g_calls ? g_calls->command("call " + request) : std::string();
    LeaveCriticalSection(&g_lock);
    if (reply.empty())
        return failure;
    size_t bar = reply.find('|');
    if (text)
        *text = bar == std::string::npos ? std::string() : reply.substr(bar + 1);
    return std::atoi(reply.c_str());
}

int copyText(int result, const std::string& text, char* buffer, int size)
{
    if (!result || !buffer || size <= 0)
        return 0;
    int n = int(text.size()) < size - 1 ? int(text.size()) : size - 1;
    memcpy(buffer, text.data(), size_t(n));
    buffer[n] = 0;
    return result;
}

// Events of one display arrived: each line "<kind> <lParam>" is posted to the
// driver's window, then the simulator hears when it was posted.
void deliver(SOCKET s)
{
    for (auto& [handle, d] : g_displays) {
        if (d.events != s)
            continue;
        char chunk[512];
        int n = recv(s, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        d.pending.append(chunk, size_t(n));
        size_t end;
        while ((end = d.pending.find('\n')) != std::string::npos) {
            std::string line = d.pending.substr(0, end);
            d.pending.erase(0, end + 1);
            unsigned long kind = 0, data = 0;
            if (std::sscanf(line.c_str(), "%lu %li", &kind, reinterpret_cast<long*>(&data)) != 2)
                continue;
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            BOOL posted = PostMessageW(d.target, d.message, WPARAM(kind), LPARAM(data));
            char note[64];
            std::snprintf(note, sizeof note, "posted %d %lld", posted ? 1 : 0, now.QuadPart);
            sendLine(s, note);
        }
        return;
    }
}

LRESULT CALLBACK eventWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_EVENT_SOCKET) {
        if (WSAGETSELECTEVENT(lParam) == FD_READ)
            deliver(SOCKET(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool ensureEventWindow()
{
    if (g_eventWindow && IsWindow(g_eventWindow))
        return true;
    if (!g_classRegistered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = eventWindowProc;
        wc.hInstance = g_instance;
        wc.lpszClassName = EVENT_WINDOW_CLASS;
        g_classRegistered = RegisterClassW(&wc) != 0;
    }
    g_eventWindow = CreateWindowExW(0, EVENT_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_instance,
                                    nullptr);
    return g_eventWindow != nullptr;
}

void closeEvents(int handle)
{
    auto it = g_displays.find(handle);
    if (it == g_displays.end())
        return;
    delete it->second.channel;
    g_displays.erase(it);
    if (g_displays.empty() && g_eventWindow) {
        DestroyWindow(g_eventWindow);
        g_eventWindow = nullptr;
    }
}

std::string number(long long v) { return std::to_string(v); }

} // namespace

extern "C" {

int __stdcall fbOpen(const char* port, HWND window, int message)
{
    std::string name = port ? port : "";
    int handle = call("fbOpen " + name + "|" + number(message), nullptr, -1);
    if (handle == -1)
        return -1;
    OpenDisplay d;
    d.target = window;
    d.message = UINT(message);
    d.channel = new zel::sim::SimDisplay;
    bool ok = d.channel->connect(0) && d.channel->command("events " + number(handle)) == "ok" && ensureEventWindow();
    d.events = SOCKET(d.channel->socketHandle());
    if (!ok || WSAAsyncSelect(d.events, g_eventWindow, WM_EVENT_SOCKET, FD_READ | FD_CLOSE) != 0) {
        delete d.channel;
        call("fbClose " + number(handle));
        return -1;
    }
    g_displays[handle] = d;
    return handle;
}

int __stdcall fbClose(int handle)
{
    closeEvents(handle);
    return call("fbClose " + number(handle));
}

int __stdcall fbWrite(int handle, int offset, int count, const unsigned char* cells)
{
    std::string hex;
    char two[3];
    for (int i = 0; cells && i < count && i < 512; ++i) {
        std::snprintf(two, sizeof two, "%02x", cells[i]);
        hex += two;
    }
    return call("fbWrite " + number(handle) + "|" + number(offset) + "|" + number(count) + "|" + hex);
}

int __stdcall fbGetCellCount(int handle) { return call("fbGetCellCount " + number(handle)); }

int __stdcall fbGetDisplayName(int handle, char* buffer, int size)
{
    std::string text;
    int r = call("fbGetDisplayName " + number(handle) + "|" + number(size), &text);
    return copyText(r, text, buffer, size);
}

int __stdcall fbGetFirmwareVersion(int handle, char* buffer, int size)
{
    std::string text;
    int r = call("fbGetFirmwareVersion " + number(handle) + "|" + number(size), &text);
    return copyText(r, text, buffer, size);
}

int __stdcall fbSetVariBraille(int handle, int firmness)
{
    return call("fbSetVariBraille " + number(handle) + "|" + number(firmness));
}

int __stdcall fbConfigure(int handle, int mode) { return call("fbConfigure " + number(handle) + "|" + number(mode)); }

int __stdcall fbIsCommandPending(int handle) { return call("fbIsCommandPending " + number(handle)); }

int __stdcall fbDidLastCommandSucceed(int handle) { return call("fbDidLastCommandSucceed " + number(handle)); }

int __stdcall fbBeep(int handle) { return call("fbBeep " + number(handle)); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        InitializeCriticalSection(&g_lock);
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        for (auto& [handle, d] : g_displays)
            delete d.channel;
        g_displays.clear();
        delete g_calls;
        g_calls = nullptr;
        if (g_eventWindow)
            DestroyWindow(g_eventWindow);
        g_eventWindow = nullptr;
        if (g_classRegistered)
            UnregisterClassW(EVENT_WINDOW_CLASS, instance);
        DeleteCriticalSection(&g_lock);
    }
    return TRUE;
}

} // extern "C"
