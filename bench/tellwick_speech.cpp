// From Speak to the first word-boundary callback, on the simulator build of
// Tellwick with no platform delay, against one bare SendMessage to a window
// of another thread in the same process, sampled alternately in one run.
// The first word starts the moment playback does. Words last a few
// milliseconds: with words of no length the utterance ended with its first
// word, and the end of speech, a sent message, reached the host before the
// posted word event, so the end of speech was timed too.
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
constexpr int WORD_MS = 5;
// Both samples start after the same pause, so neither starts on threads the
// other has just woken.
constexpr DWORD PAUSE_MS = 2;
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
    // The simulator has no platform delay: only our own path is timed.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring scenario = std::wstring(temp) + L"tellwick_speech_bench.scn";
    std::ofstream(scenario.c_str()) << "speech-word-ms " << WORD_MS << "\n";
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
        Sleep(PAUSE_MS);
        double t0 = nowMs();
        api->Speak(L"word", 1);
        bool heard = WaitForSingleObject(g_word, 5000) == WAIT_OBJECT_0;
        double t1 = nowMs();
        // The utterance ends before the next one starts; the bare send is
        // timed in the same stretch of time.
        WaitForSingleObject(g_idle, 5000);
        Sleep(PAUSE_MS);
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
