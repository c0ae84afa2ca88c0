// USB detection figures over the stand-in USB bus: the time from a device
// arrival message to the client's units-changed notice, and from a removal
// to the notice that follows the driver's switching off, for a display that
// answers at once. Both wait for the detection timer (4000 ms after an
// arrival, 2000 ms after a removal); what counts is the time beyond it,
// shown against a bare window timer of the same delay in this process.
//   usb_detection.exe   (in a Wine prefix of its own: it installs the bus driver)
#include "bench_install.h"

#include <dbt.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "zel/testkit/usb_bus.h"
#include "zel/codes.h"
#include "zel/zel32.h"

using namespace zel;
using namespace zel::bench;

namespace {

constexpr int ROUNDS = 5;
constexpr UINT NOTIFY_MESSAGE = WM_APP + 31;
int g_changed = 0;

LRESULT CALLBACK notifyProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == NOTIFY_MESSAGE && wp == NOTIFY_UNITS_CHANGED)
        ++g_changed;
    return DefWindowProcW(w, m, wp, lp);
}

// Pumps until `done` or the limit.
template <class F>
void pumpUntil(F done, double limitMs)
{
    for (double start = nowMs(); !done() && nowMs() - start < limitMs;)
        pumpMs(2);
}

double bareTimer(HWND w, UINT ms)
{
    bool fired = false;
    double start = nowMs();
    SetTimer(w, 1, ms, nullptr);
    while (!fired) {
        MSG msg;
        GetMessageW(&msg, nullptr, 0, 0);
        if (msg.message == WM_TIMER && msg.hwnd == w)
            fired = true;
        else
            DispatchMessageW(&msg);
    }
    KillTimer(w, 1);
    return nowMs() - start;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int wmain()
{
    if (!testkit::UsbBus::start(testkit::testProgramsFolder())) {
        printf("the stand-in USB bus driver did not start\n");
        return 1;
    }
    testkit::UsbBus bus;
    bus.set(L"HCD0", L"ZelHub0");
    bus.set(L"ZelHub0", L"-");
    std::wstring folder = installDriver(L"usb", L"fake_strip", false, "presence=1\r\n");
    writeFile(folder + L"\\driver\\fake_strip.sdi", "[ZEL Driver]\r\nname=Bench\r\ndriver=fake_strip.dll\r\n"
                                                    "external=0\r\nenabled=0\r\nusb1=vid_1c4f&pid_0002\r\n");
    writeFile(folder + L"\\driver\\fake_strip.present", "");
    ServerRun server(folder);
    if (!server.ok()) {
        printf("the server did not start\n");
        return 1;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = notifyProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZelBenchUsb";
    RegisterClassW(&wc);
    HWND notify = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (ZelInit(CLIENT_MODE_ALWAYS, notify, NOTIFY_MESSAGE) != 0) {
        printf("ZelInit failed\n");
        return 1;
    }
    std::vector<double> arrival, removal, bare4, bare2;
    for (int round = 0; round < ROUNDS; ++round) {
        for (bool plug : {true, false}) {
            bus.set(L"ZelHub0", plug ? L"-,1c4f:0002" : L"-");
            int before = g_changed;
            double start = nowMs();
            DWORD_PTR ignored;
            SendMessageTimeoutW(server.window(), WM_DEVICECHANGE, plug ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, 0,
                                SMTO_NORMAL, 5000, &ignored);
            pumpUntil([&] { return g_changed > before; }, 15000);
            (plug ? arrival : removal).push_back(nowMs() - start);
        }
        bare4.push_back(bareTimer(notify, 4000));
        bare2.push_back(bareTimer(notify, 2000));
    }
    printf("arrival to units changed: median %.1f ms (bare 4000 ms timer %.1f ms): %.1f ms beyond the timer\n",
           median(arrival), median(bare4), median(arrival) - median(bare4));
    printf("removal to driver off and units changed: median %.1f ms (bare 2000 ms timer %.1f ms): %.1f ms beyond the "
           "timer\n", median(removal), median(bare2), median(removal) - median(bare2));
    ZelEnd();
    return 0;
}
