/*
 * Turns a ReportRequest into a log, a dump and the actions that follow. runReport admits one
 * report at a time and runs writeReport on a thread of its own, waiting for it with a limit.
 * writeReport writes both files under provisional names, because the final base name depends on
 * the cookie read near the end, and then renames them. The symbol engine must be initialised
 * before any address is resolved and is shut down only after the dump. Settings and the pending
 * message live in the shared module state.
 */
#include "report.h"

#include <dbghelp.h>
#include <mmsystem.h>
#include <psapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "registry_note.h"
#include "report_file.h"
#include "settings_file.h"
#include "snapshot.h"
#include "zel/common/guarded_copy.h"

namespace zel::fallrec {

namespace {

// Set while a report runs. A second request meanwhile, including one raised by a fault within the
// report itself, is turned away at once instead of waiting.
std::atomic_flag g_reportGuard = ATOMIC_FLAG_INIT;

// The report thread's stack: ample for the symbol engine and the dump.
constexpr SIZE_T REPORT_STACK = 1024 * 1024;
// A report that has not ended by then is given up, so a failing process never hangs on it.
constexpr DWORD REPORT_WAIT_MS = 120000;

// Cuts at the last backslash, so "C:\app\game.exe" gives "game.exe"; a path without one, or an
// empty path, comes back unchanged.
std::wstring fileNameOf(const std::wstring& path)
{
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The buffer starts empty, so a picture that cannot be formatted gives an empty string.
std::wstring dateText(const SYSTEMTIME& st, const wchar_t* picture)
{
    wchar_t text[64] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, picture, text, 64);
    return text;
}

// Every build below 22000 is called Windows 10, including a build number left at 0.
const wchar_t* systemName(uint32_t build) { return build < 22000 ? L"Windows 10" : L"Windows 11"; }

// Writes the exception's code, address and module. r.record must not be null, but r.context may
// be. The thread handle opened here goes back through exceptionThread, because the caller needs it
// again for the fallback thread report and closes it afterwards.
void writeExceptionPart(ReportFile& out, Snapshot& snapshot, HANDLE process, const ReportRequest& r,
                        HANDLE& exceptionThread)
{
    const EXCEPTION_RECORD& rec = *r.record;
    uint32_t code = rec.ExceptionCode;
    int flags = int(rec.ExceptionFlags);
    switch (code) {
    case 0x80000003: out.line(L"0x%08x Breakpoint (%d)", code, flags); break;
    case 0xC0000005: out.line(L"0x%08x Access Violation (%d)", code, flags); break;
    case 0xC000000D: out.line(L"0x%08x Invalid Parameter", code); break;
    case 0xC00000FD: out.line(L"0x%08x Stack Overflow (%d)", code, flags); break;
    // Without a context, the codes 1 to 3 are the kinds made by WriteLogFileEx; any other code
    // prints no line here.
    default:
        if (r.context)
            out.line(L"Exception 0x%08x (%d)", code, flags);
        else if (code >= 1 && code <= 3)
            out.line(L"fallrec created exception - %ls", kindName(code));
        break;
    }
    if (!r.context)
        return;
    exceptionThread = OpenThread(THREAD_GET_CONTEXT, FALSE, r.threadId);
    uint32_t address = uint32_t(uintptr_t(rec.ExceptionAddress));
    // An address outside every known module, as after a call through a bad pointer, has no symbol.
    // One stack step then supplies the return address, which points at the caller. The walk alters
    // the context it is given, hence the copy; if it fails, the original address is kept.
    if (!snapshot.moduleAt(address)) {
        CONTEXT copy = *r.context;
        STACKFRAME64 frame = firstFrame(copy);
        if (StackWalk64(IMAGE_FILE_MACHINE_I386, process, exceptionThread, &frame, &copy, nullptr,
                        SymFunctionTableAccess64, SymGetModuleBase64, nullptr))
            address = uint32_t(frame.AddrReturn.Offset);
    }
    std::string symbol = snapshot.symbolName(address);
    std::string source = snapshot.sourceLine(address);
    out.line(L"Exception Address: 0x%08x ('%hs' %hs)", address, symbol.c_str(), source.c_str());
    // A base of 0 means that no module contains the address, and the module line is left out.
    DWORD64 base = SymGetModuleBase64(process, address);
    wchar_t name[256];
    if (base && GetModuleBaseNameW(process, reinterpret_cast<HMODULE>(uintptr_t(base)), name, 256))
        out.line(L"in module '%ls' (Base address 0x%08x)", name, unsigned(base));
}

void writeDump(ReportFile& out, HANDLE process, const ReportRequest& r, const std::wstring& path, unsigned type)
{
    // A new dump replaces the file: an older, larger one must leave no tail behind.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        out.line(L"Failed to create dump file (%d).", int(GetLastError()));
        return;
    }
    // The exception data is attached only when both record and context are present. ClientPointers
    // says that the pointers belong to the dumped process, which holds for these local copies
    // because the process dumps itself.
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    MINIDUMP_EXCEPTION_INFORMATION exception{};
    bool withException = r.context && r.record;
    if (withException) {
        record = *r.record;
        context = *r.context;
        exception.ThreadId = r.threadId;
        exception.ExceptionPointers = &pointers;
        exception.ClientPointers = TRUE;
    }
    DWORD pid = GetCurrentProcessId();
    BOOL ok = MiniDumpWriteDump(process, pid, file, MINIDUMP_TYPE(type), withException ? &exception : nullptr,
                                nullptr, nullptr);
    // This one error earns a second attempt with the smallest dump type. Rewinding and truncating
    // first removes what the failed attempt wrote, which could otherwise remain behind the shorter
    // dump.
    if (!ok && GetLastError() == DWORD(0x80070008)) {
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        ok = MiniDumpWriteDump(process, pid, file, MiniDumpNormal, withException ? &exception : nullptr, nullptr,
                               nullptr);
    }
    // Saved before CloseHandle, which may overwrite the thread's last error.
    DWORD error = GetLastError();
    CloseHandle(file);
    if (ok)
        out.line(L"Created dump file.");
    else
        out.line(L"Failed to create dump file (%d).", int(error));
}

// Produces the whole report in order. It returns FALSE only before any file has been created;
// later failures leave out their part and the result is still TRUE.
BOOL writeReport(const ReportRequest& r)
{
    ModuleState& state = moduleState();
    Settings& settings = state.settings;
    readSettingsFile(settings);
    // Passing on concerns crashes only; an explicit log request is served regardless.
    if (settings.passOn && !r.logRequest)
        return FALSE;
    wchar_t folderBuffer[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_CURRENT, folderBuffer) != S_OK)
        return FALSE;
    std::wstring folder = folderBuffer;

    DWORD pid = GetCurrentProcessId();
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    std::wstring date = dateText(utc, L"ddMMyy");
    std::wstring firstLog = folder + L"\\crash_" + date + L"_" + std::to_wstring(pid) + L".log";
    ReportFile out;
    // If the log cannot be opened, only this heading is skipped; the dump and the later steps are
    // still attempted.
    if (out.open(firstLog.c_str())) {
        SYSTEMTIME local;
        GetLocalTime(&local);
        wchar_t time[64] = L"";
        GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &local, L"hh':'mm tt", time, 64);
        std::wstring localDate = dateText(local, L"ddd',' MMM dd yyyy");
        out.line(r.logRequest ? L"----- Hang detected at %ls %ls -----" : L"----- Crash occured at %ls %ls -----",
                 time, localDate.c_str());
    }

    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    std::wstring exePath;
    if (process) {
        wchar_t path[MAX_PATH];
        if (GetModuleFileNameExW(process, nullptr, path, MAX_PATH)) {
            exePath = path;
            out.line(L"Name: %ls", path);
        }
    }
    out.line(L"Process ID: %d", int(pid));
    const wchar_t* product = r.productName ? r.productName : L"";
    if (r.context) {
        // Eip is widened without sign extension, so the 16 digits begin with eight zeros:
        // 0x00401000 prints as 0000000000401000.
        out.line(L"Crash ID: %ls-%08x-%016llx", product, unsigned(r.buildNumber),
                 (unsigned long long)uint32_t(r.context->Eip));
    } else {
        uint32_t code = r.record ? r.record->ExceptionCode : 2;
        out.line(L"%ls ID: %ls-%08x", kindName(code >= 1 && code <= 3 ? code : 2), product, unsigned(r.buildNumber));
    }
    uint32_t ntBuild = 0;
    guardedCopy(&ntBuild, reinterpret_cast<const void*>(uintptr_t(0x7FFE0260)), sizeof ntBuild);
    out.line(L"%ls build %d", systemName(ntBuild), int(ntBuild));
    out.line(L"32 bit crash");

    // The options come before SymInitializeW so that they apply to every module loaded afterwards;
    // deferred loading puts off reading symbols until an address needs them.
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS);
    if (!settings.symbolPath.empty()) {
        out.line(L"Loading symbols from %ls", settings.symbolPath.c_str());
        std::wstring search = L".;" + settings.symbolPath;
        SymInitializeW(process, search.c_str(), FALSE);
    } else {
        // Takes the place of the symbol path line, so the log keeps the same number of lines
        // either way.
        out.blank();
        SymInitializeW(process, nullptr, FALSE);
    }
    Snapshot snapshot(out, process);
    // Must precede writeExceptionPart, which asks the snapshot for the module at the faulting
    // address.
    snapshot.listModules();

    HANDLE exceptionThread = nullptr;
    if (r.record) {
        writeExceptionPart(out, snapshot, process, r, exceptionThread);
    } else {
        // Three blanks stand for the code, address and module lines of the exception part.
        out.blank();
        out.blank();
        out.blank();
    }
    out.blank();

    std::wstring exeName = fileNameOf(exePath);
    std::wstring shortName = shortProductName(exeName);
    // The text is cut at its last carriage return, so "failed\r\n" becomes "failed". Clearing the
    // field keeps the message from turning up again in a later report.
    if (state.exceptionMessage[0]) {
        std::wstring message = state.exceptionMessage;
        size_t cr = message.rfind(L'\r');
        if (cr != std::wstring::npos)
            message.resize(cr);
        out.text(message.c_str());
        state.exceptionMessage[0] = L'\0';
    } else {
        out.blank();
    }
    snapshot.writeTaskList();
    snapshot.writeModuleList();
    // When the thread listing fails, the crashed thread is still reported from the context in the
    // request; a log request has no context and gets no such fallback.
    if (!snapshot.writeThreads(pid, r.threadId, r.context, r.buildNumber, r.requester) && r.context)
        snapshot.writeThreadReport(exceptionThread, *r.context, true, false, r.buildNumber);
    if (exceptionThread)
        CloseHandle(exceptionThread);
    out.blank();

    std::wstring firstDump = folder + L"\\crash.dmp";
    unsigned type = dumpType(settings, r.context != nullptr, r.record != nullptr, r.record ? r.record->ExceptionCode : 0);
    writeDump(out, process, r, firstDump, type);

    // Snapshot and dump are finished by now, so nothing below needs symbols. The process handle
    // identifies the symbol session and is therefore closed after it.
    SymCleanup(process);
    if (process)
        CloseHandle(process);
    out.moveToEnd();
    out.line(L"------------------------------------------------------------");
    out.blank();
    out.close();
    out.releaseBuffers();
    snapshot.clearModules();
    // The settings outlive this report in the module state; emptying the path keeps it from
    // carrying over into the next one.
    settings.symbolPath.clear();

    int cookie = 0, debug = 0;
    readCookie(shortName, cookie, debug);
    SilentBehaviour silent = silentBehaviour(settings.silentMode);
    if (silent.sound)
        PlaySoundW(reinterpret_cast<LPCWSTR>(SND_ALIAS_SYSTEMHAND), nullptr, SND_ALIAS_ID | SND_ASYNC);
    std::wstring baseName = finalBaseName(cookie, debug, r.buildNumber, exeName, date, pid);
    std::wstring finalLog = folder + L"\\" + baseName + L".log";
    std::wstring finalDump = folder + L"\\" + baseName + L".dmp";
    // Renaming and everything after it happen only when the final log name is not taken. Otherwise
    // the existing log is kept, the new files stay under their provisional names, and neither the
    // registry note nor the support program follows.
    if (GetFileAttributesW(finalLog.c_str()) == INVALID_FILE_ATTRIBUTES) {
        MoveFileW(firstLog.c_str(), finalLog.c_str());
        MoveFileW(firstDump.c_str(), finalDump.c_str());
        if (settings.grabCrashScreen)
            saveScreenshot(finalDump);
        if (silent.openLog)
            ShellExecuteW(nullptr, L"Open", finalLog.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (settings.localReporting == 0)
            noteReport(systemRegistry(), product, baseName);
        if (settings.startAutomatedSupport) {
            // By full path: a bare name would be searched for along the path.
            std::wstring hostFolder = folderOf(hostExecutablePath());
            std::wstring program = hostFolder + L"\\orv_auto_support.exe";
            std::wstring parameters = supportParameters(cookie, baseName, product, exePath);
            ShellExecuteW(nullptr, nullptr, program.c_str(), parameters.c_str(), hostFolder.c_str(), SW_SHOWNORMAL);
        }
    }
    return TRUE;
}

// Carries the request into the report thread and the result back out; the thread's own exit code
// is not used.
struct ThreadArgument {
    const ReportRequest* request;
    BOOL result;
};

DWORD WINAPI reportThread(void* p)
{
    auto* argument = static_cast<ThreadArgument*>(p);
    argument->result = writeReport(*argument->request);
    return 0;
}

} // namespace

// The single instance shared by the exports and the report, created on first use.
ModuleState& moduleState()
{
    static ModuleState state;
    return state;
}

BOOL runReport(const ReportRequest& request)
{
    if (g_reportGuard.test_and_set())
        return FALSE;
    ThreadArgument argument{&request, FALSE};
    // A separate thread gives the report a fresh stack, which matters when the caller's own is
    // exhausted. The flag makes REPORT_STACK the reserved size rather than memory committed at
    // once. Closing the handle later does not stop the thread.
    HANDLE thread = CreateThread(nullptr, REPORT_STACK, reportThread, &argument, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                 nullptr);
    if (thread) {
        DWORD waited = WaitForSingleObject(thread, REPORT_WAIT_MS);
        CloseHandle(thread);
        if (waited != WAIT_OBJECT_0)
            return FALSE;  // the guard stays set: the stuck report still owns the module's state
    } else {
        // If no thread can be created, the report runs on the caller's stack and without a time
        // limit.
        argument.result = writeReport(request);
    }
    g_reportGuard.clear();
    return argument.result;
}

} // namespace zel::fallrec
