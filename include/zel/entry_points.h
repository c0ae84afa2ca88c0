// Signatures of the driver entry points, looked up by name (standard call
// convention, plain names).
#pragma once
#include "zel/braille.h"
#include "zel/platform_types.h"
#include "zel/speech.h"

namespace zel {

using KeyCallback = void(ZEL_STDCALL*)(void* user, void* keyData, int third);
using NotifyCallback = int(ZEL_STDCALL*)(void* context, int code, int value);

// Speech drivers: the Synd set.
using SyndInitialiseFn = int(ZEL_STDCALL*)(const char* settingsKeyPath, int reserved);
using SyndCloseDownFn = int(ZEL_STDCALL*)();
using SyndControlFn = int(ZEL_STDCALL*)(int code);
using SyndOpenSynthFn = int(ZEL_STDCALL*)(int unit);
using SyndCloseSynthFn = int(ZEL_STDCALL*)(int unit);
using SyndQuerySynthFn = int(ZEL_STDCALL*)(int unit, void* description /* SynthDescription */, int language);
using SyndQueryParamFn = int(ZEL_STDCALL*)(int unit, int parameter, void* description /* ParamDescription */);
using SyndQueryParamDescFn = int(ZEL_STDCALL*)(int unit, int parameter, int language, WChar* text, int* length);
using SyndQueryParamValueFn = int(ZEL_STDCALL*)(int unit, int parameter, int valueIndex, int* value);
using SyndQueryParamChoiceFn = int(ZEL_STDCALL*)(int unit, int parameter, int choice, int language, WChar* text, int* length);
using SyndGetLangIdFn = int(ZEL_STDCALL*)(int unit, int index, int* language);
using SyndGetVoiceFn = int(ZEL_STDCALL*)(int unit, int voice, int* values);
using SyndGetDefaultVoiceFn = int(ZEL_STDCALL*)(int unit, int value, int* values);
using SyndAppendFn = int(ZEL_STDCALL*)(int unit, const WChar* text, int length, int value, const int* voice, int flags);
using SyndMuteFn = int(ZEL_STDCALL*)(int unit);
using SyndIndexFn = int(ZEL_STDCALL*)(int unit, int* index, int* flags);
using SyndSpeakFn = int(ZEL_STDCALL*)(int unit, int value1, int value2);
using SyndGetCharSetFn = int(ZEL_STDCALL*)(int unit, int kind, void* entries, int* count, int language);
using SyndOpenSynthCaptureFn = int(ZEL_STDCALL*)(int unit, int value1, int value2);
using SyndGetAudioFormatFn = int(ZEL_STDCALL*)(int unit, void* format /* AudioFormat */);

// Braille drivers: the Brld base set.
using BrldInitialiseFn = int(ZEL_STDCALL*)(const char* settingsKeyPath, int reserved);
using BrldCloseDownFn = int(ZEL_STDCALL*)();
using BrldControlFn = int(ZEL_STDCALL*)(int code);
using BrldGetLangIdFn = int(ZEL_STDCALL*)(int unit, int index, int* langId);
using BrldOpenBrailleFn = int(ZEL_STDCALL*)(int unit, KeyCallback callback, void* user);
using BrldCloseBrailleFn = int(ZEL_STDCALL*)(int unit);
// The strip set.
using BrldQueryBrailleExFn = int(ZEL_STDCALL*)(int unit, BrailleInfoEx* info, int* size, int langId);
using BrldQueryStripFn = int(ZEL_STDCALL*)(int unit, int strip, StripInfo* info, int* size, int langId);
using BrldSetDisplayStripFn = int(ZEL_STDCALL*)(int unit, int strip, const DisplayCell* cells);
using BrldClearDisplayStripFn = int(ZEL_STDCALL*)(int unit, int strip);
using BrldSetCursorStripFn = int(ZEL_STDCALL*)(int unit, int strip, int position, int shape, int blinkRate);
using BrldQueryButtonStripFn = int(ZEL_STDCALL*)(int unit, int strip, int key, WChar* text, int* length, int langId);
using BrldIsKeyValidStripFn = int(ZEL_STDCALL*)(int unit, int strip, const void* keyData);
using BrldGetButtonCombinationStripFn = int(ZEL_STDCALL*)(int unit, int function, int* strip, void* keyData);
// The classic set (drivers from outside the system).
using BrldQueryBrailleFn = int(ZEL_STDCALL*)(int unit, BrailleInfo* info, int langId);
using BrldSetDisplayFn = int(ZEL_STDCALL*)(int unit, const DisplayCell* displayCells, const DisplayCell* statusCells);
using BrldClearDisplayFn = int(ZEL_STDCALL*)(int unit);
using BrldSetCursorFn = int(ZEL_STDCALL*)(int unit, int position, int shape, int blinkRate);
using BrldQueryButtonFn = int(ZEL_STDCALL*)(int unit, int key, WChar* text, int* length, int langId);
using BrldIsKeyValidFn = int(ZEL_STDCALL*)(int unit, int keyValue);
using BrldGetButtonCombinationFn = int(ZEL_STDCALL*)(int unit, int function, int* keyValue);

using DrvrSetNotifyFn = int(ZEL_STDCALL*)(NotifyCallback callback, void* context);

} // namespace zel
