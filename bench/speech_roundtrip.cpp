// The round trip of ZelAppend + ZelSpeak through Zel32.dll, the server and
// the fake speech driver (in process, then in a driver host), against the
// bare cross-process SendMessage round trip measured alternately in the same
// run. The same two requests sent straight into the channel (no library)
// split the time between the library and the server.
//   speech_roundtrip.exe   (under Wine: tests/kit/wine-run bench/bin/speech_roundtrip.exe)
#include <cstdio>

#include "bench_install.h"
#include "zel/client_share.h"
#include "zel/codes.h"
#include "zel/common/client_list.h"
#include "zel/request.h"
#include "zel/zel32.h"

using namespace zel;
using namespace zel::bench;

namespace {

constexpr int RUNS = 2000;
// Built here instead of taken from ZelOpenSynth, so it must stay on the unit the raw requests use:
// r.unit = 1 and synthUnits[1].
constexpr int32_t SYNTH = int32_t(SYNTH_HANDLE_TAG | 1);
const wchar_t TEXT[] = L"Hello world, this is a line of speech.";

struct Figures {
    // Medians in milliseconds; -1 stays where nothing was measured.
    double bare = -1, zel = -1, raw = -1, speak = -1;
};

// Starts a server with the driver in the chosen placement, connects this thread as a client, and
// times eleven probes in one rotation, so that drift in the machine's load falls on all of them
// alike. Returns false when the server, ZelInit, opening the synthesizer or the first ZelSpeak
// fails.
bool measure(bool hosted, HWND echo, Figures& f)
{
    ServerRun server(installDriver(hosted ? L"speech_hosted" : L"speech_in_process", L"fake_speech", hosted,
                                   "units=1\r\nlog=0\r\n"));
    if (!server.ok() || ZelInit(0, nullptr, 0) != 0)
        return false;
    int32_t handle = 0;
    if (ZelOpenSynth(1, &handle) != 0 || ZelSpeak(SYNTH, 0, 0) != 0) {   // the first output takes the output
        ZelEnd();
        return false;
    }
    // The same two requests written straight into this thread's channel.
    HANDLE shareMapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, L"Orvanel_ZEL32_SHARE_V200_");
    // Mapping a null handle gives a null view, so the check of the two views below also covers a
    // failed open.
    auto* share = static_cast<ClientShare*>(MapViewOfFile(shareMapping, FILE_MAP_ALL_ACCESS, 0, 0, CLIENT_SHARE_SIZE));
    wchar_t name[32];
    // The channel's name carries the thread's id as eight hex digits: thread 0x1A4 has
    // ZEL_CHANNEL_000001A4. The raw requests must therefore be sent from the thread that called
    // ZelInit.
    swprintf(name, 32, L"ZEL_CHANNEL_%08X", unsigned(GetCurrentThreadId()));
    HANDLE channelMapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
    auto* channel = static_cast<ClientChannel*>(MapViewOfFile(channelMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ClientChannel)));
    if (share && channel) {
        // The raw requests pass this thread's record offset as lParam, as found by walking the
        // linked clients for its id.
        int32_t record = NO_RECORD;
        int slots[MAX_CLIENTS];
        int n = collectLinkedSlots(*share, slots);
        for (int i = 0; i < n; ++i)
            if (share->clients[slots[i]].channelId == GetCurrentThreadId())
                record = recordOffset(slots[i]);
        // Window handles have 32 significant bits, so the low field is enough to rebuild one.
        HWND unit = reinterpret_cast<HWND>(uintptr_t(share->synthUnits[1].low));
        // The request is complete in the channel before the send, and SendMessage returns only
        // once it is handled, so the second request can reuse the channel at once by changing the
        // code. The length is 38 characters, without the terminator, while the copy takes all 39.
        auto raw = [&] {
            RequestHeader& r = channel->request;
            r.code = REQ_APPEND;
            r.unit = 1;
            r.param1 = r.param2 = 0;
            r.length = int32_t(wcslen(TEXT));
            r.hasData = 1;
            r.hasAux = 0;
            memcpy(channel->data, TEXT, sizeof TEXT);
            SendMessageW(unit, WM_DRIVER_REQUEST, 0, record);
            r.code = REQ_SPEAK;
            SendMessageW(unit, WM_DRIVER_REQUEST, 0, record);
        };
        auto appendSpeak = [] {
            ZelAppend(SYNTH, TEXT, 0, 0, nullptr, 0);
            ZelSpeak(SYNTH, 0, 0);
        };
        auto bare = [&] { SendMessageW(echo, WM_APP, 0, 1); };
        // Differs from rawSpeak only in the sending call, so the two medians show what
        // SendMessageTimeout costs over SendMessage.
        auto rawTimed = [&] {
            channel->request.code = REQ_SPEAK;
            DWORD_PTR result;
            SendMessageTimeoutW(unit, WM_DRIVER_REQUEST, 0, record, SMTO_NORMAL, 60000, &result);
        };
        auto rawSpeak = [&] {
            channel->request.code = REQ_SPEAK;
            SendMessageW(unit, WM_DRIVER_REQUEST, 0, record);
        };
        HWND serverWindow = reinterpret_cast<HWND>(uintptr_t(share->serverWindow.low));
        // A probe's place in this list is its index in m: one inserted in the middle shifts the
        // figures printed and stored below.
        std::vector<double> m = rotatedMediansMs(
            RUNS, {bare, appendSpeak, raw, [] { ZelSpeak(SYNTH, 0, 0); }, rawSpeak, rawTimed,
                   [] {
                       GUITHREADINFO gui{};
                       // The call fails unless cbSize is set; thread 0 asks about the foreground
                       // thread.
                       gui.cbSize = sizeof gui;
                       GetGUIThreadInfo(0, &gui);
                   },
                   [] { FindWindowW(L"#32771", nullptr); }, [&] { IsWindow(serverWindow); },
                   [] {
                       int32_t index, flags;
                       ZelIndex(SYNTH, &index, &flags);
                   },
                   [&] {
                       channel->request.code = REQ_INDEX;
                       SendMessageW(unit, WM_DRIVER_REQUEST, 0, record);
                   }});
        // ZelIndex takes no part in the arbitration: its excess is the connection check alone.
        std::printf("%s: ZelIndex %.4f ms, the same request without the library %.4f ms\n",
                    hosted ? "hosted" : "in process", m[9], m[10]);
        // Follows the field order of Figures: bare, zel, raw, speak.
        f = {m[0], m[1], m[2], m[3]};
        std::printf("%s breakdown: raw speak %.4f ms (SendMessageTimeout %.4f), focus query %.4f, task-switcher "
                    "lookup %.4f, server window check %.4f\n",
                    hosted ? "hosted" : "in process", m[4], m[5], m[6], m[7], m[8]);
    }
    // A view keeps its mapping alive on its own, so views and handles are both released.
    if (channel)
        UnmapViewOfFile(channel);
    if (share)
        UnmapViewOfFile(share);
    CloseHandle(channelMapping);
    CloseHandle(shareMapping);
    ZelCloseSynth(SYNTH);
    // The server object was declared first, so it is destroyed only after the client has
    // disconnected here.
    ZelEnd();
    return true;
}

// The goal applies to the ratio with two bare sends, since the pair makes two requests. With bare
// 0.010, zel 0.025 and raw 0.021 ms, it prints 2.50 x bare, 1.25 x two bare and a library share of
// 0.002 ms per request.
void print(const char* placement, const Figures& f, double goal)
{
    std::printf("%s:\n", placement);
    std::printf("  bare SendMessage round trip         median %.4f ms\n", f.bare);
    std::printf("  ZelAppend + ZelSpeak (2 requests)   median %.4f ms = %.2f x bare, %.2f x two bare (goal %.2f)\n", f.zel,
                f.zel / f.bare, f.zel / (2 * f.bare), goal);
    std::printf("  the same two requests, no library   median %.4f ms = %.2f x two bare\n", f.raw, f.raw / (2 * f.bare));
    std::printf("  ZelSpeak alone                      median %.4f ms = %.2f x bare\n", f.speak, f.speak / f.bare);
    std::printf("  the library's share per request     %.4f ms\n", (f.zel - f.raw) / 2);
}

} // namespace

int wmain()
{
    HANDLE echoProcess = startProgram(L"echo_window.exe", L"");
    HWND echo = waitForWindow(L"ZelBenchEcho", L"ZelBenchEcho", 20000);
    if (!echo) {
        std::printf("could not start the echo window\n");
        return 1;
    }
    // An ordinary client with the focus: the arbitration's full check on every output call.
    focusWindow();
    Figures inProcess, hosted;
    // The runs follow one another, each with its own server; the hosted one is skipped if the
    // first fails.
    bool ok = measure(false, echo, inProcess) && measure(true, echo, hosted);
    // The echo window is closed before the result is checked, so a failed run does not leave its
    // process behind.
    PostMessageW(echo, WM_CLOSE, 0, 0);
    WaitForSingleObject(echoProcess, 5000);
    if (!ok) {
        std::printf("a server run failed\n");
        return 1;
    }
    print("in process", inProcess, 1.25);
    print("hosted", hosted, 2.5);
    return 0;
}
