// The server program's entry point.
#include <windows.h>

#include "server.h"
#include "zel/codes.h"
#include "zel/common/crash_filter.h"
#include "zel/fallrec.h"

namespace zel::server {
extern int g_exitCode;
}

namespace {

const wchar_t* serverName() { return L"ZEL"; }

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // A fault anywhere on the server's thread ends in a report, and then the
    // program ends with -1.
    zel::installCrashFilter(InitialiseCrashHandler, serverName, zel::BUILD_NUMBER);
    using zel::server::g_server;
    if (!g_server.start(instance, commandLine))
        return zel::server::g_exitCode;
    g_server.runMessageLoop();
    g_server.stop();
    return 0;
}
