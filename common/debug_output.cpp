#include "zel/common/debug_output.h"

#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "zel/names.h"

namespace zel {
namespace {

HANDLE g_mutex;                       // created on first use, open for the life of the process
wchar_t g_tag[32] = L"ZEL";

// The lines of a DebugLineGroup on this thread: 0 outside a group, else
// whether the group got the mutex (1) or not (-1).
thread_local int t_group;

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

// Writes one composed line under the mutex, which every process's lines
// wait for: it is held for the write alone, never while a line is composed.
template <class Char, class Write>
void writeLine(const Char* line, Write write)
{
    if (t_group) {
        if (t_group > 0)
            write(line);
        return;
    }
    if (!lock())
        return;
    write(line);
    ReleaseMutex(g_mutex);
}

} // namespace

void dprintf(const wchar_t* format, ...)
{
    wchar_t line[DEBUG_LINE_UNITS];
    va_list args;
    va_start(args, format);
    // C99 semantics: a longer line is cut and stays terminated.
    __mingw_vsnwprintf(line, DEBUG_LINE_UNITS, format, args);
    va_end(args);
    line[DEBUG_LINE_UNITS - 1] = 0;
    writeLine(line, OutputDebugStringW);
}

void dprintfA(const char* format, ...)
{
    char line[DEBUG_LINE_UNITS];
    va_list args;
    va_start(args, format);
    __mingw_vsnprintf(line, DEBUG_LINE_UNITS, format, args);
    va_end(args);
    line[DEBUG_LINE_UNITS - 1] = 0;
    writeLine(line, OutputDebugStringA);
}

DebugLineGroup::DebugLineGroup()
{
    if (t_group)
        return;   // inside an outer group: its lines are ours
    t_group = lock() ? 1 : -1;
    owner_ = true;
}

DebugLineGroup::~DebugLineGroup()
{
    if (!owner_)
        return;
    if (t_group > 0)
        ReleaseMutex(g_mutex);
    t_group = 0;
}

void setDebugTag(const wchar_t* tag)
{
    wcsncpy(g_tag, tag, 31);
    g_tag[31] = 0;
}

const wchar_t* debugTag() { return g_tag; }

} // namespace zel
