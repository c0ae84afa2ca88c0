// The server program's entry point.
#include <windows.h>

#include "server.h"
#include "zel/codes.h"
#include "zel/fallrec.h"

namespace zel::server {
extern int g_exitCode;
}

namespace {

// A fault anywhere on the server's thread ends here: the incident module
// writes its report, and when it did the program ends with -1.
LONG WINAPI crashFilter(EXCEPTION_POINTERS* info)
{
    if (InitialiseCrashHandler(info->ContextRecord, info->ExceptionRecord, GetCurrentThreadId(), L"ZEL",
                               zel::BUILD_NUMBER))
        ExitProcess(UINT(-1));
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(crashFilter);
    using zel::server::g_server;
    if (!g_server.start(instance, commandLine))
        return zel::server::g_exitCode;
    g_server.runMessageLoop();
    g_server.stop();
    return 0;
}
