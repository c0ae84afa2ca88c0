// From Speak to the first word-boundary callback, on the simulator build of
// Tellwick with no platform delay, against one bare SendMessage to a window
// of another thread in the same process, sampled alternately in one run.
//   tellwick_speech.exe   (under Wine: tests/kit/wine-run bench/bin/tellwick_speech.exe)
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "bench_common.h"
#include "tellwick_bench.h"
#include "zel/testkit/install.h"

using namespace zel::bench;

namespace {

constexpr int RUNS = 1000;
HANDLE g_word = nullptr;
HANDLE g_idle = nullptr;

void __cdecl onWord(int, int isEnd)
{
    if (!isEnd)
        SetEvent(g_word);
}
void __cdecl onSpeechState(int speaking)
{
    if (!speaking)
        SetEvent(g_idle);
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

} // namespace

int wmain()
{
    // The simulator speaks every word at once: no platform time is measured.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring scenario = std::wstring(temp) + L"tellwick_speech_bench.scn";
    std::ofstream(scenario.c_str()) << "speech-word-ms 0\n";
    SetEnvironmentVariableW(L"TELLWICK_SIM_SCENARIO", scenario.c_str());
    SetEnvironmentVariableW(L"TELLWICK_SIM_TRACE", nullptr);

    TellwickAPI* api = createTellwick(zel::testkit::testProgramsFolder() + L"\\tellwick_sim\\Tellwick.dll");
    if (!api) {
        std::printf("the simulator build of Tellwick.dll cannot be loaded\n");
        return 1;
    }
    g_word = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_idle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    api->Initialize(5, 10, 2);
    api->SetWordCallback(onWord);
    api->SetSpeechStateCallback(onSpeechState);
    if (!api->InitializeTextToSpeech()) {
        std::printf("text to speech does not open\n");
        return 1;
    }

    BareWindow bare;
    std::vector<double> speak, send;
    int missed = 0;
    for (int i = 0; i < RUNS + 20; ++i) {
        double t0 = nowMs();
        api->Speak(L"word", 1);
        bool heard = WaitForSingleObject(g_word, 5000) == WAIT_OBJECT_0;
        double t1 = nowMs();
        // The utterance ends before the next one starts; the bare send is
        // timed in the same stretch of time.
        WaitForSingleObject(g_idle, 5000);
        double t2 = nowMs();
        bare.send();
        double t3 = nowMs();
        if (i < 20)
            continue;
        if (!heard)
            ++missed;
        speak.push_back(t1 - t0);
        send.push_back(t3 - t2);
    }
    double a = median(speak), b = median(send);
    std::printf("Speak to first word-boundary callback  %.4f ms\n", a);
    std::printf("bare cross-thread SendMessage          %.4f ms\n", b);
    std::printf("ratio                                  %.2f (goal: at most 3)\n", a / b);
    if (missed)
        std::printf("%d runs without a word event\n", missed);

    api->CloseTextToSpeech();
    api->Release();
    DeleteFileW(scenario.c_str());
    return missed ? 1 : 0;
}
