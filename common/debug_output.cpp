#include "zel/common/debug_output.h"

#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "zel/names.h"

namespace zel {
namespace {

HANDLE g_mutex;                       // created on first use, open for the life of the process
wchar_t g_buffer[DEBUG_LINE_UNITS];   // shared by the wide and the ANSI variant
wchar_t g_tag[32] = L"ZEL";

HANDLE debugMutex()
{
    // Two threads racing here both get a handle to the same mutex; keep one.
    if (!g_mutex) {
        HANDLE h = CreateMutexW(nullptr, FALSE, names::DEBUG_MUTEX);
        if (InterlockedCompareExchangePointer(&g_mutex, h, nullptr) != nullptr && h)
            CloseHandle(h);
    }
    return g_mutex;
}

bool lock()
{
    HANDLE m = debugMutex();
    if (!m)
        return false;
    // An abandoned mutex (its owner died) is ours now: take it over.
    DWORD wait = WaitForSingleObject(m, 1000);
    return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

} // namespace

void dprintf(const wchar_t* format, ...)
{
    if (!lock())
        return;
    va_list args;
    va_start(args, format);
    // C99 semantics: a longer line is cut and stays terminated.
    __mingw_vsnwprintf(g_buffer, DEBUG_LINE_UNITS, format, args);
    va_end(args);
    g_buffer[DEBUG_LINE_UNITS - 1] = 0;
    OutputDebugStringW(g_buffer);
    ReleaseMutex(g_mutex);
}

void dprintfA(const char* format, ...)
{
    if (!lock())
        return;
    char* buffer = reinterpret_cast<char*>(g_buffer);
    va_list args;
    va_start(args, format);
    __mingw_vsnprintf(buffer, DEBUG_LINE_UNITS, format, args);
    va_end(args);
    buffer[DEBUG_LINE_UNITS - 1] = 0;
    OutputDebugStringA(buffer);
    ReleaseMutex(g_mutex);
}

void setDebugTag(const wchar_t* tag)
{
    wcsncpy(g_tag, tag, 31);
    g_tag[31] = 0;
}

const wchar_t* debugTag() { return g_tag; }

} // namespace zel
