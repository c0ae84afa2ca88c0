// The process's last-chance exception filter, shared by the server and the
// driver host: it hands the fault to the incident module, whose verdict ends
// the process with -1 when a report was written. Faults that a guarded copy
// catches never reach it.
#pragma once
#include <windows.h>

namespace zel {

using CrashReportHandler = BOOL (*)(CONTEXT*, EXCEPTION_RECORD*, DWORD, const wchar_t*, int);
// The name the report carries, asked for at the time of the fault.
using CrashReportName = const wchar_t* (*)();

// handler may be null (no incident module): the fault then goes on to the system.
void installCrashFilter(CrashReportHandler handler, CrashReportName name, int buildNumber);

} // namespace zel
