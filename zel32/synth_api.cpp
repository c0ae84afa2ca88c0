// The synthesiser exports.
#include "library.h"
#include "zel/codes.h"
#include "zel/zel32.h"

using zel::client::unservedResult;
using namespace zel;

ZEL_API int32_t __stdcall ZelOpenSynth(int32_t, int32_t*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelCloseSynth(int32_t) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelMute(int32_t) { return unservedResult(RESULT_BAD_HANDLE); }
ZEL_API int32_t __stdcall ZelSpeak(int32_t, int32_t, int32_t) { return unservedResult(RESULT_BAD_HANDLE); }
ZEL_API int32_t __stdcall ZelAppend(int32_t, const wchar_t*, uint32_t, int32_t, const int32_t*, int32_t)
{
    return unservedResult(RESULT_BAD_HANDLE);
}
ZEL_API int32_t __stdcall ZelIndex(int32_t, int32_t*, int32_t*) { return unservedResult(RESULT_BAD_HANDLE); }
ZEL_API int32_t __stdcall ZelGetCharSet(int32_t, int32_t, void*, int32_t*, int32_t)
{
    return unservedResult(RESULT_BAD_UNIT);
}
ZEL_API int32_t __stdcall ZelQuerySynth(int32_t, void*, int32_t) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelQuerySynthDriverName(int32_t, wchar_t*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelQueryParam(int32_t, int32_t, void*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelQueryParamValue(int32_t, int32_t, int32_t, int32_t*)
{
    return unservedResult(RESULT_BAD_UNIT);
}
ZEL_API int32_t __stdcall ZelQueryParamDesc(int32_t, int32_t, int32_t, wchar_t*, int32_t*)
{
    return unservedResult(RESULT_BAD_UNIT);
}
ZEL_API int32_t __stdcall ZelQueryParamChoice(int32_t, int32_t, int32_t, int32_t, wchar_t*, int32_t*)
{
    return unservedResult(RESULT_BAD_UNIT);
}
ZEL_API int32_t __stdcall ZelGetLangId(int32_t, int32_t, int32_t*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelGetVoice(int32_t, int32_t, int32_t*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelGetDefaultVoice(int32_t, int32_t, int32_t*) { return unservedResult(RESULT_BAD_UNIT); }
ZEL_API int32_t __stdcall ZelGetAudioFormat(int32_t, void*) { return unservedResult(RESULT_BAD_UNIT); }
