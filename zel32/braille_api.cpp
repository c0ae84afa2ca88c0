// The braille display exports and the character-to-cell conversion.
#include "library.h"
#include "zel/codes.h"
#include "zel/zel32.h"

using zel::client::unservedResult;
using namespace zel;

ZEL_API int32_t __stdcall ZelOpenBraille(int32_t, int32_t*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelCloseBraille(int32_t) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelQueryBraille(int32_t, BrailleInfo*, int32_t) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelGetBrailleLangId(int32_t, int32_t, int32_t*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelQueryButton(int32_t, int32_t, wchar_t*, int32_t*, int32_t)
{
    return unservedResult(RESULT_BAD_UNIT);
}
ZEL_API int32_t __stdcall ZelIsKeyValid(int32_t, int32_t) { return unservedResult(0, 0); }
ZEL_API int32_t __stdcall ZelGetButtonCombination(int32_t, int32_t, int32_t*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelSetDisplay(int32_t, const DisplayCell*, const DisplayCell*)
{
    return unservedResult(RESULT_BAD_HANDLE);
}
ZEL_API int32_t __stdcall ZelClearDisplay(int32_t) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelSetCursor(int32_t, int32_t, uint32_t, int32_t) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelQueryBrailleDriverName(int32_t, wchar_t*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelQueryBrailleEx(int32_t, BrailleInfoEx*, uint32_t, int32_t)
{
    return unservedResult(RESULT_BAD_UNIT);
}
ZEL_API int32_t __stdcall ZelQueryStrip(int32_t, uint32_t, StripInfo*, uint32_t, int32_t)
{
    return unservedResult(RESULT_BAD_UNIT);
}
ZEL_API int32_t __stdcall ZelSetDisplayStrip(int32_t, uint32_t, const DisplayCell*)
{
    return unservedResult(RESULT_BAD_HANDLE);
}
ZEL_API int32_t __stdcall ZelClearDisplayStrip(int32_t, uint32_t) { return unservedResult(RESULT_BAD_HANDLE); }
ZEL_API int32_t __stdcall ZelSetCursorStrip(int32_t, uint32_t, int32_t, uint32_t, int32_t)
{
    return unservedResult(RESULT_BAD_HANDLE);
}
ZEL_API int32_t __stdcall ZelQueryButtonStrip(int32_t, uint32_t, int32_t, wchar_t*, int32_t*, int32_t)
{
    return unservedResult(RESULT_BAD_UNIT);
}
ZEL_API int32_t __stdcall ZelIsKeyValidStrip(int32_t, uint32_t, const void*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelGetButtonCombinationStrip(int32_t, int32_t, int32_t*, void*, int32_t*)
{
    return unservedResult(RESULT_BAD_UNIT);
}
ZEL_API int32_t __stdcall ZelGetButtonPressed(uint32_t, uint32_t, uint32_t*, int32_t*, void*, int32_t*)
{
    return unservedResult(RESULT_BAD_UNIT);
}
ZEL_API int32_t __cdecl ZelTranslateBraille(const uint16_t*, uint32_t, uint16_t*, uint16_t)
{
    return RESULT_NOT_SUPPORTED;
}
