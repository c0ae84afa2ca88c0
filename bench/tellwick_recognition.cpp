// From a scripted recognition result on the simulator (the moment the
// simulated recogniser fires it on its own thread) to the host's result
// callback, through the worker window, against one bare SendMessage to a
// window of another thread, in one run. Uses the simulator build of the
// library from the test programs.
//   tellwick_recognition.exe   (under Wine: tests/kit/wine-run bench/bin/tellwick_recognition.exe)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "tellwick.h"
#include "zel/testkit/install.h"

using namespace zel::bench;

namespace {

constexpr int RUNS = 300;

HANDLE g_result = nullptr;
double g_latency = 0;

double ticksToMs(int64_t ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(ticks) * 1000.0 / double(frequency.QuadPart);
}

void __cdecl onResult(int, const wchar_t*, int)
{
    double now = nowMs();
    char text[32] = {};
    GetEnvironmentVariableA("TELLWICK_SIM_RESULT_AT", text, sizeof text);
    g_latency = now - ticksToMs(std::strtoll(text, nullptr, 10));
    SetEvent(g_result);
}

LRESULT CALLBACK bareProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP)
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int wmain()
{
    // One dictation session that delivers a result every few milliseconds.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string scenario = std::string(temp) + "tellwick_recognition_bench.scn";
    {
        std::ofstream out(scenario);
        out << "elevated 0\nlanguage en-US English\nsession\n  state 1\n";
        for (int i = 0; i < RUNS; ++i)
            out << "  wait 3\n  result 0 word " << i << "\n";
    }
    SetEnvironmentVariableA("TELLWICK_SIM_SCENARIO", scenario.c_str());
    SetEnvironmentVariableA("TELLWICK_SIM_STAMP_RESULTS", "1");

    std::wstring dll = zel::testkit::testProgramsFolder() + L"\\tellwick_sim\\Tellwick.dll";
    HMODULE library = LoadLibraryW(dll.c_str());
    auto create = library ? reinterpret_cast<decltype(&Create_Tellwick)>(
                                reinterpret_cast<void*>(GetProcAddress(library, "Create_Tellwick")))
                          : nullptr;
    TellwickAPI* api = nullptr;
    if (!create || create(&IID_TellwickAPI, &api) != 0) {
        std::printf("the simulator build of Tellwick.dll cannot be loaded\n");
        return 1;
    }
    g_result = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    api->Initialize(5, 10, 2);
    api->SetResultCallback(onResult);
    if (api->InitializeDictation(0) != 0) {
        std::printf("the simulated dictation did not compile\n");
        return 1;
    }

    HWND bare = nullptr;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = bareProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"BareRecognitionWindow";
        RegisterClassW(&wc);
        bare = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetEvent(ready);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
    });
    WaitForSingleObject(ready, INFINITE);

    // The results come on the simulator's schedule; between two of them the
    // bare send is timed, so both are measured in the same stretch of time.
    std::vector<double> results, sends;
    api->StartDictation();
    for (int i = 0; i < RUNS; ++i) {
        if (WaitForSingleObject(g_result, 5000) != WAIT_OBJECT_0) {
            std::printf("result %d did not arrive\n", i);
            return 1;
        }
        results.push_back(g_latency);
        double t0 = nowMs();
        SendMessageW(bare, WM_APP, 0, 0);
        sends.push_back(nowMs() - t0);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    double result = median(results), send = median(sends);
    std::printf("scripted result to the host's result callback  %.4f ms\n", result);
    std::printf("bare cross-thread SendMessage                  %.4f ms\n", send);
    std::printf("ratio                                          %.2f\n", result / send);

    PostMessageW(bare, WM_QUIT, 0, 0);
    owner.join();
    api->Release();
    DeleteFileA(scenario.c_str());
    return 0;
}
