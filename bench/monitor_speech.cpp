// The speech round trip (ZelAppend + ZelSpeak through Zel32.dll, the server
// and the fake speech driver in process) with the unit's monitor window open
// and with it closed, in alternating phases of one run, so both see the same
// machine load. A phase is long enough for the monitor to fill up to the text
// it keeps and drop its oldest text. The figure is the ratio of the two rates.
//   monitor_speech.exe   (under Wine: tests/kit/wine-run bin/monitor_speech.exe)
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_install.h"
#include "zel/codes.h"
#include "zel/zel32.h"

using namespace zel;
using namespace zel::bench;

namespace {

constexpr int ROUNDS = 5;
constexpr int CALLS = 2000;   // about 90,000 characters of monitor text a phase
bool g_failed = false;
constexpr int32_t SYNTH = int32_t(SYNTH_HANDLE_TAG | 1);
const wchar_t TEXT[] = L"Hello world, this is a line of speech.";

// Milliseconds a round trip in one batch.
double batch(int32_t unit, int calls = CALLS)
{
    double start = nowMs();
    for (int i = 0; i < calls; ++i) {
        if (ZelAppend(unit, TEXT, 0, 0, nullptr, 0) != 0 || ZelSpeak(unit, 0, 0) != 0)
            g_failed = true;
    }
    return (nowMs() - start) / calls;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int wmain()
{
    ServerRun server(installDriver(L"monitor_speech", L"fake_speech", false, "units=1\r\nlog=0\r\n"));
    // Always allowed to speak: the monitor window taking the focus must not silence us.
    if (!server.ok() || ZelInit(CLIENT_MODE_ALWAYS, nullptr, 0) != 0) {
        std::printf("the server did not start\n");
        return 1;
    }
    int32_t handle = 0;
    if (ZelOpenSynth(1, &handle) != 0 || ZelSpeak(SYNTH, 0, 0) != 0) {
        std::printf("no synthesiser\n");
        return 1;
    }
    HWND serverWindow = FindWindowW(L"ZELSERVER", L"Zelbridge");
    SendMessageW(serverWindow, WM_CONFIGURATION_REQUEST, CTL_OPEN_CONFIGURATION, 0);
    HWND dialog = waitForWindow(L"#32770", L"ZEL Configuration", 20000);
    if (!dialog) {
        std::printf("no configuration dialog\n");
        return 1;
    }
    std::vector<double> without, with;
    long shown = 0;
    batch(SYNTH, 100);
    for (int r = 0; r < ROUNDS; ++r) {
        without.push_back(batch(SYNTH));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
        HWND monitor = waitForWindow(L"ZEL Monitor Window", nullptr, 20000);
        if (!monitor) {
            std::printf("no monitor window\n");
            return 1;
        }
        with.push_back(batch(SYNTH));
        shown = long(SendMessageW(FindWindowExW(monitor, nullptr, L"RichEdit20W", nullptr), WM_GETTEXTLENGTH, 0, 0));
        SendMessageW(monitor, WM_CLOSE, 0, 0);
    }
    double a = median(without), m = median(with);
    std::printf("ZelAppend + ZelSpeak, monitor closed: median %.4f ms a round trip (%.0f a second)\n", a, 1000 / a);
    std::printf("ZelAppend + ZelSpeak, monitor open:   median %.4f ms a round trip (%.0f a second), "
                "%ld characters shown at the end\n", m, 1000 / m, shown);
    std::printf("open / closed = %.3f (goal at most 1.10)\n", m / a);
    ZelCloseSynth(SYNTH);
    ZelEnd();
    if (g_failed)
        std::printf("some requests failed: the figures do not count\n");
    return g_failed ? 1 : 0;
}
