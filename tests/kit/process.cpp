/*
 * Runs one child process at a time per object and owns its handle, which moves with the object.
 * Starting anew, being assigned to and being destroyed all go through `kill`, so a child does not
 * outlive its owner's use of it.
 */
#include "zel/testkit/process.h"

#include <utility>

namespace zel::testkit {

std::wstring binFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L"\\/"));
}

ChildProcess::~ChildProcess() { kill(); }

// The source is left with null and 0, so its destructor does not end the moved process.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : process_(std::exchange(o.process_, nullptr)), id_(std::exchange(o.id_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept
{
    if (this != &o) {
        kill();
        process_ = std::exchange(o.process_, nullptr);
        id_ = std::exchange(o.id_, 0);
    }
    return *this;
}

bool ChildProcess::start(const std::wstring& program, const std::wstring& arguments, const std::wstring& folder)
{
    kill();
    // The quotes keep a program path with spaces in one piece. CreateProcessW may write to the
    // command line, hence a string of our own.
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    id_ = pi.dwProcessId;
    return true;
}

// Returns the exit code, -1000 when the process is still running at the time-out, or -1001 when
// there is none.
int ChildProcess::waitExit(DWORD timeoutMs)
{
    if (!process_)
        return -1001;
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0)
        return -1000;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return int(code);
}

bool ChildProcess::running() const
{
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void ChildProcess::kill()
{
    if (!process_)
        return;
    if (running()) {
        TerminateProcess(process_, 999);
        // Termination is asynchronous; the wait lets the process really end before its handle is
        // closed.
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    process_ = nullptr;
    id_ = 0;
}

DWORD deadProcessId()
{
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    ChildProcess child;
    if (!child.start(std::wstring(system) + L"\\cmd.exe", L"/c exit 0"))
        return 0;
    DWORD id = child.id();
    child.waitExit(10000);
    return id;
}

} // namespace zel::testkit
