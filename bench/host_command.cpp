// One command through the entry wrapper of a hosted driver (the server's side
// of a hosted request, without the client's hop), against the bare
// cross-process round trip: where the time of a hosted request goes.
#include <cstdio>
#include <memory>

#include "bench_common.h"
#include "zel/testkit/driver_owner.h"
#include "zel/testkit/fake_driver_log.h"

using namespace zel;
using namespace zel::bench;

int wmain()
{
    constexpr int runs = 2000;
    HANDLE echo = startProgram(L"echo_window.exe", L"");
    HWND echoWindow = waitForWindow(L"ZelBenchEcho", L"ZelBenchEcho", 20000);
    std::wstring folder = L"C:\\zeltest\\host_command";
    std::wstring dll = testkit::installFakeDriver(folder, L"fake_speech");
    fakes::writeFakeScript(dll, {"units=1", "log=0"});
    testkit::TestDriverOwner env(folder);
    server::List* head = nullptr;
    auto direct = std::make_unique<server::Driver>(env, &head, testkit::fakeValues(dll, false), false, false, folder + L"\\none.ini");
    auto hosted = std::make_unique<server::Driver>(env, &head, testkit::fakeValues(dll, true), false, false, folder + L"\\none.ini");
    if (!echoWindow || !direct->loaded || !hosted->loaded) {
        std::printf("could not start the peers (%d %d %d)\n", echoWindow != nullptr, direct->loaded, hosted->loaded);
        return 1;
    }
    auto bare = [&] { SendMessageW(echoWindow, WM_APP, 0, 1); };
    PairedMedians d = pairedMediansMs(runs, bare, [&] { direct->mute(1); });
    PairedMedians h = pairedMediansMs(runs, bare, [&] { hosted->mute(1); });
    std::printf("wrapper, in process   median %.4f ms, bare %.4f ms = %.2f x bare\n", d.b, d.a, d.b / d.a);
    std::printf("wrapper, hosted       median %.4f ms, bare %.4f ms = %.2f x bare\n", h.b, h.a, h.b / h.a);
    hosted.reset();
    direct.reset();
    PostMessageW(echoWindow, WM_CLOSE, 0, 0);
    WaitForSingleObject(echo, 5000);
    return 0;
}
