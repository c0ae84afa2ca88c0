// Install folders and server runs for the client-library benchmarks: the real
// server and driver host with one driver DLL (a fake, or a benchmark driver)
// in a subfolder, started with "/s" and stopped again.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_common.h"
#include "zel/testkit/install.h"

namespace zel::bench {

inline void writeFile(const std::wstring& path, const std::string& text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(f);
}

// The product in C:\zelbench\<name> with `dll` (a fake or a benchmark
// driver) in a subfolder, its description file and, when given, its script.
inline std::wstring installDriver(const std::wstring& name, const std::wstring& dll, bool hosted,
                                  const std::string& script = "")
{
    std::wstring folder = testkit::installProduct(L"C:\\zelbench\\" + name, {{}, {{dll + L".dll", L"driver\\" + dll + L".dll"}}});
    std::wstring sub = folder + L"\\driver";
    std::string base(dll.begin(), dll.end());
    writeFile(sub + L"\\" + dll + L".sdi", "[ZEL Driver]\r\nname=Bench\r\ndriver=" + base + ".dll\r\nexternal=" +
                                              (hosted ? "1" : "0") + "\r\n");
    if (!script.empty())
        writeFile(sub + L"\\" + dll + L".script", "[Script]\r\n" + script);
    return folder;
}

// The server of `folder`, until it is stopped.
class ServerRun {
public:
    explicit ServerRun(const std::wstring& folder)
    {
        // The settings of an earlier run would leave the driver waiting to be loaded.
        wchar_t appData[MAX_PATH];
        GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
        DeleteFileW((std::wstring(appData) + L"\\Orvanel\\ZEL\\ZELDriver.ini").c_str());
        std::wstring program = folder + L"\\Zel.exe";
        std::wstring commandLine = L"\"" + program + L"\" /s";
        STARTUPINFOW si{sizeof si};
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si,
                           &pi)) {
            CloseHandle(pi.hThread);
            process_ = pi.hProcess;
            window_ = waitForWindow(L"ZELSERVER", L"Zelbridge", 30000);
        }
    }
    ~ServerRun()
    {
        if (window_)
            SendMessageTimeoutW(window_, WM_USER + 510, 0, 0, SMTO_NORMAL, 5000, nullptr);
        if (process_) {
            if (WaitForSingleObject(process_, 15000) != WAIT_OBJECT_0)
                TerminateProcess(process_, 1);
            CloseHandle(process_);
        }
    }
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;
    bool ok() const { return window_ != nullptr; }
    HWND window() const { return window_; }

private:
    HANDLE process_ = nullptr;
    HWND window_ = nullptr;
};

// Pumps this thread's messages for ms, so the client's key messages and the
// library's sent messages keep running.
inline void pumpMs(double ms)
{
    double end = nowMs() + ms;
    for (double now = nowMs(); now < end; now = nowMs()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(end - now) + 1, QS_ALLINPUT);
    }
}

// A visible window of this process that has the focus, so this process's
// output is its own and its keys come here.
inline HWND focusWindow(WNDPROC proc = DefWindowProcW)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZelBenchFocus";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                             nullptr, wc.hInstance, nullptr);
    SetForegroundWindow(w);
    SetFocus(w);
    return w;
}

// Medians of several calls sampled in rotation, so every one sees the same
// machine load (Wine round trips vary a lot with the load of the host).
inline std::vector<double> rotatedMediansMs(int runs, const std::vector<std::function<void()>>& calls)
{
    for (int i = 0; i < 20; ++i)
        for (const auto& call : calls)
            call();
    std::vector<std::vector<double>> samples(calls.size());
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < calls.size(); ++k) {
            double start = nowMs();
            calls[k]();
            samples[k].push_back(nowMs() - start);
        }
    std::vector<double> medians;
    for (auto& s : samples) {
        std::nth_element(s.begin(), s.begin() + long(s.size() / 2), s.end());
        medians.push_back(s[s.size() / 2]);
    }
    return medians;
}

inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

} // namespace zel::bench
