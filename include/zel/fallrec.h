// The incident module's exports: crash, hang and assertion reports, and full
// dumps of another process. The server links InitialiseCrashHandler; the
// driver host and other hosts look the exports up by name.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <cstdint>

extern "C" {
// TRUE when a report was written; the caller's filter uses it as its verdict.
BOOL InitialiseCrashHandler(CONTEXT* context, EXCEPTION_RECORD* record, DWORD threadId,
                            const wchar_t* productName, int buildNumber);
BOOL WriteLogFile(const wchar_t* productName, int buildNumber, DWORD threadId);
BOOL WriteLogFileEx(const wchar_t* productName, int buildNumber, DWORD threadId, DWORD kind);
BOOL WriteDumpFile(const wchar_t* path, DWORD processId);
int SetHandlerOptions(DWORD options);
void SetExceptionMessage(const wchar_t* text);
void SetInvalidParameterHandler(const wchar_t* productName, int buildNumber, BOOL terminate);
void __cdecl fallrec_invalid_parameter_handler(const wchar_t* expression, const wchar_t* function,
                                               const wchar_t* file, unsigned int line, uintptr_t reserved);
}

namespace zel::fallrec {
using InitialiseCrashHandlerFn = BOOL (*)(CONTEXT*, EXCEPTION_RECORD*, DWORD, const wchar_t*, int);
using WriteLogFileFn = BOOL (*)(const wchar_t*, int, DWORD);
using WriteLogFileExFn = BOOL (*)(const wchar_t*, int, DWORD, DWORD);
using WriteDumpFileFn = BOOL (*)(const wchar_t*, DWORD);
using SetHandlerOptionsFn = int (*)(DWORD);
using SetExceptionMessageFn = void (*)(const wchar_t*);
using SetInvalidParameterHandlerFn = void (*)(const wchar_t*, int, BOOL);
using InvalidParameterHandlerFn = void(__cdecl*)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned int,
                                                 uintptr_t);

// Kinds of WriteLogFileEx.
enum ReportKind : DWORD { REPORT_CRASH = 1, REPORT_HANG = 2, REPORT_ASSERTION = 3 };
} // namespace zel::fallrec
#endif
