// The client interface of Zel32.dll: what a client program calls to use the
// server's synthesisers and braille displays. Every function uses the
// standard call convention and returns a result code (zel/codes.h), except
// ZelTranslateBraille (the caller pops its arguments).
#pragma once
#include <windows.h>

#include <cstdint>

#include "zel/braille.h"
#include "zel/install_record.h"

// Gives C linkage only, so names are not mangled and cannot be overloaded; hence separate names
// such as ZelSetDisplay and ZelSetDisplayStrip. The macro itself does not export anything.
#define ZEL_API extern "C"

// Bit 31 of the mode of ZelInit/ZelInitEx: one context for the whole process.
constexpr uint32_t ZEL_PROCESS_CONTEXT = 0x80000000u;

// Connection and client context.
ZEL_API int32_t __stdcall ZelInitEx(uint32_t mode, HWND notifyWindow, uint32_t notifyMessage,
                                    const zel::InstallRecord* record);
// Same as ZelInitEx with a null install record. Starts a server when none is live and fails with
// RESULT_INCOMPATIBLE when the builds differ. Once a context was made, even a failed attach keeps
// it, so call ZelEnd before trying again. Only the low 16 bits of notifyMessage are kept: 0x18001
// becomes 0x8001.
ZEL_API int32_t __stdcall ZelInit(uint32_t mode, HWND notifyWindow, uint32_t notifyMessage);
// Answers 1 when the context was ended, so 0 is not success here: either there was no context, or
// an attached one was kept because no server is live.
ZEL_API int32_t __stdcall ZelEnd();
// Returns the id it stored instead of a result code; 0 means not connected, or that 0 was passed.
ZEL_API uint32_t __stdcall ZelSetForegroundProcessId(uint32_t processId);
// The meaning of value depends on the code: a unit number for the configure codes, the address of
// a window handle for CTL_SET_NOTIFY_WINDOW. Server codes work without a connection and answer 0
// when no server window exists.
ZEL_API int32_t __stdcall ZelControl(uint32_t code, uint32_t value);
// Needs a connected client. At most 260 characters of the name are used.
ZEL_API int32_t __stdcall ZelLoadDriver(const wchar_t* displayName);
// The length is in bytes. A short buffer is filled with a cut record and the call still succeeds,
// so compare the length with the size of DriverInfo first.
ZEL_API int32_t __stdcall ZelGetDriverInfo(int32_t driverIndex, void* buffer, uint32_t bufferLength);
// Needs no connection. The major number is in the top byte, the minor in the next and the build in
// the low 16 bits.
ZEL_API uint32_t __stdcall ZelVersion();

// Output focus.
ZEL_API void __stdcall ZelRespond();
ZEL_API int32_t __stdcall ZelPassKeyOn(uint32_t wParam, int32_t lParam);

// Synthesisers.
ZEL_API int32_t __stdcall ZelOpenSynth(int32_t unit, int32_t* handle);
ZEL_API int32_t __stdcall ZelCloseSynth(int32_t handle);
ZEL_API int32_t __stdcall ZelMute(int32_t handle);
ZEL_API int32_t __stdcall ZelSpeak(int32_t handle, int32_t value1, int32_t value2);
ZEL_API int32_t __stdcall ZelAppend(int32_t handle, const wchar_t* text, uint32_t length, int32_t value,
                                    const int32_t* voice, int32_t flags);
ZEL_API int32_t __stdcall ZelIndex(int32_t handle, int32_t* index, int32_t* flags);
// The untyped entries pointer means the compiler cannot catch a buffer of the wrong element type.
ZEL_API int32_t __stdcall ZelGetCharSet(int32_t unit, int32_t kind, void* entries, int32_t* count, int32_t language);
ZEL_API int32_t __stdcall ZelQuerySynth(int32_t unit, void* description, int32_t language);
ZEL_API int32_t __stdcall ZelQuerySynthDriverName(int32_t unit, wchar_t* name);
ZEL_API int32_t __stdcall ZelQueryParam(int32_t unit, int32_t parameter, void* description);
ZEL_API int32_t __stdcall ZelQueryParamValue(int32_t unit, int32_t parameter, int32_t valueIndex, int32_t* value);
ZEL_API int32_t __stdcall ZelQueryParamDesc(int32_t unit, int32_t parameter, int32_t language, wchar_t* text,
                                            int32_t* length);
ZEL_API int32_t __stdcall ZelQueryParamChoice(int32_t unit, int32_t parameter, int32_t choice, int32_t language,
                                              wchar_t* text, int32_t* length);
ZEL_API int32_t __stdcall ZelGetLangId(int32_t unit, int32_t index, int32_t* language);
ZEL_API int32_t __stdcall ZelGetVoice(int32_t unit, int32_t voice, int32_t* record);
ZEL_API int32_t __stdcall ZelGetDefaultVoice(int32_t unit, int32_t value, int32_t* record);
ZEL_API int32_t __stdcall ZelGetAudioFormat(int32_t unit, void* format);
ZEL_API int32_t __stdcall ZelOpenSynthCapture(int32_t unit, int32_t* handle, int32_t value1, int32_t value2);

// Braille displays.
ZEL_API int32_t __stdcall ZelOpenBraille(int32_t unit, int32_t* handle);
ZEL_API int32_t __stdcall ZelCloseBraille(int32_t handle);
ZEL_API int32_t __stdcall ZelQueryBraille(int32_t unit, zel::BrailleInfo* info, int32_t language);
ZEL_API int32_t __stdcall ZelGetBrailleLangId(int32_t unit, int32_t index, int32_t* language);
ZEL_API int32_t __stdcall ZelQueryButton(int32_t unit, int32_t key, wchar_t* text, int32_t* length, int32_t language);
ZEL_API int32_t __stdcall ZelIsKeyValid(int32_t unit, int32_t keyValue);
ZEL_API int32_t __stdcall ZelGetButtonCombination(int32_t unit, int32_t function, int32_t* keyValue);
// No cell count is passed: the amount to copy comes from sizes learnt when the unit was queried,
// cells times lines. For 40 cells and 2 lines that is 80 DisplayCell values, bounded by the
// channel's data area.
ZEL_API int32_t __stdcall ZelSetDisplay(int32_t handle, const zel::DisplayCell* display, const zel::DisplayCell* status);
ZEL_API int32_t __stdcall ZelClearDisplay(int32_t handle);
ZEL_API int32_t __stdcall ZelSetCursor(int32_t handle, int32_t position, uint32_t shape, int32_t blinkRate);
ZEL_API int32_t __stdcall ZelQueryBrailleDriverName(int32_t unit, wchar_t* name);
ZEL_API int32_t __stdcall ZelQueryBrailleEx(int32_t unit, zel::BrailleInfoEx* info, uint32_t length, int32_t language);
ZEL_API int32_t __stdcall ZelQueryStrip(int32_t unit, uint32_t strip, zel::StripInfo* info, uint32_t length,
                                        int32_t language);
// As with ZelSetDisplay no count is passed; a cell strip counts as one line of its own cell count.
ZEL_API int32_t __stdcall ZelSetDisplayStrip(int32_t handle, uint32_t strip, const zel::DisplayCell* cells);
ZEL_API int32_t __stdcall ZelClearDisplayStrip(int32_t handle, uint32_t strip);
ZEL_API int32_t __stdcall ZelSetCursorStrip(int32_t handle, uint32_t strip, int32_t position, uint32_t shape,
                                            int32_t blinkRate);
ZEL_API int32_t __stdcall ZelQueryButtonStrip(int32_t unit, uint32_t strip, int32_t key, wchar_t* text,
                                              int32_t* length, int32_t language);
// The size of key data follows from the strip's type. Buttons take one bit each, rounded up to
// bytes, so 10 buttons need (10 + 7) / 8 = 2 bytes; a strip of other keys takes one RoutingKey.
ZEL_API int32_t __stdcall ZelIsKeyValidStrip(int32_t unit, uint32_t strip, const void* keyData);
ZEL_API int32_t __stdcall ZelGetButtonCombinationStrip(int32_t unit, int32_t function, int32_t* strip, void* keyData,
                                                       int32_t* length);
ZEL_API int32_t __stdcall ZelGetButtonPressed(uint32_t wParam, uint32_t lParam, uint32_t* unit, int32_t* strip,
                                              void* keyData, int32_t* length);
// On 32-bit x86 a function pointer to this must be declared __cdecl, unlike the others, or the
// stack is left unbalanced after the call. The single count is the only size given for the two
// arrays.
ZEL_API int32_t __cdecl ZelTranslateBraille(const uint16_t* characters, uint32_t count, uint16_t* cells,
                                            uint16_t defaultCell);
