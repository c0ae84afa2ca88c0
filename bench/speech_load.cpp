// 32 client contexts in four processes (eight threads each) append and speak
// at once for 10 s through Zel32.dll against the fake speech driver, in
// process and then in a driver host. Every call must be answered with 0; the
// driver's own count of appended texts (read back with ZelIndex) must equal
// the calls that succeeded. Prints the total rate, twice: with background
// clients and with always-mode clients. Under Wine the desktop window holds
// the focus and no client has it, so in both runs a call of one context after
// another's takes the output over: a change of owner, its "switch" line and
// its mutes (a count of units asked from the server, then one mute each). For comparison, the same
// 32 threads send bare messages to one window of another process before each run.
//   speech_load.exe     (the workers are the same program: speech_load.exe worker <n> <mode>)
#include <cstdio>
#include <cwchar>
#include <thread>
#include <vector>

#include "bench_install.h"
#include "zel/codes.h"
#include "zel/zel32.h"

using namespace zel;
using namespace zel::bench;

namespace {

constexpr int PROCESSES = 4;
constexpr int THREADS = 8;
constexpr int CONTEXTS = PROCESSES * THREADS;
constexpr DWORD RUN_MS = 10000;
constexpr int32_t SYNTH = int32_t(SYNTH_HANDLE_TAG | 1);
const wchar_t* const BOARD = L"ZelBenchLoadBoard";
const wchar_t* const GO = L"ZelBenchLoadGo";

// What the workers report, one entry per context.
struct Board {
    volatile LONG ready;
    volatile LONG finished;
    LONG calls[CONTEXTS];
    LONG failures[CONTEXTS];
    LONG appends[CONTEXTS];
    LONG firstFailure[CONTEXTS];
};

Board* openBoard(bool create)
{
    HANDLE m = create ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Board), BOARD)
                      : OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, BOARD);
    return m ? static_cast<Board*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Board))) : nullptr;
}

constexpr uint32_t BARE = 0xFFFF;   // worker mode: bare messages to the echo window

void bareThread(Board* board, HANDLE go, int slot)
{
    HWND echo = FindWindowW(L"ZelBenchEcho", L"ZelBenchEcho");
    InterlockedIncrement(&board->ready);
    WaitForSingleObject(go, 60000);
    DWORD start = GetTickCount();
    while (echo && GetTickCount() - start < RUN_MS) {
        DWORD_PTR result = 0;
        bool answered = SendMessageTimeoutW(echo, WM_APP, 0, 1, SMTO_NORMAL, 60000, &result) && result == 2;
        board->calls[slot] += 1;
        board->failures[slot] += !answered;
    }
    InterlockedIncrement(&board->finished);
}

void workerThread(Board* board, HANDLE go, int slot, uint32_t mode)
{
    if (mode == BARE)
        return bareThread(board, go, slot);
    int32_t handle = 0;
    int32_t init = ZelInit(mode, nullptr, 0);
    int32_t open = init == 0 ? ZelOpenSynth(1, &handle) : init;
    if (open != 0)
        board->firstFailure[slot] = open;
    InterlockedIncrement(&board->ready);
    WaitForSingleObject(go, 60000);
    DWORD start = GetTickCount();
    while (open == 0 && GetTickCount() - start < RUN_MS) {
        int32_t a = ZelAppend(SYNTH, L"Text from one of many clients.", 0, 0, nullptr, 0);
        int32_t s = ZelSpeak(SYNTH, 0, 0);
        board->calls[slot] += 2;
        board->appends[slot] += a == 0;
        for (int32_t r : {a, s})
            if (r != 0 && board->failures[slot]++ == 0)
                board->firstFailure[slot] = r;
    }
    ZelCloseSynth(SYNTH);
    ZelEnd();
    InterlockedIncrement(&board->finished);
}

int worker(int index, uint32_t mode)
{
    Board* board = openBoard(false);
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, GO);
    if (!board || !go)
        return 2;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(workerThread, board, go, index * THREADS + t, mode);
    for (auto& t : threads)
        t.join();
    return 0;
}

// Starts the workers, lets them run and sums up; the rate.
double race(uint32_t mode, Board* board, HANDLE go, long& calls, long& failures, long& appends, int& idle, bool& allReady)
{
    ZeroMemory(board, sizeof *board);
    ResetEvent(go);
    std::vector<HANDLE> workers;
    for (int p = 0; p < PROCESSES; ++p)
        workers.push_back(startProgram(L"speech_load.exe", L"worker " + std::to_wstring(p) + L" " + std::to_wstring(mode)));
    DWORD waited = GetTickCount();
    while (board->ready < CONTEXTS && GetTickCount() - waited < 60000)
        Sleep(10);
    allReady = board->ready == CONTEXTS;
    double start = nowMs();
    SetEvent(go);
    for (HANDLE w : workers) {
        if (WaitForSingleObject(w, RUN_MS + 60000) != WAIT_OBJECT_0)
            TerminateProcess(w, 1);
        CloseHandle(w);
    }
    double seconds = (nowMs() - start) / 1000;
    calls = failures = appends = idle = 0;
    for (int i = 0; i < CONTEXTS; ++i) {
        calls += board->calls[i];
        failures += board->failures[i];
        appends += board->appends[i];
        idle += board->calls[i] == 0;
        if (board->firstFailure[i])
            std::printf("  context %d: first failure %ld\n", i, board->firstFailure[i]);
    }
    return double(calls) / seconds;
}

// The bare rate of the same 32 threads, measured again before every server
// run: the machine's load drifts over a run of the whole benchmark.
double bareRate(Board* board, HANDLE go)
{
    long calls, failures, appends;
    int idle;
    bool allReady;
    double rate = race(BARE, board, go, calls, failures, appends, idle, allReady);
    std::printf("bare messages, %d threads in %d processes: %ld sent, %ld unanswered; %.0f messages/s in all\n",
                CONTEXTS, PROCESSES, calls, failures, rate);
    return rate;
}

bool run(bool hosted, uint32_t mode, Board* board, HANDLE go, double bare)
{
    ServerRun server(installDriver(hosted ? L"load_hosted" : L"load_in_process", L"fake_speech", hosted,
                                   "units=1\r\nlog=0\r\n"));
    if (!server.ok())
        return false;
    long calls, failures, appends;
    int idle;
    bool allReady;
    double rate = race(mode, board, go, calls, failures, appends, idle, allReady);
    // The driver counts every text it was given: none may be missing.
    int32_t handle = 0, index = -1, flags = 0;
    if (ZelInit(CLIENT_MODE_ALWAYS, nullptr, 0) == 0 && ZelOpenSynth(1, &handle) == 0) {
        ZelSpeak(SYNTH, 0, 0);
        ZelIndex(SYNTH, &index, &flags);
        ZelCloseSynth(SYNTH);
    }
    ZelEnd();
    std::printf("%s, %s clients: %d contexts in %d processes%s: %ld calls, %ld failed, %d contexts without a "
                "call;\n  %.0f calls/s in all = %.0f %% of the bare rate just before (goal 60 %%); the driver got %d "
                "of the %ld appended texts\n",
                hosted ? "hosted" : "in process", mode == CLIENT_MODE_ALWAYS ? "always-mode" : "background", CONTEXTS,
                PROCESSES, allReady ? "" : " (not all attached!)", calls, failures, idle, rate, 100 * rate / bare, index,
                appends);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 3 && wcscmp(argv[1], L"worker") == 0)
        return worker(_wtoi(argv[2]), uint32_t(_wtoi(argv[3])));
    Board* board = openBoard(true);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, GO);
    if (!board || !go)
        return 1;
    HANDLE echoProcess = startProgram(L"echo_window.exe", L"");
    bool ok = waitForWindow(L"ZelBenchEcho", L"ZelBenchEcho", 20000) != nullptr;
    for (bool hosted : {false, true})
        for (uint32_t mode : {CLIENT_MODE_BACKGROUND, CLIENT_MODE_ALWAYS})
            ok = ok && run(hosted, mode, board, go, bareRate(board, go));
    if (HWND echo = FindWindowW(L"ZelBenchEcho", L"ZelBenchEcho"))
        PostMessageW(echo, WM_CLOSE, 0, 0);
    WaitForSingleObject(echoProcess, 5000);
    return ok ? 0 : 1;
}
