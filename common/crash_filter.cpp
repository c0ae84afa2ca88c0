/*
 * Registers a process-wide filter that passes unhandled exceptions to a handler; if that returns
 * true the process exits, otherwise the exception continues its search.
 */
#include "zel/common/crash_filter.h"

namespace zel {

namespace {

CrashReportHandler g_handler;
CrashReportName g_name;
int g_buildNumber;

LONG WINAPI crashFilter(EXCEPTION_POINTERS* info)
{
    if (g_handler && g_handler(info->ContextRecord, info->ExceptionRecord, GetCurrentThreadId(),
                               g_name ? g_name() : L"", g_buildNumber))
        ExitProcess(UINT(-1));
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void installCrashFilter(CrashReportHandler handler, CrashReportName name, int buildNumber)
{
    // Set before registration, so the filter finds them ready.
    g_handler = handler;
    g_name = name;
    g_buildNumber = buildNumber;
    SetUnhandledExceptionFilter(crashFilter);
}

} // namespace zel
