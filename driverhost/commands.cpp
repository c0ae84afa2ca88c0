// Executing one command of the server against the driver's entry points.
#include <cstring>

#include "host.h"
#include "zel/common/slot.h"
#include "zel/codes.h"
#include "zel/common/guarded_copy.h"

namespace zel::host {
namespace {

using E = EntryPoint;

void ZEL_STDCALL hostKeyCallback(void* user, void* keyData, int third) { g_host.onKey(user, keyData, third); }
int ZEL_STDCALL hostNotifyCallback(void* context, int code, int value) { return g_host.onNotify(context, code, value); }

void* ptr(const Slot& s) { return fromSlot<void*>(s); }

// One command: the entry point it needs and how its arguments come from the request.
struct Command {
    int32_t code;
    E entry;
    int (*run)(Host& h, RequestHeader& r, uint8_t* data, uint8_t* aux);
};

#define CALL(fn, e) h.entry<fn>(E::e)

const Command COMMANDS[] = {
    {REQ_GET_CHAR_SET, E::SyndGetCharSet, [](Host& h, RequestHeader& r, uint8_t* d, uint8_t*) {
         return CALL(SyndGetCharSetFn, SyndGetCharSet)(r.unit, r.value, d, &r.length, r.language); }},
    {REQ_APPEND, E::SyndAppend, [](Host& h, RequestHeader& r, uint8_t* d, uint8_t* a) {
         return CALL(SyndAppendFn, SyndAppend)(r.unit, reinterpret_cast<WChar*>(d), r.length, r.param1,
                                               reinterpret_cast<int*>(a), r.param2); }},
    {REQ_MUTE, E::SyndMute, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) { return CALL(SyndMuteFn, SyndMute)(r.unit); }},
    {REQ_INDEX, E::SyndIndex, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndIndexFn, SyndIndex)(r.unit, &r.param1, &r.param2); }},
    {REQ_SPEAK, E::SyndSpeak, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndSpeakFn, SyndSpeak)(r.unit, r.param1, r.param2); }},
    {REQ_OPEN_SYNTH, E::SyndOpenSynth, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndOpenSynthFn, SyndOpenSynth)(r.unit); }},
    {REQ_CLOSE_SYNTH, E::SyndCloseSynth, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndCloseSynthFn, SyndCloseSynth)(r.unit); }},
    {REQ_QUERY_SYNTH, E::SyndQuerySynth, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndQuerySynthFn, SyndQuerySynth)(r.unit, h.block().data, r.language); }},
    {REQ_QUERY_PARAM, E::SyndQueryParam, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndQueryParamFn, SyndQueryParam)(r.unit, r.index, h.block().data); }},
    {REQ_QUERY_PARAM_DESC, E::SyndQueryParamDesc, [](Host& h, RequestHeader& r, uint8_t* d, uint8_t*) {
         return CALL(SyndQueryParamDescFn, SyndQueryParamDesc)(r.unit, r.index, r.language, reinterpret_cast<WChar*>(d),
                                                              &r.length); }},
    {REQ_QUERY_PARAM_VALUE, E::SyndQueryParamValue, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndQueryParamValueFn, SyndQueryParamValue)(r.unit, r.index, r.value, &r.value); }},
    {REQ_QUERY_PARAM_CHOICE, E::SyndQueryParamChoice, [](Host& h, RequestHeader& r, uint8_t* d, uint8_t*) {
         return CALL(SyndQueryParamChoiceFn, SyndQueryParamChoice)(r.unit, r.index, r.value, r.language,
                                                                  reinterpret_cast<WChar*>(d), &r.length); }},
    {REQ_GET_LANG_ID, E::SyndGetLangId, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndGetLangIdFn, SyndGetLangId)(r.unit, r.param1, &r.language); }},
    {REQ_GET_VOICE, E::SyndGetVoice, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndGetVoiceFn, SyndGetVoice)(r.unit, r.index, reinterpret_cast<int*>(h.block().data)); }},
    {REQ_GET_DEFAULT_VOICE, E::SyndGetDefaultVoice, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndGetDefaultVoiceFn, SyndGetDefaultVoice)(r.unit, r.language,
                                                                reinterpret_cast<int*>(h.block().data)); }},
    {REQ_GET_AUDIO_FORMAT, E::SyndGetAudioFormat, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(SyndGetAudioFormatFn, SyndGetAudioFormat)(r.unit, h.block().data); }},
    {REQ_OPEN_BRAILLE, E::BrldOpenBraille, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         h.savedKeyCallback = r.callback.low;
         int result = CALL(BrldOpenBrailleFn, BrldOpenBraille)(r.unit, hostKeyCallback, ptr(r.context));
         if (result == RESULT_OK)
             h.rememberOpenedUnit(r.context.low, r.unit);
         return result; }},
    {REQ_CLOSE_BRAILLE, E::BrldCloseBraille, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldCloseBrailleFn, BrldCloseBraille)(r.unit); }},
    {REQ_GET_BRAILLE_LANG_ID, E::BrldGetLangId, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldGetLangIdFn, BrldGetLangId)(r.unit, r.param1, &r.language); }},
    {REQ_QUERY_BRAILLE, E::BrldQueryBraille, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldQueryBrailleFn, BrldQueryBraille)(r.unit, reinterpret_cast<BrailleInfo*>(h.block().data),
                                                           r.language); }},
    {REQ_QUERY_BUTTON, E::BrldQueryButton, [](Host& h, RequestHeader& r, uint8_t* d, uint8_t*) {
         return CALL(BrldQueryButtonFn, BrldQueryButton)(r.unit, r.index, reinterpret_cast<WChar*>(d), &r.length,
                                                         r.language); }},
    {REQ_IS_KEY_VALID, E::BrldIsKeyValid, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldIsKeyValidFn, BrldIsKeyValid)(r.unit, r.index); }},
    {REQ_GET_BUTTON_COMBINATION, E::BrldGetButtonCombination, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldGetButtonCombinationFn, BrldGetButtonCombination)(r.unit, r.index, &r.value); }},
    {REQ_SET_DISPLAY, E::BrldSetDisplay, [](Host& h, RequestHeader& r, uint8_t* d, uint8_t* a) {
         return CALL(BrldSetDisplayFn, BrldSetDisplay)(r.unit, reinterpret_cast<DisplayCell*>(d),
                                                       reinterpret_cast<DisplayCell*>(a)); }},
    {REQ_CLEAR_DISPLAY, E::BrldClearDisplay, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldClearDisplayFn, BrldClearDisplay)(r.unit); }},
    {REQ_SET_CURSOR, E::BrldSetCursor, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldSetCursorFn, BrldSetCursor)(r.unit, r.param1, r.value & 0xFFFF, r.index); }},
    {REQ_QUERY_BRAILLE_EX, E::BrldQueryBrailleEx, [](Host& h, RequestHeader& r, uint8_t* d, uint8_t*) {
         return CALL(BrldQueryBrailleExFn, BrldQueryBrailleEx)(r.unit, reinterpret_cast<BrailleInfoEx*>(d), &r.length,
                                                               r.language); }},
    {REQ_QUERY_STRIP, E::BrldQueryStrip, [](Host& h, RequestHeader& r, uint8_t* d, uint8_t*) {
         int result = CALL(BrldQueryStripFn, BrldQueryStrip)(r.unit, r.strip, reinterpret_cast<StripInfo*>(d),
                                                             &r.length, r.language);
         if (result == RESULT_OK && d)
             h.rememberStrip(r.unit, r.strip, *reinterpret_cast<const StripInfo*>(d));
         return result; }},
    {REQ_SET_DISPLAY_STRIP, E::BrldSetDisplayStrip, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldSetDisplayStripFn, BrldSetDisplayStrip)(r.unit, r.strip,
                                                                 reinterpret_cast<DisplayCell*>(h.block().data)); }},
    {REQ_CLEAR_DISPLAY_STRIP, E::BrldClearDisplayStrip, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldClearDisplayStripFn, BrldClearDisplayStrip)(r.unit, r.strip); }},
    {REQ_SET_CURSOR_STRIP, E::BrldSetCursorStrip, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldSetCursorStripFn, BrldSetCursorStrip)(r.unit, r.strip, r.param1, r.value & 0xFFFF, r.index); }},
    {REQ_QUERY_BUTTON_STRIP, E::BrldQueryButtonStrip, [](Host& h, RequestHeader& r, uint8_t* d, uint8_t*) {
         return CALL(BrldQueryButtonStripFn, BrldQueryButtonStrip)(r.unit, r.strip, r.index,
                                                                   reinterpret_cast<WChar*>(d), &r.length, r.language); }},
    {REQ_IS_KEY_VALID_STRIP, E::BrldIsKeyValidStrip, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldIsKeyValidStripFn, BrldIsKeyValidStrip)(r.unit, r.strip, h.block().data); }},
    {REQ_GET_BUTTON_COMBINATION_STRIP, E::BrldGetButtonCombinationStrip, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         return CALL(BrldGetButtonCombinationStripFn, BrldGetButtonCombinationStrip)(r.unit, r.index, &r.strip,
                                                                                     h.block().data); }},
    {REQ_SYND_INITIALISE, E::SyndInitialise, [](Host& h, RequestHeader&, uint8_t*, uint8_t*) {
         CALL(SyndInitialiseFn, SyndInitialise)(reinterpret_cast<const char*>(h.block().data), 0);
         return 0; }},
    {REQ_SYND_CLOSE_DOWN, E::SyndCloseDown, [](Host& h, RequestHeader&, uint8_t*, uint8_t*) {
         CALL(SyndCloseDownFn, SyndCloseDown)();
         return 0; }},
    {REQ_BRLD_INITIALISE, E::BrldInitialise, [](Host& h, RequestHeader&, uint8_t*, uint8_t*) {
         CALL(BrldInitialiseFn, BrldInitialise)(reinterpret_cast<const char*>(h.block().data), 0);
         return 0; }},
    {REQ_BRLD_CLOSE_DOWN, E::BrldCloseDown, [](Host& h, RequestHeader&, uint8_t*, uint8_t*) {
         CALL(BrldCloseDownFn, BrldCloseDown)();
         return 0; }},
    {REQ_SET_NOTIFY, E::DrvrSetNotify, [](Host& h, RequestHeader& r, uint8_t*, uint8_t*) {
         CALL(DrvrSetNotifyFn, DrvrSetNotify)(hostNotifyCallback, ptr(r.context));
         return 0; }},
};

#undef CALL

} // namespace

int Host::execute()
{
    RequestHeader& r = block().request;
    if (r.code == REQ_SYND_CONTROL || r.code == REQ_BRLD_CONTROL) {
        E control = r.code == REQ_SYND_CONTROL ? E::SyndControl : E::BrldControl;
        if (!has(control))
            return RESULT_BAD_REQUEST;
        if (r.value == DRIVER_CONTROL_CONFIGURE)
            return executeConfigure(control);
        return entry<SyndControlFn>(control)(r.value);   // both Control entries take (int)
    }
    for (const Command& command : COMMANDS) {
        if (command.code != r.code)
            continue;
        if (!has(command.entry))
            return RESULT_BAD_REQUEST;
        // The settings key path must end inside the block, whatever length the request says.
        if (r.code == REQ_SYND_INITIALISE || r.code == REQ_BRLD_INITIALISE)
            block().data[CHANNEL_DATA_SIZE - 1] = 0;
        uint8_t* data = r.hasData ? block().data : nullptr;
        uint8_t* aux = r.hasAux ? block().aux : nullptr;
        return command.run(*this, r, data, aux);
    }
    return RESULT_BAD_REQUEST;
}

int Host::executeConfigure(EntryPoint control)
{
    RequestHeader& r = block().request;
    // Commands that arrive while the dialog runs overwrite the request: keep
    // what we need of this one first.
    uint32_t context = r.context.low;
    r.result = 0;
    // The server has its answer, so the block is free for the commands that
    // arrive during the dialog: release it once, now.
    ReleaseSemaphore(semaphore_.get(), 1, nullptr);
    ReplyMessage(0);
    executing_ = false;
    flushHeldCallbacks();
    int change = entry<SyndControlFn>(control)(DRIVER_CONTROL_CONFIGURE);
    DriverShare& b = block();
    b.callbackContext = toSlot(context);
    b.callbackValue = toSlot(change);
    b.callbackData = {};
    HWND server = fromSlot<HWND>(b.callbackWindow);
    SendMessageW(server, WM_DRIVER_NOTIFY, 0, 0);
    return 0;
}

} // namespace zel::host
