// Braille figures through Zel32.dll and the server, in process and in a
// driver host: the median round trip of ZelSetDisplayStrip with the fake
// strip driver's display strip (40 cells, 80 bytes) against the bare
// cross-process SendMessage round trip sampled alternately; and the median
// and 99th percentile of the time from a driver's key callback to the
// client's window message (the benchmark key driver stamps each callback).
//   braille_roundtrip.exe
#include <cstdio>
#include <vector>

#include "bench_install.h"
#include "zel/codes.h"
#include "zel/zel32.h"

using namespace zel;
using namespace zel::bench;

namespace {

constexpr int RUNS = 2000;
constexpr int KEYS = 250;
constexpr UINT KEY_MESSAGE = WM_APP + 30;
constexpr int32_t BRAILLE = int32_t(BRAILLE_HANDLE_TAG | 1);

struct Stamp {
    volatile LONG count;
    LONGLONG counter;
};

std::vector<double> g_latencies;
Stamp* g_stamp = nullptr;
double g_msPerCount = 0;

LRESULT CALLBACK keyProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == KEY_MESSAGE && g_stamp) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        g_latencies.push_back(double(now.QuadPart - g_stamp->counter) * g_msPerCount);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

// Opens unit 1 for this thread's new context and learns its strips.
bool openUnit(HWND window)
{
    if (ZelInit(0, window, KEY_MESSAGE) != 0)
        return false;
    int32_t handle = 0;
    BrailleInfoEx ex{};
    StripInfo strip{};
    return ZelOpenBraille(1, &handle) == 0 && ZelQueryBrailleEx(1, &ex, sizeof ex, 44) == 0 &&
           ZelQueryStrip(1, 0, &strip, sizeof strip, 44) == 0;
}

void closeUnit()
{
    ZelCloseBraille(BRAILLE);
    ZelEnd();
}

bool displayRoundTrip(bool hosted, HWND echo, HWND window)
{
    ServerRun server(installDriver(hosted ? L"display_hosted" : L"display_in_process", L"fake_strip", hosted,
                                   "units=1\r\nlog=0\r\n"));
    if (!server.ok() || !openUnit(window))
        return false;
    DisplayCell cells[40];
    for (int i = 0; i < 40; ++i)
        cells[i] = {uint8_t(i), 0};
    if (ZelSetDisplayStrip(BRAILLE, 0, cells) != 0) {
        closeUnit();
        return false;
    }
    std::vector<double> m = rotatedMediansMs(
        RUNS, {[&] { SendMessageW(echo, WM_APP, 0, 1); }, [&] { ZelSetDisplayStrip(BRAILLE, 0, cells); }});
    std::printf("%s: bare round trip %.4f ms; ZelSetDisplayStrip (40 cells) %.4f ms = %.2f x bare (goal %.2f)\n",
                hosted ? "hosted" : "in process", m[0], m[1], m[1] / m[0], hosted ? 2.5 : 1.25);
    closeUnit();
    return true;
}

bool keyLatency(bool hosted, HWND echo, HWND window)
{
    ServerRun server(installDriver(hosted ? L"keys_hosted" : L"keys_in_process", L"bench_key_driver", hosted));
    if (!server.ok())
        return false;
    HANDLE m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"ZelBenchKeyStamp");
    if (!m) {
        // A hosted driver makes the mapping in the host, after the server window: give it a moment.
        Sleep(500);
        m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"ZelBenchKeyStamp");
    }
    g_stamp = m ? static_cast<Stamp*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Stamp))) : nullptr;
    if (!g_stamp || !openUnit(window))
        return false;
    g_latencies.clear();
    DWORD start = GetTickCount();
    while (g_latencies.size() < size_t(KEYS) && GetTickCount() - start < 30000) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    closeUnit();
    std::vector<double> bare;
    for (int i = 0; i < RUNS; ++i) {
        double t = nowMs();
        SendMessageW(echo, WM_APP, 0, 1);
        bare.push_back(nowMs() - t);
    }
    double b = percentile(bare, 0.5);
    std::printf("%s: %u keys; callback to window message median %.4f ms, 99th percentile %.4f ms; bare round trip "
                "%.4f ms (goal in process: at most %.4f ms)\n",
                hosted ? "hosted" : "in process", unsigned(g_latencies.size()), percentile(g_latencies, 0.5),
                percentile(g_latencies, 0.99), b, b + 1.0);
    UnmapViewOfFile(g_stamp);
    g_stamp = nullptr;
    CloseHandle(m);
    return true;
}

} // namespace

int wmain()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_msPerCount = 1000.0 / double(frequency.QuadPart);
    HANDLE echoProcess = startProgram(L"echo_window.exe", L"");
    HWND echo = waitForWindow(L"ZelBenchEcho", L"ZelBenchEcho", 20000);
    if (!echo)
        return 1;
    // The focus is ours, so the output is ours and the keys come here.
    HWND window = focusWindow(keyProc);
    bool ok = displayRoundTrip(false, echo, window) && displayRoundTrip(true, echo, window) &&
              keyLatency(false, echo, window) && keyLatency(true, echo, window);
    PostMessageW(echo, WM_CLOSE, 0, 0);
    WaitForSingleObject(echoProcess, 5000);
    if (!ok)
        std::printf("a run failed\n");
    return ok ? 0 : 1;
}
