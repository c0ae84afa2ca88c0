// From a Wi-Fi scan's completion on the simulator to the network records
// being readable by the host (the completion's event and callback, then
// GetNetworkCount listing every network), against one bare SendMessage to a
// window of another thread, in one run. Uses the simulator build of the
// library from the test programs.
//   tellwick_wifi_scan.exe   (under Wine: tests/kit/wine-run bench/bin/tellwick_wifi_scan.exe)
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "bench_common.h"
#include "tellwick_bench.h"
#include "zel/testkit/install.h"

using namespace zel::bench;

namespace {

constexpr int RUNS = 300;
constexpr int NETWORKS = 8;

HANDLE g_scanned = nullptr;
double g_calledBack = 0;
void __cdecl onLevel(int)
{
    g_calledBack = nowMs();
    SetEvent(g_scanned);
}

int64_t scanDoneTicks()
{
    char text[32] = {};
    if (GetEnvironmentVariableA("TELLWICK_SIM_SCAN_DONE", text, sizeof text) == 0)
        return 0;
    return std::strtoll(text, nullptr, 10);
}

} // namespace

int wmain()
{
    // A scenario of one adapter and its networks, in the temporary folder.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string scenario = std::string(temp) + "tellwick_wifi_bench.scn";
    {
        std::ofstream out(scenario);
        out << "wifi-adapter wlan0\n";
        for (int i = 0; i < NETWORKS; ++i)
            out << "wifi-network wlan0 Net" << i << " aa:bb:cc:dd:ee:0" << i << " 8 6 1 3 2412000 -50\n";
    }
    SetEnvironmentVariableA("TELLWICK_SIM_SCENARIO", scenario.c_str());
    SetEnvironmentVariableA("TELLWICK_SIM_STAMP_SCANS", "1");

    TellwickAPI* api = createTellwick(zel::testkit::testProgramsFolder() + L"\\tellwick_sim\\Tellwick.dll");
    if (!api) {
        std::printf("the simulator build of Tellwick.dll cannot be loaded\n");
        return 1;
    }
    g_scanned = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    api->Initialize(5, 10, 2);
    api->SetAudioLevelCallback(onLevel);
    api->InitializeWifi();
    if (api->FindWifiAdapters() != 1) {
        std::printf("no simulated adapter\n");
        return 1;
    }

    BareWindow bare;

    // One sample: an asynchronous scan; once its callback has come, the
    // records are listed and the last one read.
    bool failed = false;
    std::vector<double> toCallback, listing;
    auto scanToRecords = [&]() -> double {
        SetEnvironmentVariableA("TELLWICK_SIM_SCAN_DONE", nullptr);
        api->ScanWifiNetworks(0, 0);
        if (WaitForSingleObject(g_scanned, 5000) != WAIT_OBJECT_0) {
            failed = true;
            return 0;
        }
        double listed = nowMs();
        if (api->GetNetworkCount(0) != NETWORKS || !api->GetNetworkReportPointer(NETWORKS - 1)) {
            failed = true;
            return 0;
        }
        double readable = nowMs();
        listing.push_back(readable - listed);
        // The completion time is published once the completion's send has
        // returned; wait for it (bounded).
        int64_t done = 0;
        for (double limit = nowMs() + 5000; !(done = scanDoneTicks()) && nowMs() < limit;)
            Sleep(0);
        if (!done)
            failed = true;
        toCallback.push_back(g_calledBack - ticksToMs(done));
        return readable - ticksToMs(done);
    };

    std::vector<double> scans, sends;
    for (int i = 0; i < RUNS && !failed; ++i) {
        scans.push_back(scanToRecords());
        double t0 = nowMs();
        bare.send();
        sends.push_back(nowMs() - t0);
    }
    if (failed) {
        std::printf("a scan did not complete or list its networks\n");
        return 1;
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    double scan = median(scans), send = median(sends);
    std::printf("scan completion to %d records readable  %.4f ms\n", NETWORKS, scan);
    std::printf("  of which completion to the host's callback  %.4f ms\n", median(toCallback));
    std::printf("  and GetNetworkCount listing them         %.4f ms\n", median(listing));
    std::printf("bare cross-thread SendMessage            %.4f ms\n", send);
    std::printf("ratio                                    %.1f\n", scan / send);

    api->Release();
    DeleteFileA(scenario.c_str());
    return 0;
}
