// Every command the server sends a driver host, described once: its request
// code, the entry point it runs, and for each of the entry point's arguments
// where in the shared block it travels. The server packs and reads back from
// these descriptions (server/hosted_link), the host unpacks from them
// (driverhost/commands); neither side names a field for a command itself.
// Platform-free.
#pragma once
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "zel/braille.h"
#include "zel/codes.h"
#include "zel/common/entry_table.h"
#include "zel/entry_points.h"
#include "zel/request.h"
#include "zel/speech.h"

namespace zel::hosted {

using R = RequestHeader;

// Whether an argument carried in the data or aux area sets hasData or hasAux:
// never, always, or only when the caller gave it. The host passes the area
// only while the flag is set, and always when the command does not use it.
enum class Flag : uint8_t { None, Always, IfGiven };

// When an output is read back: whenever the host answered, or only when the
// command also succeeded.
enum class When : uint8_t { Answered, Succeeded };

// --- where one argument travels ------------------------------------------

// An int in a header field (masked on every side).
template <auto Field, uint32_t Mask = 0xFFFFFFFFu> struct In {};
// An int* the entry point fills: the host passes the header field.
template <auto Field, When W = When::Answered> struct Out {};
// An int* read by the entry point and filled again.
template <auto Field, When W = When::Answered> struct InOut {};
// Not carried: the host passes Value.
template <int32_t Value> struct Fixed {};
// UTF-16 text in the data area: as many units as the length argument says, or
// up to and including its terminator when that is 0; a text longer than the
// area is refused with RESULT_NOT_SUPPORTED before the block is taken.
template <Flag F> struct TextIn {};
// ANSI text in the data area with its terminator, its size in LengthField.
template <auto LengthField> struct AnsiTextIn {};
// Bytes into the data (or aux) area, at most Limit of them.
template <bool InAux, Flag F, size_t Limit> struct BytesIn {};
// A fixed record in the data area: zeroed first, copied back on success.
template <class Record, Flag F = Flag::None> struct RecordOut {};
// Text written by the driver, copied back up to its terminator on success.
template <Flag F = Flag::IfGiven> struct TextOut {};
// One int32 per value, copied back on success (at most the aux area's worth).
struct ValuesOut {};
// Entries counted by CountField, copied back on success.
template <auto CountField, Flag F = Flag::IfGiven> struct CountedOut {};
// Bytes that go in and come back on success, at most Limit of them.
template <size_t Limit> struct BytesInOut {};
// The server's key callback in `callback`; the host passes its own.
struct KeyCallbackIn {};
// Not carried: the host passes its own notify callback.
struct NotifyCallbackIn {};
// A pointer-sized value in `context`.
struct ContextIn {};

// --- what a command answers besides the driver's result -------------------

struct Rules {
    int32_t unloaded = RESULT_DRIVER_UNAVAILABLE;   // the driver is not loaded
    int32_t absent = RESULT_DRIVER_UNAVAILABLE;     // the driver lacks the entry point
    int32_t failed = RESULT_DRIVER_UNAVAILABLE;     // the host hung or crashed
    bool yesNo = false;                             // any nonzero result is passed on as 1
    bool resultUnused = false;                      // the host answers 0 whatever the driver returns
};
constexpr Rules PLAIN{};
constexpr Rules SETUP{0, 0, RESULT_DRIVER_UNAVAILABLE, false, true};
constexpr Rules CONTROL{0, 0, 0};
constexpr Rules KEY_CHECK{0, 0, 0, true};
constexpr Rules OPTIONAL_VOICE{RESULT_NOT_SUPPORTED, RESULT_NOT_SUPPORTED};
constexpr Rules OPTIONAL_FORMAT{RESULT_DRIVER_UNAVAILABLE, RESULT_NOT_SUPPORTED};

// The parameter types of an entry point.
template <class Fn> struct EntrySignature;
template <class Result, class... P> struct EntrySignature<Result(ZEL_STDCALL*)(P...)> {
    using Parameters = std::tuple<P...>;
};

template <int32_t Code, EntryPoint Entry, class Fn, Rules Answers, class... Carriers>
struct Command {
    static constexpr int32_t code = Code;
    static constexpr EntryPoint entry = Entry;
    static constexpr Rules rules = Answers;
    using Function = Fn;
    using Arguments = std::tuple<Carriers...>;
    using Parameters = typename EntrySignature<Fn>::Parameters;
    static_assert(std::tuple_size_v<Arguments> == std::tuple_size_v<Parameters>, "one carrier per argument");
};

using E = EntryPoint;
constexpr auto UNIT = &R::unit;
constexpr auto VALUE = &R::value;
constexpr auto INDEX = &R::index;
constexpr auto STRIP = &R::strip;
constexpr auto PARAM1 = &R::param1;
constexpr auto PARAM2 = &R::param2;
constexpr auto LANGUAGE = &R::language;
constexpr auto LENGTH = &R::length;
constexpr When OK = When::Succeeded;

// --- the commands ---------------------------------------------------------

using GetCharSet = Command<REQ_GET_CHAR_SET, E::SyndGetCharSet, SyndGetCharSetFn, PLAIN,
                           In<UNIT>, In<VALUE>, CountedOut<LENGTH>, Out<LENGTH, OK>, In<LANGUAGE>>;
using Append = Command<REQ_APPEND, E::SyndAppend, SyndAppendFn, PLAIN,
                       In<UNIT>, TextIn<Flag::Always>, In<LENGTH>, In<PARAM1>,
                       BytesIn<true, Flag::IfGiven, CHANNEL_AUX_SIZE>, In<PARAM2>>;
using Mute = Command<REQ_MUTE, E::SyndMute, SyndMuteFn, PLAIN, In<UNIT>>;
using Index = Command<REQ_INDEX, E::SyndIndex, SyndIndexFn, PLAIN, In<UNIT>, Out<PARAM1>, Out<PARAM2>>;
using Speak = Command<REQ_SPEAK, E::SyndSpeak, SyndSpeakFn, PLAIN, In<UNIT>, In<PARAM1>, In<PARAM2>>;
using OpenSynth = Command<REQ_OPEN_SYNTH, E::SyndOpenSynth, SyndOpenSynthFn, PLAIN, In<UNIT>>;
using CloseSynth = Command<REQ_CLOSE_SYNTH, E::SyndCloseSynth, SyndCloseSynthFn, PLAIN, In<UNIT>>;
using QuerySynth = Command<REQ_QUERY_SYNTH, E::SyndQuerySynth, SyndQuerySynthFn, PLAIN,
                           In<UNIT>, RecordOut<SynthDescription>, In<LANGUAGE>>;
using QueryParam = Command<REQ_QUERY_PARAM, E::SyndQueryParam, SyndQueryParamFn, PLAIN,
                           In<UNIT>, In<INDEX>, RecordOut<ParamDescription>>;
using QueryParamDesc = Command<REQ_QUERY_PARAM_DESC, E::SyndQueryParamDesc, SyndQueryParamDescFn, PLAIN,
                               In<UNIT>, In<INDEX>, In<LANGUAGE>, TextOut<>, Out<LENGTH, OK>>;
using QueryParamValue = Command<REQ_QUERY_PARAM_VALUE, E::SyndQueryParamValue, SyndQueryParamValueFn, PLAIN,
                                In<UNIT>, In<INDEX>, In<VALUE>, Out<VALUE>>;
using QueryParamChoice = Command<REQ_QUERY_PARAM_CHOICE, E::SyndQueryParamChoice, SyndQueryParamChoiceFn, PLAIN,
                                 In<UNIT>, In<INDEX>, In<VALUE>, In<LANGUAGE>, TextOut<>, Out<LENGTH, OK>>;
using GetLangId = Command<REQ_GET_LANG_ID, E::SyndGetLangId, SyndGetLangIdFn, PLAIN,
                          In<UNIT>, In<PARAM1>, Out<LANGUAGE>>;
using GetVoice = Command<REQ_GET_VOICE, E::SyndGetVoice, SyndGetVoiceFn, PLAIN, In<UNIT>, In<INDEX>, ValuesOut>;
using GetDefaultVoice = Command<REQ_GET_DEFAULT_VOICE, E::SyndGetDefaultVoice, SyndGetDefaultVoiceFn,
                                OPTIONAL_VOICE, In<UNIT>, In<LANGUAGE>, ValuesOut>;
using GetAudioFormat = Command<REQ_GET_AUDIO_FORMAT, E::SyndGetAudioFormat, SyndGetAudioFormatFn,
                               OPTIONAL_FORMAT, In<UNIT>, RecordOut<AudioFormat>>;
using SyndInitialise = Command<REQ_SYND_INITIALISE, E::SyndInitialise, SyndInitialiseFn, SETUP,
                               AnsiTextIn<LENGTH>, Fixed<0>>;
using SyndCloseDown = Command<REQ_SYND_CLOSE_DOWN, E::SyndCloseDown, SyndCloseDownFn, SETUP>;
using SyndControl = Command<REQ_SYND_CONTROL, E::SyndControl, SyndControlFn, CONTROL, In<VALUE>>;

using BrldInitialise = Command<REQ_BRLD_INITIALISE, E::BrldInitialise, BrldInitialiseFn, SETUP,
                               AnsiTextIn<LENGTH>, Fixed<0>>;
using BrldCloseDown = Command<REQ_BRLD_CLOSE_DOWN, E::BrldCloseDown, BrldCloseDownFn, SETUP>;
using BrldControl = Command<REQ_BRLD_CONTROL, E::BrldControl, BrldControlFn, CONTROL, In<VALUE>>;
using BrldGetLangId = Command<REQ_GET_BRAILLE_LANG_ID, E::BrldGetLangId, BrldGetLangIdFn, PLAIN,
                              In<UNIT>, In<PARAM1>, Out<LANGUAGE>>;
using OpenBraille = Command<REQ_OPEN_BRAILLE, E::BrldOpenBraille, BrldOpenBrailleFn, PLAIN,
                            In<UNIT>, KeyCallbackIn, ContextIn>;
using CloseBraille = Command<REQ_CLOSE_BRAILLE, E::BrldCloseBraille, BrldCloseBrailleFn, PLAIN, In<UNIT>>;
using QueryBraille = Command<REQ_QUERY_BRAILLE, E::BrldQueryBraille, BrldQueryBrailleFn, PLAIN,
                             In<UNIT>, RecordOut<BrailleInfo>, In<LANGUAGE>>;
using SetDisplay = Command<REQ_SET_DISPLAY, E::BrldSetDisplay, BrldSetDisplayFn, PLAIN, In<UNIT>,
                           BytesIn<false, Flag::IfGiven, CHANNEL_DATA_SIZE>,
                           BytesIn<true, Flag::IfGiven, CHANNEL_AUX_SIZE>>;
using ClearDisplay = Command<REQ_CLEAR_DISPLAY, E::BrldClearDisplay, BrldClearDisplayFn, PLAIN, In<UNIT>>;
// The cursor shape is 16 bits wide.
using SetCursor = Command<REQ_SET_CURSOR, E::BrldSetCursor, BrldSetCursorFn, PLAIN,
                          In<UNIT>, In<PARAM1>, In<VALUE, 0xFFFF>, In<INDEX>>;
using QueryButton = Command<REQ_QUERY_BUTTON, E::BrldQueryButton, BrldQueryButtonFn, PLAIN,
                            In<UNIT>, In<INDEX>, TextOut<>, Out<LENGTH, OK>, In<LANGUAGE>>;
using IsKeyValid = Command<REQ_IS_KEY_VALID, E::BrldIsKeyValid, BrldIsKeyValidFn, KEY_CHECK, In<UNIT>, In<INDEX>>;
using GetButtonCombination = Command<REQ_GET_BUTTON_COMBINATION, E::BrldGetButtonCombination,
                                     BrldGetButtonCombinationFn, PLAIN, In<UNIT>, In<INDEX>, Out<VALUE>>;
using QueryBrailleEx = Command<REQ_QUERY_BRAILLE_EX, E::BrldQueryBrailleEx, BrldQueryBrailleExFn, PLAIN,
                               In<UNIT>, RecordOut<BrailleInfoEx, Flag::IfGiven>, InOut<LENGTH, OK>, In<LANGUAGE>>;
using QueryStrip = Command<REQ_QUERY_STRIP, E::BrldQueryStrip, BrldQueryStripFn, PLAIN, In<UNIT>, In<STRIP>,
                           RecordOut<StripInfo, Flag::IfGiven>, InOut<LENGTH, OK>, In<LANGUAGE>>;
using SetDisplayStrip = Command<REQ_SET_DISPLAY_STRIP, E::BrldSetDisplayStrip, BrldSetDisplayStripFn, PLAIN,
                                In<UNIT>, In<STRIP>, BytesIn<false, Flag::Always, CHANNEL_DATA_SIZE>>;
using ClearDisplayStrip = Command<REQ_CLEAR_DISPLAY_STRIP, E::BrldClearDisplayStrip, BrldClearDisplayStripFn,
                                  PLAIN, In<UNIT>, In<STRIP>>;
using SetCursorStrip = Command<REQ_SET_CURSOR_STRIP, E::BrldSetCursorStrip, BrldSetCursorStripFn, PLAIN,
                               In<UNIT>, In<STRIP>, In<PARAM1>, In<VALUE, 0xFFFF>, In<INDEX>>;
using QueryButtonStrip = Command<REQ_QUERY_BUTTON_STRIP, E::BrldQueryButtonStrip, BrldQueryButtonStripFn, PLAIN,
                                 In<UNIT>, In<STRIP>, In<INDEX>, TextOut<>, Out<LENGTH, OK>, In<LANGUAGE>>;
using IsKeyValidStrip = Command<REQ_IS_KEY_VALID_STRIP, E::BrldIsKeyValidStrip, BrldIsKeyValidStripFn, KEY_CHECK,
                                In<UNIT>, In<STRIP>, BytesIn<false, Flag::None, MAX_KEY_DATA>>;
// The driver fills in only part of the key record: it starts from the caller's bytes.
using GetButtonCombinationStrip = Command<REQ_GET_BUTTON_COMBINATION_STRIP, E::BrldGetButtonCombinationStrip,
                                          BrldGetButtonCombinationStripFn, PLAIN,
                                          In<UNIT>, In<INDEX>, Out<STRIP>, BytesInOut<MAX_KEY_DATA>>;
using SetNotify = Command<REQ_SET_NOTIFY, E::DrvrSetNotify, DrvrSetNotifyFn, SETUP, NotifyCallbackIn, ContextIn>;

using Commands = std::tuple<GetCharSet, Append, Mute, Index, Speak, OpenSynth, CloseSynth, QuerySynth, QueryParam,
                            QueryParamDesc, QueryParamValue, QueryParamChoice, GetLangId, GetVoice, GetDefaultVoice,
                            GetAudioFormat, SyndInitialise, SyndCloseDown, SyndControl, BrldInitialise,
                            BrldCloseDown, BrldControl, BrldGetLangId, OpenBraille, CloseBraille, QueryBraille,
                            SetDisplay, ClearDisplay, SetCursor, QueryButton, IsKeyValid, GetButtonCombination,
                            QueryBrailleEx, QueryStrip, SetDisplayStrip, ClearDisplayStrip, SetCursorStrip,
                            QueryButtonStrip, IsKeyValidStrip, GetButtonCombinationStrip, SetNotify>;

} // namespace zel::hosted
