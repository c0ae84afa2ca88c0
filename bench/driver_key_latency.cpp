// Key latency of every real braille driver through the server, in process
// and hosted, in one run: from a key sent by the simulated display (the
// moment the simulator wrote it; for focus, the moment the stand-in display
// library posts the event to the driver's window) to the client's window
// message. The samples cover the phases of the driver's 120 ms timer evenly
// (timer_phase.h). Prints the median and 99th percentile of each driver and
// their differences to tavrin's.
//
//   python3 tests/sim/run_with_sim.py --template build/wine-template --focus
//       --display 3:40:Bench --display quadel:6:40: --hid quadel:1:c006:40:Bench
//       -- build/win/bench/bin/driver_key_latency.exe [samples]
#include <cstdio>
#include <cstdlib>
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

constexpr UINT KEY_MESSAGE = WM_APP + 32;
constexpr double PERIOD_MS = 120;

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

struct Driver {
    const char* label;
    const wchar_t* dll;           // in our folder
    const wchar_t* build;         // the library to install in its place, or null
    int simulator;                // ZEL_SIM id
    long long portsMask;
    std::vector<std::string> setUp;
    // The commands that press (and release) a routing key over cell n.
    std::string (*press)(int n);
    std::string (*release)(int n);   // null: the press command releases too
    bool stampedByLibrary;           // the start is when the stand-in posted the event
};

std::string tavrinPress(int n) { return "press " + std::to_string(n); }
std::string tavrinRelease(int n) { return "release " + std::to_string(n); }
std::string focusPress(int n)
{
    char line[64];
    std::snprintf(line, sizeof line, "event USB 1 0x%x", 0x00010004u | unsigned(n) << 8);
    return line;
}
std::string quadelRoute(int n) { return "route " + std::to_string(n); }

const Driver DRIVERS[] = {
    {"tavrin (serial)", L"tavrin", nullptr, 3, 1 << 3, {}, tavrinPress, tavrinRelease, false},
    {"focus (display library)", L"focus", nullptr, 0, -1, {"display USB|focus|40|3.2"}, focusPress, nullptr, true},
    {"quadel (HID)", L"quadel", L"quadel_sim\\quadel.dll", 1, -1, {}, quadelRoute, nullptr, false},
    {"quadel (serial)", L"quadel", nullptr, 6, 1 << 6, {}, quadelRoute, nullptr, false},
};

struct Figures {
    double median = 0, p99 = 0;
    size_t samples = 0;
};


double postedAtMs(sim::SimDisplay& display, int& count)
{
    static double msPerCount = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1000.0 / double(f.QuadPart);
    }();
    int ok = 0;
    long long counter = 0;
    std::sscanf(display.command("posted").c_str(), "%d %d %lld", &count, &ok, &counter);
    return double(counter) * msPerCount;
}

bool measure(const Driver& d, bool hosted, HWND window, int samples, Figures& out)
{
    sim::SimDisplay display;
    if (!display.connect(d.simulator)) {
        std::printf("%s: no simulated display %d\n", d.label, d.simulator);
        return false;
    }
    for (const std::string& c : d.setUp)
        display.command(c);
    std::wstring name(d.dll);
    testkit::resetSettings(d.portsMask, (L"SOFTWARE\\Orvanel\\ZEL\\" + name).c_str());
    testkit::InstallParts parts{{name}, {{L"focus_standin\\full\\FSBrlDspAPI.DLL", L"FSBrlDspAPI.DLL"}}};
    if (d.build)
        parts.extras.push_back({d.build, name + L"\\" + name + L".dll"});
    std::wstring folder = testkit::installProduct(
        L"C:\\zelbench\\keys_" + name + std::to_wstring(d.simulator) + (hosted ? L"_hosted" : L""), parts);
    writeFile(folder + L"\\" + name + L"\\" + name + L".sdi",
              "[ZEL Driver]\r\nname=Bench\r\ndriver=" + std::string(name.begin(), name.end()) +
                  ".dll\r\nexternal=" + (hosted ? "1" : "0") + "\r\n");
    ServerRun server(folder);
    if (!server.ok() || ZelInit(0, window, KEY_MESSAGE) != 0)
        return false;
    int32_t handle = 0;
    bool open = false;
    for (DWORD start = GetTickCount(); !open && GetTickCount() - start < 20000; pumpMs(100))
        open = ZelOpenBraille(1, &handle) == 0;
    BrailleInfoEx info{};
    if (!open || ZelQueryBrailleEx(1, &info, sizeof info, 44) != 0) {
        std::printf("%s: no unit\n", d.label);
        ZelEnd();
        return false;
    }
    TimerPhases phases(samples, PERIOD_MS, 14);
    std::vector<double> keys;
    double tickSeen = 0;
    for (int i = 0; i < samples; ++i) {
        phases.waitFor(i, tickSeen);
        int posted = 0;
        if (d.stampedByLibrary)
            postedAtMs(display, posted);
        int sent = d.stampedByLibrary ? 0 : sentCount(display);
        int seen = g_keys;
        double start = nowMs();
        display.command(d.press(i % 30));
        while (g_keys == seen && nowMs() - start < 2000)
            pumpMs(1);
        if (g_keys > seen) {
            tickSeen = g_keyAt;
            int now = 0;
            double at = d.stampedByLibrary ? postedAtMs(display, now) : sentAtMs(display, sent + 1);
            if (d.stampedByLibrary ? now > posted : at > 0)
                keys.push_back(g_keyAt - at);
        }
        if (d.release) {
            seen = g_keys;
            display.command(d.release(i % 30));
            for (double t = nowMs(); g_keys == seen && nowMs() - t < 2000;)
                pumpMs(1);
            if (g_keys > seen)
                tickSeen = g_keyAt;
        }
        pumpMs(10);
    }
    ZelCloseBraille(handle);
    ZelEnd();
    out = {percentile(keys, 0.5), percentile(keys, 0.99), keys.size()};
    return keys.size() == size_t(samples);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const int samples = argc > 1 ? _wtoi(argv[1]) : 150;
    HWND window = focusWindow(keyProc);
    bool ok = true;
    for (bool hosted : {false, true}) {
        std::vector<Figures> figures;
        for (const Driver& d : DRIVERS) {
            Figures f;
            ok = measure(d, hosted, window, samples, f) && ok;
            figures.push_back(f);
        }
        for (size_t i = 0; i < figures.size(); ++i)
            std::printf("%-10s %-24s %zu samples: median %6.1f ms, 99th percentile %6.1f ms; against tavrin: "
                        "median %+6.1f ms, 99th %+6.1f ms\n",
                        hosted ? "hosted" : "in process", DRIVERS[i].label, figures[i].samples, figures[i].median,
                        figures[i].p99, figures[i].median - figures[0].median, figures[i].p99 - figures[0].p99);
    }
    std::printf("goals: focus under 5 ms at the median; quadel within 10 ms of tavrin (timer period %.0f ms)\n",
                PERIOD_MS);
    if (!ok)
        std::printf("a run failed\n");
    return ok ? 0 : 1;
}
