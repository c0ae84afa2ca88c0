// The incident module's report entry, called from the structured-exception
// filters of the server and the driver host.
#pragma once
#ifdef _WIN32
#include <windows.h>

extern "C" {
// TRUE when a report was written; the caller's filter uses it as its verdict.
BOOL InitialiseCrashHandler(CONTEXT* context, EXCEPTION_RECORD* record, DWORD threadId,
                            const wchar_t* productName, int buildNumber);
}
#endif
