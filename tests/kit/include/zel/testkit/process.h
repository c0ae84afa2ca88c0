// Child processes for tests: started with a command line, always ended.
#pragma once
#include <windows.h>

#include <string>

namespace zel::testkit {

// The folder of the running test program (where every built binary lies).
std::wstring binFolder();

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& o) noexcept;
    ChildProcess& operator=(ChildProcess&& o) noexcept;

    // program: full path; arguments appended after the quoted program path.
    bool start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder = L"");
    // The exit code, or -1000 when the process did not end in time.
    int waitExit(DWORD timeoutMs);
    bool running() const;
    void kill();
    DWORD id() const { return id_; }
    HANDLE handle() const { return process_; }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// The id of a process that has already ended.
DWORD deadProcessId();

} // namespace zel::testkit
