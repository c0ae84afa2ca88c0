// End-to-end latency of a serial braille display through the server, in
// process and in a driver host: from ZelSetDisplayStrip to the simulator's
// last byte of the frame, and from the simulator pressing a routing key to
// the client's window message. Every sample starts at a random phase of the
// driver's timer (a pumped wait of 0 to 2 periods first), so the figures are
// what a user meets, not one phase of the timer. Prints median and 99th
// percentile against the 120 ms period.
//
//   python3 tests/sim/run_with_sim.py --template build/wine-template
//       --display 3:40:Bench -- build/win/bin/display_latency.exe [samples]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_install.h"
#include "sim_client.h"
#include "wine_support.h"
#include "zel/codes.h"
#include "zel/zel32.h"

using namespace zel;
using namespace zel::bench;

namespace {

constexpr UINT KEY_MESSAGE = WM_APP + 31;
constexpr int32_t BRAILLE = int32_t(BRAILLE_HANDLE_TAG | 1);
constexpr double PERIOD_MS = 120;
constexpr int DISPLAY_COM = 3;

int g_keys = 0;
double g_keyAt = 0;

LRESULT CALLBACK keyProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == KEY_MESSAGE) {
        g_keyAt = nowMs();
        ++g_keys;
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

// Pumps this thread's messages for ms, so the client's key messages and the
// library's sent messages keep running.
void pumpMs(double ms)
{
    double end = nowMs() + ms;
    for (double now = nowMs(); now < end; now = nowMs()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(end - now) + 1, QS_ALLINPUT);
    }
}

struct Age {
    int frames = 0;
    double ms = 0;  // since the last frame's last byte
};

Age frameAge(sim::SimDisplay& display)
{
    Age a;
    std::string reply = display.command("age");
    long long us = 0;
    if (std::sscanf(reply.c_str(), "%d %lld", &a.frames, &us) == 2)
        a.ms = double(us) / 1000.0;
    return a;
}

void report(const char* mode, const char* what, const std::vector<double>& v)
{
    std::printf("%s %s: %zu samples, median %.1f ms (%.2f periods), 99th percentile %.1f ms (%.2f periods), "
                "goal median 70 ms, 99th 130 ms\n",
                mode, what, v.size(), percentile(v, 0.5), percentile(v, 0.5) / PERIOD_MS, percentile(v, 0.99),
                percentile(v, 0.99) / PERIOD_MS);
}

std::wstring installTavrin(bool hosted)
{
    std::wstring folder = installDriver(hosted ? L"tavrin_hosted" : L"tavrin_in_process", L"tavrin", hosted);
    CopyFileW((binFolder() + L"\\tvr00044.ini").c_str(), (folder + L"\\driver\\tvr00044.ini").c_str(), FALSE);
    return folder;
}

bool run(bool hosted, HWND window, sim::SimDisplay& display, int samples, std::mt19937& random)
{
    const char* mode = hosted ? "hosted" : "in process";
    tavrin::test::resetSettings(1 << DISPLAY_COM);
    ServerRun server(installTavrin(hosted));
    if (!server.ok() || ZelInit(0, window, KEY_MESSAGE) != 0)
        return false;
    int32_t handle = 0;
    BrailleInfoEx info{};
    StripInfo strip{};
    bool open = false;
    for (DWORD start = GetTickCount(); !open && GetTickCount() - start < 20000; pumpMs(100))
        open = ZelOpenBraille(1, &handle) == 0;
    if (!open || ZelQueryBrailleEx(1, &info, sizeof info, 44) != 0 ||
        ZelQueryStrip(1, 0, &strip, sizeof strip, 44) != 0) {
        ZelEnd();
        return false;
    }
    std::uniform_real_distribution<double> phase(0, 2 * PERIOD_MS);
    std::vector<DisplayCell> cells(strip.count ? strip.count : 40);
    std::vector<double> shown, keys;
    for (int i = 0; i < samples; ++i) {
        pumpMs(phase(random));
        for (size_t k = 0; k < cells.size(); ++k)
            cells[k] = {uint8_t((i + k) % 64 ? (i + k) % 64 : 1), 0};
        int before = frameAge(display).frames;
        double start = nowMs();
        if (ZelSetDisplayStrip(BRAILLE, 0, cells.data()) != 0)
            break;
        for (;;) {
            Age a = frameAge(display);
            double now = nowMs();
            if (a.frames > before) {
                shown.push_back(now - start - a.ms);
                break;
            }
            if (now - start > 2000)
                break;
            pumpMs(1);
        }

        pumpMs(phase(random));
        int seen = g_keys;
        start = nowMs();
        display.command("press " + std::to_string(i % 40));
        while (g_keys == seen && nowMs() - start < 2000)
            pumpMs(1);
        if (g_keys > seen)
            keys.push_back(g_keyAt - start);
        seen = g_keys;
        display.command("release " + std::to_string(i % 40));
        for (double t = nowMs(); g_keys == seen && nowMs() - t < 2000;)
            pumpMs(1);
    }
    ZelCloseBraille(handle);
    ZelEnd();
    report(mode, "display update (call to last byte)", shown);
    report(mode, "key (press to window message)", keys);
    return shown.size() == size_t(samples) && keys.size() == size_t(samples);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const int samples = argc > 1 ? _wtoi(argv[1]) : 100;
    sim::SimDisplay display;
    if (!display.connect(DISPLAY_COM)) {
        std::printf("no simulated display on COM%d (run under tests/sim/run_with_sim.py)\n", DISPLAY_COM);
        return 1;
    }
    std::mt19937 random(20);
    HWND window = focusWindow(keyProc);
    bool ok = run(false, window, display, samples, random) && run(true, window, display, samples, random);
    if (!ok)
        std::printf("a run failed\n");
    return ok ? 0 : 1;
}
