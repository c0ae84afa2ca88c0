// From a scripted recognition result on the simulator (the moment the
// simulated recogniser fires it on its own thread) to the host's result
// callback, through the worker window, against one bare SendMessage to a
// window of another thread, in one run. Uses the simulator build of the
// library from the test programs.
//   tellwick_recognition.exe   (under Wine: tests/kit/wine-run bench/bin/tellwick_recognition.exe)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench_common.h"
#include "tellwick_bench.h"
#include "tellwick.h"
#include "zel/testkit/install.h"

using namespace zel::bench;

namespace {

constexpr int RUNS = 300;

// Released once per result: results may come faster than the host takes
// them.
HANDLE g_results = nullptr;
std::vector<double> g_latencies;

void __cdecl onResult(int, const wchar_t*, int)
{
    double now = nowMs();
    char text[32] = {};
    GetEnvironmentVariableA("TELLWICK_SIM_RESULT_AT", text, sizeof text);
    g_latencies.push_back(now - ticksToMs(std::strtoll(text, nullptr, 10)));
    ReleaseSemaphore(g_results, 1, nullptr);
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

    TellwickAPI* api = createTellwick(zel::testkit::testProgramsFolder() + L"\\tellwick_sim\\Tellwick.dll");
    if (!api) {
        std::printf("the simulator build of Tellwick.dll cannot be loaded\n");
        return 1;
    }
    g_latencies.reserve(RUNS);
    g_results = CreateSemaphoreW(nullptr, 0, RUNS, nullptr);
    api->Initialize(5, 10, 2);
    api->SetResultCallback(onResult);
    if (api->InitializeDictation(0) != 0) {
        std::printf("the simulated dictation did not compile\n");
        return 1;
    }

    BareWindow bare;

    // The results come on the simulator's schedule; between two of them the
    // bare send is timed, so both are measured in the same stretch of time.
    std::vector<double> sends;
    api->StartDictation();
    for (int i = 0; i < RUNS; ++i) {
        if (WaitForSingleObject(g_results, 5000) != WAIT_OBJECT_0) {
            std::printf("result %d did not arrive\n", i);
            return 1;
        }
        double t0 = nowMs();
        bare.send();
        sends.push_back(nowMs() - t0);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    // Every callback has run: the worker is idle from here on.
    double result = median(g_latencies), send = median(sends);
    std::printf("scripted result to the host's result callback  %.4f ms\n", result);
    std::printf("bare cross-thread SendMessage                  %.4f ms\n", send);
    std::printf("ratio                                          %.2f\n", result / send);

    api->Release();
    DeleteFileA(scenario.c_str());
    return 0;
}
