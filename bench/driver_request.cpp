// A speech request (mute) sent to a unit window over the raw client protocol,
// answered by the fake speech driver in process and through a driver host,
// against the bare cross-process round trip, as medians with their ratios.
#include <cstdio>
#include <string>

#include "bench_common.h"
#include "zel/testkit/install.h"
#include "zel/client_share.h"
#include "zel/codes.h"
#include "zel/request.h"

using namespace zel;
using namespace zel::bench;

namespace {

// Replaces whatever an earlier run left at this path. The bytes go out as they are, up to but not
// including the terminating NUL.
void writeText(const std::wstring& path, const char* text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text, DWORD(strlen(text)), &written, nullptr);
    CloseHandle(f);
}

// The in-process and hosted installs differ only in the external= line and the folder name, so the
// two measurements compare the same fake driver under the same script.
std::wstring installFolder(const wchar_t* name, bool hosted)
{
    std::wstring folder = testkit::installProduct(std::wstring(L"C:\\zelbench\\") + name,
                                                  {{}, {{L"fake_speech.dll", L"speech\\fake_speech.dll"}}});
    std::wstring drivers = folder + L"\\speech";
    writeText(drivers + L"\\speech.sdi", hosted ? "[ZEL Driver]\r\nname=Bench\r\ndriver=fake_speech.dll\r\nexternal=1\r\n"
                                                : "[ZEL Driver]\r\nname=Bench\r\ndriver=fake_speech.dll\r\nexternal=0\r\n");
    writeText(drivers + L"\\fake_speech.script", "[Script]\r\nunits=1\r\nlog=0\r\n");
    return folder;
}

// Medians of the bare round trip and of a mute request through the server
// started from `folder`, sampled alternately; b < 0 on failure.
PairedMedians measure(const std::wstring& folder, int runs, HWND echoWindow)
{
    // The settings of an earlier run would leave the driver waiting to be loaded.
    wchar_t appData[MAX_PATH];
    GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    DeleteFileW((std::wstring(appData) + L"\\Orvanel\\ZEL\\ZELDriver.ini").c_str());
    std::wstring program = folder + L"\\Zel.exe";
    // CreateProcessW may write to its command line argument, so it gets this string's own mutable
    // buffer.
    std::wstring commandLine = L"\"" + program + L"\" /s";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
        return {-1, -1};
    CloseHandle(pi.hThread);
    HWND server = waitForWindow(L"ZELSERVER", L"Zelbridge", 30000);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"Orvanel_ZEL32_SHARE_V200_");
    auto* share = mapping ? static_cast<ClientShare*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, CLIENT_SHARE_SIZE)) : nullptr;
    PairedMedians median{-1, -1};
    // This thread's id serves as the channel id: it goes out with the attach message and then
    // names the mapping. Id 0x1A4, for example, gives ZEL_CHANNEL_000001A4.
    DWORD channelId = GetCurrentThreadId();
    // A zero reply counts as a refused attach. The block is then skipped and both medians stay at
    // -1.
    if (server && share && SendMessageW(server, WM_CLIENT_ATTACH, channelId, GetCurrentProcessId())) {
        wchar_t name[32];
        swprintf(name, 32, L"ZEL_CHANNEL_%08X", unsigned(channelId));
        // Opened, not created, so the mapping has to exist by the time the attach message returns.
        HANDLE channelMapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
        auto* channel = static_cast<ClientChannel*>(MapViewOfFile(channelMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ClientChannel)));
        HWND unit = reinterpret_cast<HWND>(uintptr_t(share->synthUnits[1].low));
        // Read right after our attach and taken as our own record number. Both the requests and
        // the detach below pass it, so no other client may attach in between.
        int32_t record = share->firstClient;
        if (channel && unit) {
            // Set once, outside the timed calls. Each message carries only the record number, and
            // the code stays in the shared channel for all 2000 runs and the 20 warm-up rounds.
            channel->request.code = REQ_MUTE;
            median = pairedMediansMs(runs, [&] { SendMessageW(echoWindow, WM_APP, 0, 1); },
                                     [&] { SendMessageW(unit, WM_DRIVER_REQUEST, 0, record); });
        }
        // Detaches even when the channel or unit was not found, because the attach itself
        // succeeded.
        SendMessageW(server, WM_CLIENT_DETACH, 0, record);
        if (channel)
            UnmapViewOfFile(channel);
        CloseHandle(channelMapping);
    }
    // The next measurement finds its server by the same window class and title, so a server still
    // running would be picked up in its place.
    if (server)
        SendMessageW(server, WM_QUIT_REQUEST, 0, 0);
    WaitForSingleObject(pi.hProcess, 15000);
    CloseHandle(pi.hProcess);
    if (share)
        UnmapViewOfFile(share);
    if (mapping)
        CloseHandle(mapping);
    return median;
}

} // namespace

int wmain()
{
    constexpr int runs = 2000;
    HANDLE echo = startProgram(L"echo_window.exe", L"");
    HWND echoWindow = waitForWindow(L"ZelBenchEcho", L"ZelBenchEcho", 20000);
    if (!echoWindow) {
        std::printf("could not start the echo window\n");
        return 1;
    }
    PairedMedians direct = measure(installFolder(L"inproc", false), runs, echoWindow);
    PairedMedians hosted = measure(installFolder(L"hosted", true), runs, echoWindow);
    // A bare median of 0.0400 ms and a mute median of 0.0500 ms print as 1.25 x bare. After a
    // failed run both values are -1, which prints as 1.00 x, so only the exit code and the
    // negative times show the failure.
    std::printf("mute, driver in process        median %.4f ms, bare round trip %.4f ms  = %.2f x bare\n", direct.b,
                direct.a, direct.b / direct.a);
    std::printf("mute, driver in a driver host  median %.4f ms, bare round trip %.4f ms  = %.2f x bare\n", hosted.b,
                hosted.a, hosted.b / hosted.a);
    PostMessageW(echoWindow, WM_CLOSE, 0, 0);
    WaitForSingleObject(echo, 5000);
    return direct.b < 0 || hosted.b < 0 ? 1 : 0;
}
