// End-to-end latency of braille displays through the server, in process and
// in a driver host: from ZelSetDisplayStrip to the simulator's last byte of
// the frame, and from the simulator pressing a routing key to the client's
// window message (from the moment the simulator sent the key). The samples
// cover the phases of the driver's timer evenly (timer_phase.h), so the
// figures are what a user meets, not one phase of the timer, and a driver's
// median is not moved by where random phases fell. Prints median and 99th percentile
// against the 120 ms period, for tavrin (serial), hexaran over HID (the test
// build's simulator backend) and selvane (serial) in one run, and each
// display's figures against tavrin's.
//
//   python3 tests/sim/run_with_sim.py --template build/wine-template
//       --display 3:40:Bench --display selvane:5:80 --hid hexaran:100:6201:40:
//       -- build/win/bench/bin/display_latency.exe [samples]
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "bench_install.h"
#include "zel/testkit/sim_display.h"
#include "zel/testkit/braille_driver.h"
#include "timer_phase.h"
#include "zel/codes.h"
#include "zel/zel32.h"

using namespace zel;
using namespace zel::bench;

namespace {

constexpr UINT KEY_MESSAGE = WM_APP + 31;
constexpr int32_t BRAILLE = int32_t(BRAILLE_HANDLE_TAG | 1);
constexpr double PERIOD_MS = 120;

// One display and how it is reached.
struct Device {
    const char* label;
    const wchar_t* dll;         // the driver's name
    const wchar_t* build;       // a test build of the library in place of the product's; or null
    int simulator;              // the display's control connection (ZEL_SIM)
    long long ports;            // "Serial Ports"
    const char* press;          // simulator command pressing routing key N
    const char* release;        // and releasing it; null when the display reports presses only
};

const Device DEVICES[] = {
    {"tavrin serial", L"tavrin", nullptr, 3, 1 << 3, "press", "release"},
    {"hexaran HID", L"hexaran", L"hexaran_sim\\hexaran.dll", 100, 0, "route", nullptr},
    {"selvane serial", L"selvane", nullptr, 5, 1 << 5, "press", "release"},
};

struct Figures {
    double shownMedian = 0, shown99 = 0, keyMedian = 0, key99 = 0;
};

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

void report(const char* device, const char* mode, const char* what, const std::vector<double>& v)
{
    std::printf("%s, %s, %s: %zu samples, median %.1f ms (%.2f periods), 99th percentile %.1f ms (%.2f periods), "
                "goal median 70 ms, 99th 130 ms\n",
                device, mode, what, v.size(), percentile(v, 0.5), percentile(v, 0.5) / PERIOD_MS, percentile(v, 0.99),
                percentile(v, 0.99) / PERIOD_MS);
}

std::wstring install(const Device& d, bool hosted)
{
    std::wstring name = std::wstring(d.dll) + (hosted ? L"_hosted" : L"_in_process");
    std::wstring driver = std::wstring(d.dll) + L"\\" + d.dll;
    testkit::InstallParts parts{{d.dll}};
    if (d.build)
        parts.extras.push_back({d.build, driver + L".dll"});
    std::wstring folder = testkit::installProduct(L"C:\\zelbench\\" + name, parts);
    std::string dll(d.dll, d.dll + wcslen(d.dll));
    writeFile(folder + L"\\" + driver + L".sdi",
              "[ZEL Driver]\r\nname=Bench\r\ndriver=" + dll + ".dll\r\nexternal=" + (hosted ? "1" : "0") + "\r\n");
    return folder;
}

bool run(const Device& d, bool hosted, HWND window, int samples, Figures& figures)
{
    const char* mode = hosted ? "hosted" : "in process";
    sim::SimDisplay display;
    if (!display.connect(d.simulator)) {
        std::printf("no simulated %s display (run under tests/sim/run_with_sim.py)\n", d.label);
        return false;
    }
    testkit::resetSettings(d.ports, (std::wstring(L"SOFTWARE\\Orvanel\\ZEL\\") + d.dll).c_str());
    ServerRun server(install(d, hosted));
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
    TimerPhases updatePhases(samples, PERIOD_MS, 20), keyPhases(samples, PERIOD_MS, 21);
    std::vector<DisplayCell> cells(strip.count ? strip.count : 40);
    std::vector<double> shown, keys;
    double tickSeen = 0;
    for (int i = 0; i < samples; ++i) {
        updatePhases.waitFor(i, tickSeen);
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

        keyPhases.waitFor(i, tickSeen);
        int seen = g_keys;
        int sent = sentCount(display);
        start = nowMs();
        display.command(std::string(d.press) + " " + std::to_string(i % 40));
        while (g_keys == seen && nowMs() - start < 2000)
            pumpMs(1);
        double pressed = sentAtMs(display, sent + 1);
        if (g_keys > seen && pressed > 0) {
            keys.push_back(g_keyAt - pressed);
            tickSeen = g_keyAt;
        }
        if (!d.release)
            continue;
        seen = g_keys;
        display.command(std::string(d.release) + " " + std::to_string(i % 40));
        for (double t = nowMs(); g_keys == seen && nowMs() - t < 2000;)
            pumpMs(1);
        if (g_keys > seen)
            tickSeen = g_keyAt;
    }
    ZelCloseBraille(handle);
    ZelEnd();
    report(d.label, mode, "display update (call to last byte)", shown);
    report(d.label, mode, "key (press to window message)", keys);
    figures = {percentile(shown, 0.5), percentile(shown, 0.99), percentile(keys, 0.5), percentile(keys, 0.99)};
    return shown.size() == size_t(samples) && keys.size() == size_t(samples);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const int samples = argc > 1 ? _wtoi(argv[1]) : 150;
    HWND window = focusWindow(keyProc);
    bool ok = true;
    for (bool hosted : {false, true}) {
        Figures tavrin;
        for (const Device& d : DEVICES) {
            Figures f;
            ok = run(d, hosted, window, samples, f) && ok;
            if (&d == &DEVICES[0]) {
                tavrin = f;
                continue;
            }
            std::printf("%s, %s, against tavrin (goal: within 10 ms): display median %+.1f ms, 99th %+.1f ms; "
                        "key median %+.1f ms, 99th %+.1f ms\n",
                        d.label, hosted ? "hosted" : "in process", f.shownMedian - tavrin.shownMedian,
                        f.shown99 - tavrin.shown99, f.keyMedian - tavrin.keyMedian, f.key99 - tavrin.key99);
        }
    }
    if (!ok)
        std::printf("a run failed\n");
    return ok ? 0 : 1;
}
