// Time from an access violation to the return of the report's filter call,
// under Wine: crashtest.exe faults, the incident module writes the whole
// report (symbols, task list, threads, mini-dump), and the program records
// the time. Rounds alternate with a bare run of the same program (it loads
// fallrec.dll, installs the filter and ends), which is the baseline.
//
//   wine fallrec_fault_report.exe [rounds]     (from the build's bin folder)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "bench_common.h"

using namespace zel::bench;

namespace {

double runMs(const wchar_t* mode)
{
    double start = nowMs();
    HANDLE process = startProgram(L"crashtest.exe", mode);
    if (!process)
        return -1;
    WaitForSingleObject(process, 120000);
    CloseHandle(process);
    return nowMs() - start;
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    int rounds = argc > 1 ? _wtoi(argv[1]) : 7;
    std::vector<double> bare, report, whole;
    std::wstring timeFile = binFolder() + L"\\fault_time.txt";
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(runMs(L"none"));
        DeleteFileW(timeFile.c_str());
        whole.push_back(runMs(L"access_violation"));
        std::ifstream in(timeFile.c_str());
        long long us = 0;
        if (in >> us)
            report.push_back(double(us) / 1000.0);
    }
    if (report.empty()) {
        std::printf("no fault time recorded\n");
        return 1;
    }
    double r = median(report), b = median(bare);
    std::printf("rounds %d (median)\n", rounds);
    std::printf("fault to filter return: %.1f ms\n", r);
    std::printf("bare run of the program: %.1f ms\n", b);
    std::printf("faulting run, start to exit: %.1f ms\n", median(whole));
    std::printf("ratio report / bare run: %.2f\n", r / b);
    return 0;
}
