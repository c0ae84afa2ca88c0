// A braille driver for the key-latency benchmark (never shipped): one unit
// with a 40-cell display strip. Once opened it presses routing key n % 40
// every 20 ms from a thread timer of the opening thread, as a real driver's
// input timer does, and writes the performance counter just before each key
// callback into the mapping "ZelBenchKeyStamp", so the client can measure the
// way from the callback to its window message.
#include <windows.h>

#include <cstring>

#include "zel/braille.h"
#include "zel/codes.h"
#include "zel/entry_points.h"

using namespace zel;

#define BENCH_EXPORT extern "C" __declspec(dllexport)

namespace {

struct Stamp {
    volatile LONG count;
    LONGLONG counter;   // QueryPerformanceCounter just before the latest callback
};

constexpr UINT KEY_INTERVAL_MS = 20;
constexpr uint32_t CELLS = 40;

KeyCallback g_callback = nullptr;
void* g_user = nullptr;
UINT_PTR g_timer = 0;
Stamp* g_stamp = nullptr;
RoutingKey g_key;   // valid during the callback only

void CALLBACK pressKey(HWND, UINT, UINT_PTR, DWORD)
{
    if (!g_callback || !g_stamp)
        return;
    g_key = {int32_t(uint32_t(g_stamp->count) % CELLS), 0, 1};
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    g_stamp->counter = now.QuadPart;
    InterlockedIncrement(&g_stamp->count);
    g_callback(g_user, &g_key, 0);
}

} // namespace

BENCH_EXPORT int ZEL_STDCALL BrldInitialise(const char*, int)
{
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Stamp), L"ZelBenchKeyStamp");
    g_stamp = m ? static_cast<Stamp*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Stamp))) : nullptr;
    return 0;
}
BENCH_EXPORT int ZEL_STDCALL BrldCloseDown() { return 0; }
BENCH_EXPORT int ZEL_STDCALL BrldControl(int code)
{
    return code == DRIVER_CONTROL_DETECT || code == DRIVER_CONTROL_NUM_BRAILLE ? 1 : RESULT_NOT_SUPPORTED;
}
BENCH_EXPORT int ZEL_STDCALL BrldGetLangId(int, int index, int* language)
{
    if (index != 0 || !language)
        return RESULT_NOT_SUPPORTED;
    *language = 44;
    return 0;
}
BENCH_EXPORT int ZEL_STDCALL BrldOpenBraille(int unit, KeyCallback callback, void* user)
{
    if (unit != 1)
        return RESULT_BAD_UNIT;
    g_callback = callback;
    g_user = user;
    g_timer = SetTimer(nullptr, 0, KEY_INTERVAL_MS, pressKey);
    return 0;
}
BENCH_EXPORT int ZEL_STDCALL BrldCloseBraille(int)
{
    if (g_timer)
        KillTimer(nullptr, g_timer);
    g_timer = 0;
    g_callback = nullptr;
    return 0;
}
BENCH_EXPORT int ZEL_STDCALL BrldQueryBrailleEx(int, BrailleInfoEx* info, int* size, int)
{
    if (!size)
        return RESULT_BAD_BUFFER;
    *size = sizeof(BrailleInfoEx);
    if (info) {
        *info = BrailleInfoEx{};
        wcscpy(info->modelName, L"Key stamp");
        info->stripCount = 1;
        info->languageCount = 1;
    }
    return 0;
}
BENCH_EXPORT int ZEL_STDCALL BrldQueryStrip(int, int strip, StripInfo* info, int* size, int)
{
    if (strip != 0)
        return RESULT_BAD_STRIP;
    if (!size)
        return RESULT_BAD_BUFFER;
    *size = sizeof(StripInfo);
    if (info) {
        *info = StripInfo{};
        wcscpy(info->name, L"Display");
        info->type = STRIP_TYPE_DISPLAY;
        info->count = CELLS;
        info->rows = 1;
        info->actionKinds = 1;
        info->flags = STRIP_FLAGS_DISPLAY;
    }
    return 0;
}
BENCH_EXPORT int ZEL_STDCALL BrldSetDisplayStrip(int, int, const DisplayCell*) { return 0; }
BENCH_EXPORT int ZEL_STDCALL BrldClearDisplayStrip(int, int) { return 0; }
BENCH_EXPORT int ZEL_STDCALL BrldSetCursorStrip(int, int, int, int, int) { return 0; }
BENCH_EXPORT int ZEL_STDCALL BrldQueryButtonStrip(int, int, int, WChar*, int*, int) { return RESULT_BAD_BUTTON; }
BENCH_EXPORT int ZEL_STDCALL BrldIsKeyValidStrip(int, int, const void*) { return 0; }
BENCH_EXPORT int ZEL_STDCALL BrldGetButtonCombinationStrip(int, int, int*, void*) { return RESULT_NOT_SUPPORTED; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && !reserved && g_timer)
        KillTimer(nullptr, g_timer);
    return TRUE;
}
