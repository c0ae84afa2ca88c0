// The incident support module. This first version writes no report yet, so
// its filter callers let an exception go on to the system.
#include "zel/fallrec.h"

extern "C" BOOL InitialiseCrashHandler(CONTEXT*, EXCEPTION_RECORD*, DWORD, const wchar_t*, int)
{
    return FALSE;
}
