// The driver host program's entry point.
#include <windows.h>

#include "host.h"
#include "zel/codes.h"
#include "zel/common/crash_filter.h"
#include "zel/common/debug_output.h"
#include "zel/common/system_function.h"

namespace {

// Handed over as a function, so the name is read when asked for: the command line before parsing,
// the driver name after it.
const wchar_t* driverName() { return zel::host::g_host.driverName().c_str(); }

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    using zel::dprintf;
    using zel::host::g_host;
    using SetShutdownParameters = BOOL(WINAPI*)(DWORD, DWORD);
    // Higher levels are shut down first and the default is 0x280, so at 0x100 the host outlasts
    // ordinary applications.
    if (auto setShutdown = zel::systemFunction<SetShutdownParameters>(L"kernel32.dll", "SetProcessShutdownParameters"))
        setShutdown(0x100, SHUTDOWN_NORETRY);

    const wchar_t* commandLine = GetCommandLineW();
    // A stand-by name for crash reports and debug lines until parseCommandLine() sets the real
    // one.
    g_host.setDriverName(commandLine);
    HMODULE fallrec = LoadLibraryW(L"fallrec.dll");
    if (!fallrec)
        fallrec = LoadLibraryW(L"..\\fallrec.dll");
    auto crashHandler = zel::moduleFunction<zel::CrashReportHandler>(fallrec, "InitialiseCrashHandler");
    // The error is still that of the second LoadLibraryW, because moduleFunction() makes no system
    // call for a null module.
    if (!fallrec)
        dprintf(L"%ls: fallrec not found (%d)\n", g_host.driverName().c_str(), int(GetLastError()));
    zel::installCrashFilter(crashHandler, driverName, zel::BUILD_NUMBER);

    // The && chain stops at the first failure, as each step uses what the one before it set up.
    bool started = g_host.parseCommandLine(commandLine) && g_host.createDriverShare() &&
                   g_host.loadDriverEntryPoints() && g_host.createCallbackWindow(instance);
    if (started) {
        dprintf(L"ZEL.%ls: Started\n", g_host.driverName().c_str());
        g_host.log(L"Started\n");
        MSG msg;
        // GetMessageW answers 0 for WM_QUIT and -1 on an error; both end the loop.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    dprintf(L"ZEL.%ls: Exiting\n", g_host.driverName().c_str());
    g_host.log(L"Exiting\n");
    g_host.release(instance);
    dprintf(L"ZEL.%ls: Finished\n", g_host.driverName().c_str());
    // Logging still works after release(), as it needs only the strings held in g_host.
    g_host.log(L"Finished\n");
    if (fallrec)
        FreeLibrary(fallrec);
    return started ? 0 : 1;
}
