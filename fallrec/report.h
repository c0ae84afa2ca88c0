// One incident report, from the settings to the support program.
#pragma once
#include <windows.h>

#include "report_text.h"

namespace zel::fallrec {

struct ReportRequest {
    CONTEXT* context;
    EXCEPTION_RECORD* record;
    DWORD threadId;
    const wchar_t* productName;
    int buildNumber;
    bool logRequest;   // WriteLogFile or WriteLogFileEx: hang heading, exempt from Pass On
    DWORD requester;   // the thread that asked; never suspended
};

// Module state that lives from report to report.
struct ModuleState {
    Settings settings;
    wchar_t exceptionMessage[1024] = L"";
    wchar_t invalidParameterProduct[256] = L"";
    int invalidParameterBuild = 0;
    BOOL invalidParameterTerminate = FALSE;
};
ModuleState& moduleState();

// Runs the report on a helper thread with a stack of its own (a filter after
// a stack overflow has only a few KB left) and waits for it. FALSE when a
// report is already running.
BOOL runReport(const ReportRequest& request);

} // namespace zel::fallrec
