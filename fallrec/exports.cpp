// The module's eight exports. They keep no state of their own beyond the
// module state of report.h.
#include <cstring>
#include <cwchar>

#include <windows.h>
#include <dbghelp.h>

#include "report.h"
#include "zel/fallrec.h"

using zel::fallrec::moduleState;
using zel::fallrec::ReportRequest;
using zel::fallrec::runReport;

namespace {

// Common path of the two log exports. The null context and the set logRequest flag make the report
// describe a hang instead of a crash, and let it run even when the settings pass crashes on. The
// calling thread is recorded as the requester; record may be null.
BOOL logRequest(const wchar_t* productName, int buildNumber, DWORD threadId, EXCEPTION_RECORD* record)
{
    ReportRequest request{nullptr, record, threadId, productName, buildNumber, true, GetCurrentThreadId()};
    return runReport(request);
}

// Copies text into a fixed field; text too long for it leaves the field empty.
template <size_t N>
void storeBounded(wchar_t (&field)[N], const wchar_t* text)
{
    // Emptying the field first covers both null and overlong text. The comparison is strict
    // because the terminator needs a place: a field of 64 takes at most 63 characters.
    field[0] = L'\0';
    if (text && std::wcslen(text) < N)
        std::wcscpy(field, text);
}

// The assembly stub fills this block, so the order and the four-byte width of the fields are a
// contract with it; reordering them here would put values into the wrong registers.
struct CapturedRegisters {
    DWORD eip, esp, ebp, ecx, edx, ebx, esi, edi, cs, ss, ds, es, fs, gs, eflags;
};

} // namespace

// Reports a crash and blocks until the report ends or is given up. TRUE means the report ran
// through, not that every file was written; FALSE is also the answer while another report holds
// the guard.
extern "C" BOOL InitialiseCrashHandler(CONTEXT* context, EXCEPTION_RECORD* record, DWORD threadId,
                                       const wchar_t* productName, int buildNumber)
{
    ReportRequest request{context, record, threadId, productName, buildNumber, false, GetCurrentThreadId()};
    return runReport(request);
}

// Without a record, the report's ID line uses kind 2.
extern "C" BOOL WriteLogFile(const wchar_t* productName, int buildNumber, DWORD threadId)
{
    return logRequest(productName, buildNumber, threadId, nullptr);
}

// The kind travels as the exception code of an otherwise zeroed record. Kinds 1 to 3 are named in
// the report; any other value is shown as kind 2 in the ID line.
extern "C" BOOL WriteLogFileEx(const wchar_t* productName, int buildNumber, DWORD threadId, DWORD kind)
{
    EXCEPTION_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.ExceptionCode = kind;
    return logRequest(productName, buildNumber, threadId, &record);
}

// Dumps another process with its full memory, without passing through runReport, so neither the
// report guard nor the settings apply. An existing file at the path is replaced, and both handles
// are closed on each way out after they were opened.
extern "C" BOOL WriteDumpFile(const wchar_t* path, DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!process)
        return FALSE;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        CloseHandle(process);
        return FALSE;
    }
    BOOL ok = MiniDumpWriteDump(process, processId, file, MiniDumpWithFullMemory, nullptr, nullptr, nullptr);
    CloseHandle(file);
    CloseHandle(process);
    return ok;
}

// Looks at bit 0 only, and can switch silent mode on but not off: options 3 sets it and returns 1,
// options 2 changes nothing and returns 0.
extern "C" int SetHandlerOptions(DWORD options)
{
    if (!(options & 1))
        return 0;
    moduleState().settings.silentMode = 1;
    return 1;
}

// Null keeps the message set before, while a text too long for the field clears it. The next
// report that reaches its message section prints the text once and then empties the field.
extern "C" void SetExceptionMessage(const wchar_t* text)
{
    if (text)
        storeBounded(moduleState().exceptionMessage, text);
}

// Stores what fallrecInvalidParameterCaptured later uses. A null product name leaves the stored
// name empty.
extern "C" void SetInvalidParameterHandler(const wchar_t* productName, int buildNumber, BOOL terminate)
{
    auto& state = moduleState();
    state.invalidParameterBuild = buildNumber;
    state.invalidParameterTerminate = terminate;
    storeBounded(state.invalidParameterProduct, productName);
}

// Called by the assembly stub with the registers at the handler's entry.
extern "C" void fallrecInvalidParameterCaptured(const CapturedRegisters* r)
{
    // Registers that the stub does not capture, such as Eax, stay zero through this memset.
    CONTEXT context;
    std::memset(&context, 0, sizeof context);
    context.ContextFlags = CONTEXT_CONTROL;
    context.Eip = r->eip;
    context.Esp = r->esp;
    context.Ebp = r->ebp;
    context.Ecx = r->ecx;
    context.Edx = r->edx;
    context.Ebx = r->ebx;
    context.Esi = r->esi;
    context.Edi = r->edi;
    context.SegCs = r->cs;
    context.SegSs = r->ss;
    context.SegDs = r->ds;
    context.SegEs = r->es;
    context.SegFs = r->fs;
    context.SegGs = r->gs;
    context.EFlags = r->eflags;
    EXCEPTION_RECORD record;
    std::memset(&record, 0, sizeof record);
    // The report recognises this code and prints it as "Invalid Parameter"; the captured Eip
    // serves as the address to be resolved to a symbol.
    record.ExceptionCode = 0xC000000D;
    record.ExceptionAddress = reinterpret_cast<void*>(uintptr_t(r->eip));
    auto& state = moduleState();
    // The result is ignored on purpose of the next step: termination depends only on the stored
    // flag, whether or not a report was written.
    InitialiseCrashHandler(&context, &record, GetCurrentThreadId(), state.invalidParameterProduct,
                           state.invalidParameterBuild);
    if (state.invalidParameterTerminate)
        ExitProcess(0xC000000D);
}
