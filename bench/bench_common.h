// Timing helpers shared by the benchmark programs.
#pragma once
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace zel::bench {

inline double nowMs()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Performance-counter ticks (as another thread or program stamped them) in
// the milliseconds of nowMs.
inline double ticksToMs(int64_t ticks)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(ticks) * 1000.0 / double(frequency.QuadPart);
}

// Median in milliseconds of `runs` timed calls of f (after a short warm-up).
template <class F>
double medianMs(int runs, F&& f)
{
    for (int i = 0; i < 20; ++i)
        f();
    std::vector<double> samples;
    samples.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        double start = nowMs();
        f();
        samples.push_back(nowMs() - start);
    }
    std::nth_element(samples.begin(), samples.begin() + runs / 2, samples.end());
    return samples[size_t(runs / 2)];
}

// Medians of a and b, sampled alternately so both see the same machine load.
struct PairedMedians {
    double a, b;
};
template <class A, class B>
PairedMedians pairedMediansMs(int runs, A&& a, B&& b)
{
    for (int i = 0; i < 20; ++i) {
        a();
        b();
    }
    std::vector<double> sa, sb;
    for (int i = 0; i < runs; ++i) {
        double t0 = nowMs();
        a();
        double t1 = nowMs();
        b();
        double t2 = nowMs();
        sa.push_back(t1 - t0);
        sb.push_back(t2 - t1);
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return {median(sa), median(sb)};
}

// A message-only window on a thread of its own that answers WM_APP at once:
// the bare cross-thread SendMessage a benchmark compares against.
class BareWindow {
public:
    BareWindow()
    {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        owner_ = std::thread([this, ready] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"ZelBenchBareWindow";
            RegisterClassW(&wc);
            window_ = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
            SetEvent(ready);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    ~BareWindow()
    {
        PostMessageW(window_, WM_QUIT, 0, 0);
        owner_.join();
    }
    BareWindow(const BareWindow&) = delete;
    BareWindow& operator=(const BareWindow&) = delete;
    void send() const { SendMessageW(window_, WM_APP, 0, 0); }

private:
    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_APP)
            return 0;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND window_ = nullptr;
    std::thread owner_;
};

inline std::wstring binFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L"\\/"));
}

// Starts a program from our folder (or by its full path); returns its process handle.
inline HANDLE startProgram(const std::wstring& name, const std::wstring& arguments)
{
    std::wstring program = name.find(L':') != std::wstring::npos ? name : binFolder() + L"\\" + name;
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

inline HWND waitForWindow(const wchar_t* cls, const wchar_t* title, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (HWND w = FindWindowW(cls, title))
            return w;
        Sleep(10);
    }
    return nullptr;
}

} // namespace zel::bench
