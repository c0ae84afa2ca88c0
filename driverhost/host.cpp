// Start-up and release of the driver host, its log, and its window.
#include "host.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdarg>
#include <cwchar>

#include "zel/codes.h"
#include "zel/common/debug_output.h"
#include "zel/common/driver_log.h"
#include "zel/common/settings_folder.h"
#include "zel/common/slot.h"
#include "zel/names.h"

namespace zel::host {

// Window procedures are plain functions with no object of ours, so they reach the host through
// this one instance.
Host g_host;

namespace {

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return g_host.windowProc(window, message, wParam, lParam);
}

} // namespace

// The first call derives the log path from dllPath_ and keeps it, so a later change of dllPath_ or
// of the portable marker has no effect.
void Host::log(const wchar_t* format, ...)
{
    if (logPath_.empty()) {
        // With the portable marker set, D:\drv\focus.dll logs to D:\drv\ZEL.focus.log; without it,
        // ZEL.focus.log goes to the settings folder. A path without a separator keeps its whole
        // name, because npos + 1 wraps to 0.
        std::wstring base = dllPath_.substr(dllPath_.find_last_of(L"\\/") + 1);
        base = L"ZEL." + base.substr(0, base.find_last_of(L'.'));
        std::wstring folder = dllPath_.substr(0, dllPath_.find_last_of(L"\\/"));
        logPath_ = folder + L"\\" + base + L".log";
        if (!GlobalFindAtomW(names::PORTABLE_MARKER)) {
            logPath_ = settingsFolder() + L"\\" + base + L".log";
        }
        dprintf(L"Logfile %ls\n", logPath_.c_str());
    }
    va_list args;
    va_start(args, format);
    writeDriverLog(logPath_, driverName_, L"Failed to open driver log '%ls'\n", format, args);
    va_end(args);
}

bool Host::parseCommandLine(const wchar_t* commandLine)
{
    int count = 0;
    wchar_t** args = CommandLineToArgvW(commandLine, &count);
    // The count includes the program itself: program, driver name and DLL path make 3. A fourth
    // argument must be exactly -logon, in that case.
    bool ok = args && (count == 3 || (count == 4 && wcscmp(args[3], L"-logon") == 0));
    if (!ok) {
        dprintf(L"ZELD: %d arguments, 2 expected\n", count - 1);
    } else {
        // Both members must be set before the first log() below, which builds its path from
        // dllPath_ and passes driverName_ on.
        driverName_ = args[1];
        dllPath_ = args[2];
        logon_ = count == 4;
        setDebugTag((L"ZEL." + driverName_).c_str());
        dprintf(L"ZEL.%ls: Starting\n", driverName_.c_str());
        log(L"Starting\n");
    }
    // One LocalFree releases the array and its strings; the members hold their own copies.
    if (args)
        LocalFree(args);
    return ok;
}

bool Host::createDriverShare()
{
    wchar_t name[300];
    swprintf(name, 300, logon_ ? names::DRIVER_SHARE_LOGON_FORMAT : names::DRIVER_SHARE_FORMAT, driverName_.c_str());
    if (!share_.create(name, DRIVER_SHARE_SIZE)) {
        int error = int(share_.error);
        const wchar_t* what = share_.mapping ? L"map" : L"create";
        dprintf(L"ZEL.%ls: Failed to %ls driver shared memory (%d)\n", driverName_.c_str(), what, error);
        log(L"Failed to %ls driver shared memory (%d)\n", what, error);
        return false;
    }
    swprintf(name, 300, logon_ ? names::DRIVER_SEMAPHORE_LOGON_FORMAT : names::DRIVER_SEMAPHORE_FORMAT,
             driverName_.c_str());
    // Count 1 means the block is free. If the named semaphore exists already, it is opened with
    // its current count and both numbers here are ignored.
    semaphore_.reset(CreateSemaphoreW(nullptr, 1, 1, name));
    if (!semaphore_) {
        // Read at once, since the output calls below may change the thread's last error.
        int error = int(GetLastError());
        dprintf(L"ZEL.%ls: Failed to create semaphore (%d)\n", driverName_.c_str(), error);
        log(L"Failed to create semaphore (%d)\n", error);
        return false;
    }
    return true;
}

// Entries are indexed by EntryPoint, capabilities_ by request code, so ENTRY_POINTS translates
// between them. A missing export only leaves its flag 0; just a failed load stops the start-up.
bool Host::loadDriverEntryPoints()
{
    if (!module_.load(dllPath_)) {
        int error = int(module_.error());
        dprintf(L"ZEL.%ls: LoadLibrary Failed (%d)\n", driverName_.c_str(), error);
        log(L"LoadLibrary Failed (%d)\n", error);
        return false;
    }
    // Every entry is looked up; the server judges which sets are complete.
    for (size_t i = 0; i < ENTRY_POINT_COUNT; ++i)
        if (module_.entries()[i])
            capabilities_.has[ENTRY_POINTS[i].requestCode] = 1;
    return true;
}

bool Host::createCallbackWindow(HINSTANCE instance)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = hostWindowProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = names::DRIVER_CLASS;
    if (!RegisterClassW(&wc)) {
        int error = int(GetLastError());
        dprintf(L"ZEL.%ls: Failed to register window class (%d)\n", driverName_.c_str(), error);
        log(L"Failed to register window class (%d)\n", error);
        return false;
    }
    // Kept apart from window_, so that release() unregisters the class even if creating the window
    // fails next.
    classRegistered_ = true;
    std::wstring title = L"ZEL." + driverName_;
    // Without WS_VISIBLE the window stays hidden and serves for messages only. Messages sent
    // during creation reach windowProc before window_ is set and take its default branch.
    window_ = CreateWindowExW(0, names::DRIVER_CLASS, title.c_str(), 0, 0, 0, 100, 100, nullptr, nullptr, instance,
                              nullptr);
    if (!window_) {
        int error = int(GetLastError());
        dprintf(L"ZEL.%ls: Failed to create callback window (%d)\n", driverName_.c_str(), error);
        log(L"Failed to create callback window (%d)\n", error);
        return false;
    }
    // This tells the waiting server that we are ready.
    block().hostWindow = toSlot(window_);
    return true;
}

// Also runs after a start-up that failed at any step, so each part is released only if it was
// obtained.
void Host::release(HINSTANCE instance)
{
    if (window_) {
        // Clear the published window only while it is still ours: a new host
        // started after a hang may have published its own by now.
        if (share_.view) {
            auto* slot = reinterpret_cast<volatile LONG*>(&block().hostWindow.low);
            InterlockedCompareExchange(slot, 0, LONG(uintptr_t(window_)));
        }
        DestroyWindow(window_);
        window_ = nullptr;
    }
    // The window had to be destroyed first: a class with a living window cannot be unregistered.
    if (classRegistered_)
        UnregisterClassW(names::DRIVER_CLASS, instance);
    semaphore_.reset();
    share_.close();
    module_.unload();
}

LRESULT Host::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERY_VERSION:
        // The table travels in the shared data area, as the message result has room only for the
        // build number.
        memcpy(block().data, &capabilities_, sizeof capabilities_);
        return BUILD_NUMBER;
    case WM_QUIT_REQUEST:
        PostQuitMessage(0);
        return 0;
    case WM_DRIVER_REQUEST: {
        // Set before the driver is called: onKey and onNotify then queue their events instead of
        // sending to a server that is blocked waiting for this answer.
        executing_ = true;
        int result = execute();
        // executeConfigure() clears the flag once it has replied and released the semaphore
        // itself. Skipping this branch then avoids a second release while another command may own
        // the block.
        if (executing_) {
            block().request.result = result;
            executing_ = false;
            // The answer first, so the server goes on while we release the
            // semaphore; it takes the semaphore before it writes the next
            // command. Held callbacks wait for the answer too: the server
            // cannot take them while it waits for us.
            ReplyMessage(result);
            ReleaseSemaphore(semaphore_.get(), 1, nullptr);
        }
        flushHeldCallbacks();
        // The sender already has its result from ReplyMessage, so this value no longer reaches it.
        return result;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace zel::host
