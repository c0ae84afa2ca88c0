// Baseline figures: the bare cross-process SendMessage round trip to a hidden
// window, and the server's attach + detach round trip, as medians, with their
// ratio. Later request paths are measured against the bare round trip.
#include <cstdio>

#include "bench_common.h"
#include "zel/testkit/install.h"
#include "zel/client_share.h"
#include "zel/codes.h"
#include "zel/common/client_list.h"

using namespace zel;
using namespace zel::bench;

int wmain()
{
    constexpr int runs = 2000;
    HANDLE echo = startProgram(L"echo_window.exe", L"");
    HWND echoWindow = waitForWindow(L"ZelBenchEcho", L"ZelBenchEcho", 20000);
    HANDLE server = startProgram(testkit::productFolder() + L"\\Zel.exe", L"/s");
    HWND serverWindow = waitForWindow(L"ZELSERVER", L"Zelbridge", 20000);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"Orvanel_ZEL32_SHARE_V200_");
    auto* share = mapping ? static_cast<ClientShare*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, CLIENT_SHARE_SIZE)) : nullptr;
    if (!echoWindow || !serverWindow || !share) {
        std::printf("could not start the peers\n");
        return 1;
    }

    DWORD channel = GetCurrentThreadId();
    PairedMedians m = pairedMediansMs(runs, [&] { SendMessageW(echoWindow, WM_APP, 0, 1); }, [&] {
        SendMessageW(serverWindow, WM_CLIENT_ATTACH, channel, GetCurrentProcessId());
        SendMessageW(serverWindow, WM_CLIENT_DETACH, 0, share->firstClient);
    });
    double bare = m.a, attachDetach = m.b;

    std::printf("bare SendMessage round trip      median %.4f ms\n", bare);
    std::printf("attach + detach (two messages)   median %.4f ms  = %.2f x bare\n", attachDetach, attachDetach / bare);

    SendMessageW(serverWindow, WM_QUIT_REQUEST, 0, 0);
    PostMessageW(echoWindow, WM_CLOSE, 0, 0);
    WaitForSingleObject(server, 10000);
    WaitForSingleObject(echo, 5000);
    return 0;
}
