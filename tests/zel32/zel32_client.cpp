// A client program for the library's tests: loads Zel32.dll and runs the
// steps named on its command line in order, reporting each result as a debug
// line "zc <pid>: <step> <result>". Steps that wait do so with time-outs.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "zel/install_record.h"

namespace {

constexpr UINT NOTIFY_MESSAGE = WM_APP + 9;
constexpr UINT PROBE_MESSAGE = WM_APP + 10;
// Bounds the wait for a named event and the wait for a short-lived thread, so a client nobody
// resumes still goes on and reports 0.
constexpr DWORD STEP_TIMEOUT_MS = 60000;

using InitFn = int32_t(__stdcall*)(uint32_t, HWND, uint32_t);
using InitExFn = int32_t(__stdcall*)(uint32_t, HWND, uint32_t, const zel::InstallRecord*);
using VoidFn = int32_t(__stdcall*)();
using ControlFn = int32_t(__stdcall*)(uint32_t, uint32_t);
using LoadDriverFn = int32_t(__stdcall*)(const wchar_t*);
using DriverInfoFn = int32_t(__stdcall*)(int32_t, void*, uint32_t);
using ForegroundFn = uint32_t(__stdcall*)(uint32_t);
using CaptureFn = int32_t(__stdcall*)(int32_t, int32_t*, int32_t, int32_t);

// Filled once by load(). A non-null init also serves as the mark that loading has been done.
struct Api {
    InitFn init = nullptr;
    InitExFn initEx = nullptr;
    VoidFn end = nullptr;
    ControlFn control = nullptr;
    LoadDriverFn loadDriver = nullptr;
    DriverInfoFn driverInfo = nullptr;
    ForegroundFn foreground = nullptr;
    CaptureFn capture = nullptr;
} api;

HWND g_window;
// Appended to by windowProc and not cleared between steps, so a notification that came during an
// earlier step still satisfies a later wait-notify.
std::vector<WPARAM> g_notifications;
// Tick counts at which the window handled a probe. They are written on the thread that owns the
// window, which is also the one that reads them.
std::vector<DWORD> g_probeTicks;

// Builds the whole line in one buffer and emits it with a single call, so lines from several
// threads do not get mixed. Text beyond the 600 bytes is cut off.
void report(const char* format, ...)
{
    char text[600];
    int n = snprintf(text, sizeof text, "zc %lu: ", GetCurrentProcessId());
    va_list args;
    va_start(args, format);
    vsnprintf(text + n, sizeof text - n, format, args);
    va_end(args);
    strncat(text, "\n", sizeof text - strlen(text) - 1);
    OutputDebugStringA(text);
}

// The detour through void* avoids compiler warnings about casting between unlike function types. A
// missing export is reported by name, and loading goes on with the remaining ones.
template <class F> void resolve(HMODULE module, F& target, const char* name)
{
    target = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!target)
        report("missing %s", name);
}

// Kept apart from the function pointers because the unload step needs the module handle for
// FreeLibrary.
HMODULE g_module = nullptr;

bool load()
{
    if (api.init)
        return true;
    HMODULE module = g_module = LoadLibraryW(L"Zel32.dll");
    if (!module) {
        report("load failed %lu", GetLastError());
        return false;
    }
    resolve(module, api.init, "ZelInit");
    resolve(module, api.initEx, "ZelInitEx");
    resolve(module, api.end, "ZelEnd");
    resolve(module, api.control, "ZelControl");
    resolve(module, api.loadDriver, "ZelLoadDriver");
    resolve(module, api.driverInfo, "ZelGetDriverInfo");
    resolve(module, api.foreground, "ZelSetForegroundProcessId");
    resolve(module, api.capture, "ZelOpenSynthCapture");
    // Only the presence of ZelInit decides success; other missing exports have merely been
    // reported.
    return api.init != nullptr;
}

// Runs on the main thread, either from DispatchMessageW or while that thread is inside a call that
// lets sent messages through. The latter is what probe-init measures.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == NOTIFY_MESSAGE) {
        g_notifications.push_back(wParam);
        return 0;
    }
    if (message == PROBE_MESSAGE) {
        g_probeTicks.push_back(GetTickCount());
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window: it is invisible and gets no broadcasts, but it can receive posted and
// sent messages like any other.
HWND makeWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZelClientNotify";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// Empties the message queue before each look at the list, so a notification already posted counts
// even with a time-out of 0.
bool waitNotification(WPARAM code, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        for (WPARAM w : g_notifications)
            if (w == code)
                return true;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - start > timeoutMs)
            return false;
        // Wakes early when a message arrives, and otherwise after 10 ms so that the time-out is
        // checked again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// CreateEventW opens the event if the test has already created it, so either side may come first.
// It is manual-reset, so one SetEvent releases all the threads waiting on the same tag. Process
// 1234 with tag "threads" waits on "zc_1234_threads".
bool waitEvent(const std::wstring& tag)
{
    std::wstring name = L"zc_" + std::to_wstring(GetCurrentProcessId()) + L"_" + tag;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    bool set = WaitForSingleObject(event, STEP_TIMEOUT_MS) == WAIT_OBJECT_0;
    CloseHandle(event);
    return set;
}

// The record starts zeroed and at most 259 characters of the folder are copied. The build number
// is stored twice, with build16 keeping just its low 16 bits.
zel::InstallRecord recordFor(const wchar_t* folder, int build)
{
    zel::InstallRecord record{};
    wcsncpy(record.installFolder, folder, 259);
    record.build = build;
    record.build16 = uint16_t(build);
    return record;
}

// A page that faults on any access.
void* badPage()
{
    // Reserved but not committed, so the address belongs to this process and yet has no memory
    // behind it.
    return VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
}

// The handles open in this process, found by asking about every small handle
// value (the system's own count is not kept by every platform).
DWORD openHandles()
{
    DWORD count = 0, flags = 0;
    // Handle values are multiples of four, so this asks about 16383 candidates from 4 to 0xFFFC.
    // The loop opens nothing itself and so does not disturb the count.
    for (uintptr_t h = 4; h < 0x10000; h += 4)
        count += GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags) ? 1 : 0;
    return count;
}

// Keeps the low byte of each character, which is enough for the ASCII names and tags used here.
std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Base 0 lets the text choose the radix: "0x10" is 16, "010" is 8 and "16" is 16. Text that is no
// number gives 0.
unsigned long number(const wchar_t* text) { return wcstoul(text, nullptr, 0); }

// Threads that connect and then wait until told to end (returning from the
// thread, not calling ZelEnd).
DWORD WINAPI holder(void* p)
{
    // The mode travels inside the pointer argument itself, so there is no memory to keep alive or
    // to free.
    uint32_t mode = uint32_t(uintptr_t(p));
    report("thread %lu init %d", GetCurrentThreadId(), api.init(mode, nullptr, 0));
    // All holders of this process wait on the same event, so one resume with tag "threads" lets
    // them all end.
    waitEvent(L"threads");
    return 0;
}

// A thread that connects and ends without ZelEnd.
DWORD WINAPI shortLived(void* p)
{
    report("thread %lu init %d", GetCurrentThreadId(), api.init(uint32_t(uintptr_t(p)), nullptr, 0));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<HANDLE> holders;
    int i = 1;
    // The desktop must be chosen before the library is loaded.
    if (argc > 2 && wcscmp(argv[1], L"desktop") == 0) {
        // This must also come before makeWindow, since SetThreadDesktop fails once the thread owns
        // a window.
        HDESK desktop = CreateDesktopW(argv[2], nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        report("desktop %d", desktop && SetThreadDesktop(desktop) ? 1 : 0);
        // Skips the program name, the word "desktop" and the desktop's name.
        i = 3;
    }
    g_window = makeWindow();
    report("start %lu", GetCurrentThreadId());
    // Exit code 2 means that the library could not be used; an unknown step gives 3 and a complete
    // run gives 0.
    if (!load())
        return 2;
    for (; i < argc; ++i) {
        std::wstring step = argv[i];
        // Arguments missing at the end of the command line read as "0". Each step then advances i
        // by the number of arguments it takes, on top of the loop's own increment.
        const wchar_t* a1 = i + 1 < argc ? argv[i + 1] : L"0";
        const wchar_t* a2 = i + 2 < argc ? argv[i + 2] : L"0";
        if (step == L"init") {
            report("init %d", api.init(number(a1), g_window, NOTIFY_MESSAGE));
            ++i;
        } else if (step == L"initex") {
            // initex <mode> <folder> <build>
            zel::InstallRecord record = recordFor(a2, int(number(i + 3 < argc ? argv[i + 3] : L"202")));
            // The record lives on this stack frame and the build falls back to 202 when the
            // command line ends early.
            report("initex %d", api.initEx(number(a1), g_window, NOTIFY_MESSAGE, &record));
            i += 3;
        } else if (step == L"initex-bad") {
            report("initex %d", api.initEx(0, g_window, NOTIFY_MESSAGE,
                                           static_cast<const zel::InstallRecord*>(badPage())));
        } else if (step == L"probe-init") {
            // Another thread keeps sending to this thread's window while it waits for the server.
            std::atomic<bool> done{false};
            std::thread sender([&] {
                while (!done) {
                    // The 2000 ms limit matters at the end: while the main thread sits in join it
                    // handles no messages, so the last send has to give up by itself before the
                    // sender can see done.
                    DWORD_PTR r;
                    SendMessageTimeoutW(g_window, PROBE_MESSAGE, 0, 0, SMTO_NORMAL, 2000, &r);
                    Sleep(5);
                }
            });
            int32_t result = api.init(number(a1), g_window, NOTIFY_MESSAGE);
            done = true;
            sender.join();
            DWORD widest = 0;
            // Finds the longest stretch without a handled probe. Ticks 100, 110 and 150 give a
            // widest gap of 40 and a span of 50.
            for (size_t k = 1; k < g_probeTicks.size(); ++k)
                widest = std::max<DWORD>(widest, g_probeTicks[k] - g_probeTicks[k - 1]);
            DWORD span = g_probeTicks.size() > 1 ? g_probeTicks.back() - g_probeTicks.front() : 0;
            // Reported under the same step name as a plain init, so the tests read both in the
            // same way.
            report("init %d", result);
            report("probes %u %lu %lu", unsigned(g_probeTicks.size()), span, widest);
            ++i;
        } else if (step == L"end") {
            report("end %d", api.end());
        } else if (step == L"capture") {
            int32_t handle = 0;
            report("capture %d", api.capture(1, &handle, 0, 0));
        } else if (step == L"unload") {
            // Reports 0 for success and otherwise the system's error code.
            report("unload %d", FreeLibrary(g_module) ? 0 : int(GetLastError()));
        } else if (step == L"control") {
            report("control %lu %d", number(a1), api.control(number(a1), number(a2)));
            i += 2;
        } else if (step == L"setnotify") {
            // setnotify self|null|bad
            std::wstring what = a1;
            HWND target = g_window;
            // For "self" the value passed is the address of the local variable holding the window
            // handle, not the handle. The variable must therefore live until the call returns, and
            // the address must fit in 32 bits.
            uint32_t value = what == L"self" ? uint32_t(uintptr_t(&target))
                           : what == L"bad" ? uint32_t(uintptr_t(badPage())) : 0;
            report("setnotify %d", api.control(15, value));
            ++i;
        } else if (step == L"loaddriver") {
            // loaddriver <name>|bad|long
            std::wstring name = a1;
            // A name of 300 characters, to see how the library treats an overlong one.
            if (name == L"long")
                name = std::wstring(300, L'x');
            const wchar_t* text = name == L"bad" ? static_cast<const wchar_t*>(badPage()) : name.c_str();
            report("loaddriver %d", api.loadDriver(text));
            ++i;
        } else if (step == L"driverinfo") {
            // driverinfo <index> <length>|bad
            unsigned char buffer[1000];
            // The filler makes it possible to see afterwards how much of the buffer was written.
            std::memset(buffer, 0xEE, sizeof buffer);
            bool bad = wcscmp(a2, L"bad") == 0;
            int32_t r = api.driverInfo(int32_t(number(a1)), bad ? badPage() : buffer, bad ? 788 : number(a2));
            size_t filled = 0;
            // Counts the leading bytes that no longer hold the filler.
            while (filled < sizeof buffer && buffer[filled] != 0xEE)
                ++filled;
            std::wstring name;
            // Joins byte pairs, low byte first, until a zero character or the end of the filled
            // part. The bytes 0x41 0x00 give 'A'.
            for (size_t k = 0; k + 1 < filled && buffer[k] | buffer[k + 1]; k += 2)
                name += wchar_t(buffer[k] | buffer[k + 1] << 8);
            report("driverinfo %d %u %s", r, unsigned(filled), narrow(name).substr(0, 40).c_str());
            i += 2;
        } else if (step == L"fgpid") {
            report("fgpid %lu", static_cast<unsigned long>(api.foreground(number(a1))));
            ++i;
        } else if (step == L"wait-notify") {
            report("notified %lu %d", number(a1), waitNotification(number(a1), number(a2)) ? 1 : 0);
            i += 2;
        } else if (step == L"pause") {
            // This line has to go out before the wait, because the test watches for it to know
            // that the client has arrived here.
            report("paused %s", narrow(a1).c_str());
            report("resumed %s %d", narrow(a1).c_str(), waitEvent(a1) ? 1 : 0);
            ++i;
        } else if (step == L"threads") {
            // threads <count> <mode>: connected threads that wait for "zc_threads"
            for (unsigned long k = 0; k < number(a1); ++k)
                holders.push_back(CreateThread(nullptr, 0, holder, reinterpret_cast<void*>(uintptr_t(number(a2))), 0,
                                               nullptr));
            i += 2;
        } else if (step == L"thread-init") {
            HANDLE t = CreateThread(nullptr, 0, shortLived, reinterpret_cast<void*>(uintptr_t(number(a1))), 0, nullptr);
            // Waits for the thread to be gone, not merely for its init, so what the next steps
            // observe comes after its end.
            report("thread-ended %d", WaitForSingleObject(t, STEP_TIMEOUT_MS) == WAIT_OBJECT_0 ? 1 : 0);
            CloseHandle(t);
            ++i;
        } else if (step == L"cycle") {
            // cycle <n>: connect and end n times; every handle opened must be closed again
            DWORD before = openHandles(), after = 0;
            int failures = 0;
            for (unsigned long k = 0; k < number(a1); ++k)
                failures += (api.init(0, g_window, NOTIFY_MESSAGE) != 0) + (api.end() == 0);
            after = openHandles();
            // Both handle counts are reported and the comparison is left to the test.
            report("cycle %d %lu %lu", failures, before, after);
            ++i;
        } else if (step == L"sleep") {
            Sleep(number(a1));
            ++i;
        } else if (step == L"exit") {
            report("exiting");
            // Leaves at once without calling ZelEnd and without the "done" line.
            ExitProcess(0);
        } else {
            report("unknown step %s", narrow(step).c_str());
            return 3;
        }
    }
    report("done");
    // Holder threads are cut off by the process exit unless told to end first.
    return 0;
}
