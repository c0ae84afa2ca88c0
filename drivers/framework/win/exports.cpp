// The exported Brld entry points and DllMain of every driver library. Each
// checks the unit number and forwards to the driver or its unit; nothing
// thrown crosses an entry point.
#include <windows.h>

#include "zel/codes.h"
#include "zel/common/guarded_copy.h"
#include "zel/driver/driver_object.h"
#include "zel/driver/win_environment.h"

using namespace zel;
using namespace zel::driver;

namespace {

// Set by DllMain and not owned here. While it is null, entry returns the caller's failure code
// without running the body.
CZelDriver* g_driver = nullptr;

// Runs body on the driver and turns a missing driver or any C++ exception into failure, a value
// each entry point picks for itself. Letting an exception pass the noexcept boundary would end the
// host process.
template <class F> int entry(int failure, F&& body) noexcept
{
    try {
        if (!g_driver)
            return failure;
        return body(*g_driver);
    } catch (...) {
        return failure;
    }
}

// Adds the unit lookup to entry. An unknown unit gives RESULT_BAD_UNIT, while a missing driver or
// an exception gives RESULT_DRIVER_UNAVAILABLE, so a caller can tell the two apart.
template <class F> int unitEntry(int unit, F&& body) noexcept
{
    return entry(RESULT_DRIVER_UNAVAILABLE, [&](CZelDriver& d) {
        CBrailleUnit* u = d.UnitFor(unit);
        return u ? body(*u) : int(RESULT_BAD_UNIT);
    });
}

// The caller's ANSI path, read byte by byte under the guard.
WString settingsPath(const char* path)
{
    char buffer[261] = {};
    // Copying one byte at a time stops at the terminator, so memory behind the string is never
    // read. A null path gives an empty string, an unreadable byte ends the copy there, and a
    // longer path is cut at 260 bytes.
    for (size_t i = 0; path && i < 260; ++i) {
        if (!guardedCopy(buffer + i, path + i, 1) || buffer[i] == 0)
            break;
    }
    buffer[260] = 0;
    // Converting from ANSI never yields more wide units than bytes, so equal array sizes are
    // enough, terminator included.
    wchar_t wide[261] = {};
    MultiByteToWideChar(CP_ACP, 0, buffer, -1, wide, 261);
    wide[260] = 0;
    return wide;
}

} // namespace

extern "C" {

// The reason is not looked at, so this runs again for thread and detach calls and stores the same
// values each time. g_module must be set before the dialogs or moduleFolder can find this library.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID)
{
    g_module = instance;
    g_driver = &driverObject();
    return TRUE;
}

int __stdcall BrldInitialise(const char* path, int)
{
    // The caller gets RESULT_OK even when there is no driver or Initialise throws. The path is
    // converted inside the body so that a failed allocation is caught as well.
    return entry(RESULT_OK, [&](CZelDriver& d) {
        WString wide = settingsPath(path);
        d.Initialise(wide.c_str());
        return int(RESULT_OK);
    });
}

int __stdcall BrldCloseDown()
{
    return entry(RESULT_OK, [](CZelDriver& d) {
        d.CloseAll();
        return int(RESULT_OK);
    });
}

int __stdcall BrldControl(int code)
{
    // The failure value is 0 rather than a result code, because the return value is whatever
    // Control answers.
    return entry(0, [&](CZelDriver& d) { return d.Control(code); });
}

int __stdcall DrvrSetNotify(NotifyCallback callback, void* context)
{
    return entry(RESULT_OK, [&](CZelDriver& d) {
        // Both values are replaced together and kept as raw pointers, so the context must outlive
        // its registration.
        d.notifyCallback = callback;
        d.notifyContext = context;
        return int(RESULT_OK);
    });
}

int __stdcall BrldGetLangId(int unit, int index, int* langId)
{
    // Here and in the entry points below only the unit number is checked. Index, strip and pointer
    // arguments reach the unit as given, and its return code goes back unchanged.
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.GetLangId(index, langId); });
}

int __stdcall BrldOpenBraille(int unit, KeyCallback callback, void* user)
{
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.Open(callback, user); });
}

int __stdcall BrldCloseBraille(int unit)
{
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.Close(); });
}

int __stdcall BrldQueryBrailleEx(int unit, BrailleInfoEx* info, int* size, int langId)
{
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.QueryDescription(info, size, langId); });
}

int __stdcall BrldQueryStrip(int unit, int strip, StripInfo* info, int* size, int langId)
{
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.QueryStrip(strip, info, size, langId); });
}

int __stdcall BrldSetDisplayStrip(int unit, int strip, const DisplayCell* cells)
{
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.SetDisplay(strip, cells); });
}

int __stdcall BrldClearDisplayStrip(int unit, int strip)
{
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.ClearDisplay(strip); });
}

int __stdcall BrldSetCursorStrip(int unit, int strip, int position, int shape, int blinkRate)
{
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.SetCursor(strip, position, shape, blinkRate); });
}

int __stdcall BrldQueryButtonStrip(int unit, int strip, int key, WChar* text, int* length, int langId)
{
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.QueryButton(strip, key, text, length, langId); });
}

int __stdcall BrldIsKeyValidStrip(int unit, int strip, const void* keyData)
{
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.IsKeyValid(strip, keyData); });
}

int __stdcall BrldGetButtonCombinationStrip(int unit, int function, int* strip, void* keyData)
{
    // Unlike the strip calls above, this one passes strip by pointer, so the unit can write a
    // strip number back through it.
    return unitEntry(unit, [&](CBrailleUnit& u) { return u.GetButtonCombination(function, strip, keyData); });
}

} // extern "C"
