// The crash-test program: loads fallrec.dll as the driver host does, installs
// the shared crash filter as the server does, and then fails in the way its
// argument names.
//
//   crashtest.exe access_violation | null_call | int3 | stack_overflow |
//                 invalid_parameter | hang | assertion | two_reports | direct | sleep |
//                 dump_other <pid> <path>
// Exit codes: -1 after a report from the filter; 0xC000000D after the
// invalid-parameter handler; otherwise 10 + the last export's result.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "zel/common/crash_filter.h"
#include "zel/common/system_function.h"
#include "zel/fallrec.h"

namespace {

HMODULE g_fallrec;

template <typename T>
T exported(const char* name)
{
    return zel::moduleFunction<T>(g_fallrec, name);
}

const wchar_t* productName() { return L"CRASHTEST"; }

// The time of the access violation, and the handler around the module's:
// it writes the time from the fault to the handler's return, in
// microseconds, to "fault_time.txt" beside the program.
LARGE_INTEGER g_faultTime;
zel::CrashReportHandler g_handler;

void noteFaultTime() { QueryPerformanceCounter(&g_faultTime); }

BOOL timedHandler(CONTEXT* context, EXCEPTION_RECORD* record, DWORD threadId, const wchar_t* name, int build)
{
    BOOL result = g_handler(context, record, threadId, name, build);
    if (g_faultTime.QuadPart) {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring file(path, n);
        file = file.substr(0, file.rfind(L'\\')) + L"\\fault_time.txt";
        if (FILE* f = _wfopen(file.c_str(), L"w")) {
            std::fprintf(f, "%lld\n", (long long)((now.QuadPart - g_faultTime.QuadPart) * 1000000 / frequency.QuadPart));
            std::fclose(f);
        }
    }
    return result;
}

__attribute__((noinline)) void crashTestFault(volatile int* target)
{
    noteFaultTime();
    *target = 0x1234;
}

__attribute__((noinline)) void crashTestNullCall()
{
    void (*volatile call)() = nullptr;
    call();
}

__attribute__((noinline)) void crashTestBreakpoint() { __asm__ volatile("int3"); }

// Recurses until the stack is gone; the depth test only keeps the compiler
// from seeing an endless recursion.
__attribute__((noinline)) int crashTestRecurse(int depth)
{
    volatile char block[4096];
    block[0] = char(depth);
    if (depth < 0)
        return 0;
    return crashTestRecurse(depth + 1) + block[0];
}

HANDLE g_never;

DWORD WINAPI crashTestHungWorker(void*)
{
    WaitForSingleObject(g_never, INFINITE);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"sleep") {
        Sleep(60000);
        return 0;
    }
    g_fallrec = LoadLibraryW(L"fallrec.dll");
    if (!g_fallrec)
        return 2;
    g_handler = exported<zel::CrashReportHandler>("InitialiseCrashHandler");
    zel::installCrashFilter(timedHandler, productName, 202);

    if (mode == L"access_violation")
        crashTestFault(reinterpret_cast<volatile int*>(uintptr_t(GetEnvironmentVariableW(L"ZEL_NO_SUCH", nullptr, 0) + 0x10)));
    else if (mode == L"null_call")
        crashTestNullCall();
    else if (mode == L"int3")
        crashTestBreakpoint();
    else if (mode == L"stack_overflow")
        return crashTestRecurse(0);
    else if (mode == L"invalid_parameter") {
        exported<zel::fallrec::SetInvalidParameterHandlerFn>("SetInvalidParameterHandler")(L"CRASHTEST", 202, TRUE);
        exported<zel::fallrec::InvalidParameterHandlerFn>("fallrec_invalid_parameter_handler")(L"x", L"f", L"file",
                                                                                                 7, 0);
        return 3;
    } else if (mode == L"hang") {
        g_never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD id = 0;
        HANDLE worker = CreateThread(nullptr, 0, crashTestHungWorker, nullptr, 0, &id);
        Sleep(200);  // the worker is blocked by then; the watchdog does not wait for anything else
        BOOL ok = exported<zel::fallrec::WriteLogFileFn>("WriteLogFile")(L"CRASHTEST", 202, id);
        CloseHandle(worker);
        return 10 + ok;
    } else if (mode == L"assertion") {
        exported<zel::fallrec::SetExceptionMessageFn>("SetExceptionMessage")(L"assertion 100% %s failed\r\rtail");
        return 10 + exported<zel::fallrec::WriteLogFileExFn>("WriteLogFileEx")(L"CRASHTEST", 202,
                                                                                GetCurrentThreadId(), 3);
    } else if (mode == L"two_reports") {
        auto write = exported<zel::fallrec::WriteLogFileExFn>("WriteLogFileEx");
        BOOL first = write(L"CRASHTEST", 202, GetCurrentThreadId(), 3);
        BOOL second = write(L"CRASHTEST", 202, GetCurrentThreadId(), 1);
        return 10 + (first && second);
    } else if (mode == L"direct") {
        // A filter's call without a fault: the verdict is the exit code.
        CONTEXT context{};
        RtlCaptureContext(&context);
        EXCEPTION_RECORD record{};
        record.ExceptionCode = 0xE0000001;
        record.ExceptionAddress = reinterpret_cast<void*>(uintptr_t(context.Eip));
        return 10 + g_handler(&context, &record, GetCurrentThreadId(), L"CRASHTEST", 202);
    } else if (mode == L"dump_other" && argc > 3) {
        DWORD pid = DWORD(std::wcstoul(argv[2], nullptr, 10));
        return 10 + exported<zel::fallrec::WriteDumpFileFn>("WriteDumpFile")(argv[3], pid);
    }
    return 4;
}
