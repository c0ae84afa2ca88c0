// The entry wrappers: in process a direct call, hosted a command through the
// shared block with hang and crash recovery.
#include <algorithm>
#include <vector>
#include <cstring>
#include <cwchar>

#include "driver.h"
#include "zel/common/slot.h"
#include "zel/codes.h"
#include "zel/common/debug_output.h"
#include "zel/driver_share.h"
#include "zel/request.h"

namespace zel::server {
namespace {

using E = EntryPoint;

constexpr int MAX_VOICE_VALUES = int(CHANNEL_AUX_SIZE / sizeof(int32_t));   // 128 parameters

// Results a failed host call gives for codes whose callers read a yes/no or a count.
bool failsAsZero(int code)
{
    return code == 0 || code == REQ_IS_KEY_VALID || code == REQ_IS_KEY_VALID_STRIP || code == REQ_SYND_CONTROL ||
           code == REQ_BRLD_CONTROL;
}

// Copies a driver's text (up to its terminator) into a caller's buffer of `capacity` units.
void copyTextOut(WChar* out, int capacity, const uint8_t* data)
{
    if (!out || capacity <= 0)
        return;
    const auto* text = reinterpret_cast<const WChar*>(data);
    size_t n = 0;
    size_t limit = std::min<size_t>(size_t(capacity) - 1, CHANNEL_DATA_UNITS - 1);
    while (n < limit && text[n])
        ++n;
    memcpy(out, text, n * sizeof(WChar));
    out[n] = 0;
}

} // namespace

RequestHeader& Driver::request() const { return block()->request; }

void Driver::beginCommand(int code)
{
    // The host releases the semaphore after each command; a host that died
    // holding it must not stop us, so the wait is short and we go on regardless.
    if (hostSemaphore_)
        WaitForSingleObject(hostSemaphore_.get(), 1000);
    RequestHeader& r = request();
    memset(&r, 0, sizeof r);
    r.code = code;
}

int Driver::callHost()
{
    hostFailed = false;
    int code = request().code;
    HWND host = hostWindow();
    DWORD_PTR answer = 0;
    // A window that is gone fails the send at once; whether it was a hang or
    // a crash is asked only after a failure, off the path of every command.
    if (host && SendMessageTimeoutW(host, WM_DRIVER_REQUEST, 0, 0, SMTO_BLOCK, 30000, &answer))
        return request().result;

    bool hang = host && IsWindow(host);
    hostFailed = true;
    if (hostSemaphore_)
        ReleaseSemaphore(hostSemaphore_.get(), 1, nullptr);
    int result = failsAsZero(code) ? 0 : RESULT_DRIVER_UNAVAILABLE;
    recoverFromHostFailure(hang);
    return result;
}

void Driver::recoverFromHostFailure(bool hang)
{
    if (failureCount >= 3)
        return;
    writeLog(hang ? L"Hang %d\n" : L"Crash %d\n", failureCount + 1);
    dprintf(hang ? L"ZEL: Driver %ls hang %d\n" : L"ZEL: Driver %ls crash %d\n", baseName.c_str(), failureCount + 1);
    std::vector<uint8_t> saved(DRIVER_SHARE_SAVED_BYTES);
    memcpy(saved.data(), block(), DRIVER_SHARE_SAVED_BYTES);
    unload();
    ++failureCount;
    if (failureCount >= 3 || loading) {
        writeLog(L"Disabled after %d attempts\n", 3);
        if (loading)
            return;
    } else {
        bool wasHostFailed = hostFailed;
        if (load(false)) {
            env_.reopenUnits(*this);
            // The new host window stays; everything after it comes back.
            memcpy(reinterpret_cast<uint8_t*>(block()) + 4, saved.data() + 4, DRIVER_SHARE_SAVED_BYTES - 4);
            hostFailed = wasHostFailed;
            return;
        }
        hostFailed = wasHostFailed;
    }
    PostMessageW(env_.serverWindow(), WM_HARDWARE_CHANGE, HARDWARE_CHANGE_DRIVER_DISABLED, LPARAM(this));
}

int Driver::hostedSimple(int code, int unit)
{
    beginCommand(code);
    request().unit = unit;
    return callHost();
}

int Driver::hostedValue(int code, int value)
{
    beginCommand(code);
    request().value = value;
    return callHost();
}

int Driver::hostedInitialise(int code)
{
    beginCommand(code);
    request().length = int(settingsKeyPath.size() + 1);
    memcpy(block()->data, settingsKeyPath.c_str(), settingsKeyPath.size() + 1);
    request().hasData = 1;
    return callHost();
}

// --- speech ---------------------------------------------------------------

int Driver::syndInitialise()
{
    if (!loaded)
        return 0;
    if (!external)
        return entry<SyndInitialiseFn>(E::SyndInitialise)(settingsKeyPath.c_str(), 0);
    return hostedInitialise(REQ_SYND_INITIALISE);
}

int Driver::syndCloseDown()
{
    if (!loaded)
        return 0;
    if (!external)
        return entry<SyndCloseDownFn>(E::SyndCloseDown)();
    return hostedSimple(REQ_SYND_CLOSE_DOWN, 0);
}

int Driver::syndControl(int code)
{
    if (!loaded || !has(E::SyndControl))
        return 0;
    if (!external)
        return entry<SyndControlFn>(E::SyndControl)(code);
    return hostedValue(REQ_SYND_CONTROL, code);
}

int Driver::getCharSet(int unit, int kind, void* entries, int* count, int language)
{
    if (!loaded || !has(E::SyndGetCharSet))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndGetCharSetFn>(E::SyndGetCharSet)(unit, kind, entries, count, language);
    beginCommand(REQ_GET_CHAR_SET);
    RequestHeader& r = request();
    r.unit = unit;
    r.value = kind;
    r.language = language;
    r.hasData = entries ? 1 : 0;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed) {
        int n = request().length;
        if (count)
            *count = n;
        size_t entrySize = kind == 3 ? 8 : 2;
        if (entries && n > 0)
            memcpy(entries, block()->data, std::min(size_t(n) * entrySize, CHANNEL_DATA_SIZE));
    }
    return result;
}

int Driver::append(int unit, const WChar* text, int length, int value, const int* voice, int voiceCount, int flags)
{
    if (!loaded || !has(E::SyndAppend))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndAppendFn>(E::SyndAppend)(unit, text, length, value, voice, flags);
    size_t units = 0;
    if (text) {
        if (length > 0)
            units = size_t(length);
        else
            while (units <= CHANNEL_DATA_UNITS && text[units])
                ++units;
        if (length <= 0)
            ++units;   // up to and including the terminator
    }
    if (units > CHANNEL_DATA_UNITS)
        return RESULT_NOT_SUPPORTED;
    beginCommand(REQ_APPEND);
    RequestHeader& r = request();
    r.unit = unit;
    r.param1 = value;
    r.param2 = flags;
    r.length = length;
    r.hasData = 1;
    if (text)
        memcpy(block()->data, text, units * sizeof(WChar));
    if (voice && voiceCount > 0) {
        r.hasAux = 1;
        memcpy(block()->aux, voice, size_t(std::min(voiceCount, MAX_VOICE_VALUES)) * sizeof(int32_t));
    }
    return callHost();
}

int Driver::mute(int unit)
{
    if (!loaded || !has(E::SyndMute))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndMuteFn>(E::SyndMute)(unit);
    return hostedSimple(REQ_MUTE, unit);
}

int Driver::index(int unit, int* indexOut, int* flagsOut)
{
    if (!loaded || !has(E::SyndIndex))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndIndexFn>(E::SyndIndex)(unit, indexOut, flagsOut);
    int result = hostedSimple(REQ_INDEX, unit);
    if (!hostFailed) {
        if (indexOut)
            *indexOut = request().param1;
        if (flagsOut)
            *flagsOut = request().param2;
    }
    return result;
}

int Driver::speak(int unit, int value1, int value2)
{
    if (!loaded || !has(E::SyndSpeak))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndSpeakFn>(E::SyndSpeak)(unit, value1, value2);
    beginCommand(REQ_SPEAK);
    request().unit = unit;
    request().param1 = value1;
    request().param2 = value2;
    return callHost();
}

int Driver::openSynth(int unit)
{
    if (!loaded || !has(E::SyndOpenSynth))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndOpenSynthFn>(E::SyndOpenSynth)(unit);
    return hostedSimple(REQ_OPEN_SYNTH, unit);
}

int Driver::closeSynth(int unit)
{
    if (!loaded || !has(E::SyndCloseSynth))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndCloseSynthFn>(E::SyndCloseSynth)(unit);
    return hostedSimple(REQ_CLOSE_SYNTH, unit);
}

int Driver::querySynth(int unit, void* description, int language)
{
    if (!loaded || !has(E::SyndQuerySynth))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndQuerySynthFn>(E::SyndQuerySynth)(unit, description, language);
    beginCommand(REQ_QUERY_SYNTH);
    memset(block()->data, 0, 288);
    request().unit = unit;
    request().language = language;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed && description)
        memcpy(description, block()->data, 288);
    return result;
}

int Driver::queryParam(int unit, int parameter, void* description)
{
    if (!loaded || !has(E::SyndQueryParam))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndQueryParamFn>(E::SyndQueryParam)(unit, parameter, description);
    beginCommand(REQ_QUERY_PARAM);
    memset(block()->data, 0, 12);
    request().unit = unit;
    request().index = parameter;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed && description)
        memcpy(description, block()->data, 12);
    return result;
}

int Driver::queryParamDesc(int unit, int parameter, int language, WChar* text, int capacity, int* length)
{
    if (!loaded || !has(E::SyndQueryParamDesc))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndQueryParamDescFn>(E::SyndQueryParamDesc)(unit, parameter, language, text, length);
    beginCommand(REQ_QUERY_PARAM_DESC);
    request().unit = unit;
    request().index = parameter;
    request().language = language;
    request().hasData = text ? 1 : 0;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed) {
        if (length)
            *length = request().length;
        copyTextOut(text, capacity, block()->data);
    }
    return result;
}

int Driver::queryParamValue(int unit, int parameter, int valueIndex, int* value)
{
    if (!loaded || !has(E::SyndQueryParamValue))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndQueryParamValueFn>(E::SyndQueryParamValue)(unit, parameter, valueIndex, value);
    beginCommand(REQ_QUERY_PARAM_VALUE);
    request().unit = unit;
    request().index = parameter;
    request().value = valueIndex;
    int result = callHost();
    if (!hostFailed && value)
        *value = request().value;
    return result;
}

int Driver::queryParamChoice(int unit, int parameter, int choice, int language, WChar* text, int capacity, int* length)
{
    if (!loaded || !has(E::SyndQueryParamChoice))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndQueryParamChoiceFn>(E::SyndQueryParamChoice)(unit, parameter, choice, language, text, length);
    beginCommand(REQ_QUERY_PARAM_CHOICE);
    request().unit = unit;
    request().index = parameter;
    request().value = choice;
    request().language = language;
    request().hasData = text ? 1 : 0;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed) {
        if (length)
            *length = request().length;
        copyTextOut(text, capacity, block()->data);
    }
    return result;
}

int Driver::getLangId(int unit, int indexValue, int* language)
{
    if (!loaded || !has(E::SyndGetLangId))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndGetLangIdFn>(E::SyndGetLangId)(unit, indexValue, language);
    beginCommand(REQ_GET_LANG_ID);
    request().unit = unit;
    request().param1 = indexValue;
    int result = callHost();
    if (!hostFailed && language)
        *language = request().language;
    return result;
}

int Driver::getVoice(int unit, int voice, int* values, int valueCount)
{
    if (!loaded || !has(E::SyndGetVoice))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<SyndGetVoiceFn>(E::SyndGetVoice)(unit, voice, values);
    beginCommand(REQ_GET_VOICE);
    request().unit = unit;
    request().index = voice;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed && values && valueCount > 0)
        memcpy(values, block()->data, size_t(std::min(valueCount, MAX_VOICE_VALUES)) * sizeof(int32_t));
    return result;
}

int Driver::getDefaultVoice(int unit, int value, int* values, int valueCount)
{
    if (!loaded || !has(E::SyndGetDefaultVoice))
        return RESULT_NOT_SUPPORTED;
    if (!external)
        return entry<SyndGetDefaultVoiceFn>(E::SyndGetDefaultVoice)(unit, value, values);
    beginCommand(REQ_GET_DEFAULT_VOICE);
    request().unit = unit;
    request().language = value;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed && values && valueCount > 0)
        memcpy(values, block()->data, size_t(std::min(valueCount, MAX_VOICE_VALUES)) * sizeof(int32_t));
    return result;
}

int Driver::getAudioFormat(int unit, void* format)
{
    if (!loaded)
        return RESULT_DRIVER_UNAVAILABLE;
    if (!has(E::SyndGetAudioFormat))
        return RESULT_NOT_SUPPORTED;
    if (!external)
        return entry<SyndGetAudioFormatFn>(E::SyndGetAudioFormat)(unit, format);
    beginCommand(REQ_GET_AUDIO_FORMAT);
    memset(block()->data, 0, 18);
    request().unit = unit;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed && format)
        memcpy(format, block()->data, 18);
    return result;
}

// --- braille --------------------------------------------------------------

int Driver::brldInitialise()
{
    if (!loaded)
        return 0;
    if (!external)
        return entry<BrldInitialiseFn>(E::BrldInitialise)(settingsKeyPath.c_str(), 0);
    return hostedInitialise(REQ_BRLD_INITIALISE);
}

int Driver::brldCloseDown()
{
    if (!loaded)
        return 0;
    if (!external)
        return entry<BrldCloseDownFn>(E::BrldCloseDown)();
    return hostedSimple(REQ_BRLD_CLOSE_DOWN, 0);
}

int Driver::brldControl(int code)
{
    if (!loaded || !has(E::BrldControl))
        return 0;
    if (!external)
        return entry<BrldControlFn>(E::BrldControl)(code);
    return hostedValue(REQ_BRLD_CONTROL, code);
}

int Driver::brldGetLangId(int unit, int indexValue, int* language)
{
    if (!loaded || !has(E::BrldGetLangId))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldGetLangIdFn>(E::BrldGetLangId)(unit, indexValue, language);
    beginCommand(REQ_GET_BRAILLE_LANG_ID);
    request().unit = unit;
    request().param1 = indexValue;
    int result = callHost();
    if (!hostFailed && language)
        *language = request().language;
    return result;
}

int Driver::openBraille(int unit, KeyCallback callback, void* user)
{
    if (!loaded || !has(E::BrldOpenBraille))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldOpenBrailleFn>(E::BrldOpenBraille)(unit, callback, user);
    beginCommand(REQ_OPEN_BRAILLE);
    request().unit = unit;
    request().callback = toSlot(callback);
    request().context = toSlot(user);
    return callHost();
}

int Driver::closeBraille(int unit)
{
    if (!loaded || !has(E::BrldCloseBraille))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldCloseBrailleFn>(E::BrldCloseBraille)(unit);
    return hostedSimple(REQ_CLOSE_BRAILLE, unit);
}

int Driver::queryBraille(int unit, BrailleInfo* info, int language)
{
    if (!loaded || !has(E::BrldQueryBraille))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldQueryBrailleFn>(E::BrldQueryBraille)(unit, info, language);
    beginCommand(REQ_QUERY_BRAILLE);
    memset(block()->data, 0, sizeof(BrailleInfo));
    request().unit = unit;
    request().language = language;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed && info)
        memcpy(info, block()->data, sizeof(BrailleInfo));
    return result;
}

int Driver::setDisplay(int unit, const DisplayCell* cells, int cellCount, const DisplayCell* status, int statusCount)
{
    if (!loaded || !has(E::BrldSetDisplay))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldSetDisplayFn>(E::BrldSetDisplay)(unit, cells, status);
    beginCommand(REQ_SET_DISPLAY);
    request().unit = unit;
    if (cells && cellCount > 0) {
        request().hasData = 1;
        memcpy(block()->data, cells, std::min(size_t(cellCount) * sizeof(DisplayCell), CHANNEL_DATA_SIZE));
    }
    if (status && statusCount > 0) {
        request().hasAux = 1;
        memcpy(block()->aux, status, std::min(size_t(statusCount) * sizeof(DisplayCell), CHANNEL_AUX_SIZE));
    }
    return callHost();
}

int Driver::clearDisplay(int unit)
{
    if (!loaded || !has(E::BrldClearDisplay))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldClearDisplayFn>(E::BrldClearDisplay)(unit);
    return hostedSimple(REQ_CLEAR_DISPLAY, unit);
}

int Driver::setCursor(int unit, int position, int shape, int blinkRate)
{
    if (!loaded || !has(E::BrldSetCursor))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldSetCursorFn>(E::BrldSetCursor)(unit, position, shape & 0xFFFF, blinkRate);
    beginCommand(REQ_SET_CURSOR);
    request().unit = unit;
    request().param1 = position;
    request().value = shape & 0xFFFF;
    request().index = blinkRate;
    return callHost();
}

int Driver::queryButton(int unit, int key, WChar* text, int capacity, int* length, int language)
{
    if (!loaded || !has(E::BrldQueryButton))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldQueryButtonFn>(E::BrldQueryButton)(unit, key, text, length, language);
    beginCommand(REQ_QUERY_BUTTON);
    request().unit = unit;
    request().index = key;
    request().language = language;
    request().hasData = text ? 1 : 0;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed) {
        if (length)
            *length = request().length;
        copyTextOut(text, capacity, block()->data);
    }
    return result;
}

int Driver::isKeyValid(int unit, int keyValue)
{
    if (!loaded || !has(E::BrldIsKeyValid))
        return 0;
    if (!external)
        return entry<BrldIsKeyValidFn>(E::BrldIsKeyValid)(unit, keyValue) != 0 ? 1 : 0;
    beginCommand(REQ_IS_KEY_VALID);
    request().unit = unit;
    request().index = keyValue;
    return callHost() != 0 ? 1 : 0;
}

int Driver::getButtonCombination(int unit, int function, int* keyValue)
{
    if (!loaded || !has(E::BrldGetButtonCombination))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldGetButtonCombinationFn>(E::BrldGetButtonCombination)(unit, function, keyValue);
    beginCommand(REQ_GET_BUTTON_COMBINATION);
    request().unit = unit;
    request().index = function;
    int result = callHost();
    if (!hostFailed && keyValue)
        *keyValue = request().value;
    return result;
}

int Driver::queryBrailleEx(int unit, BrailleInfoEx* info, int* size, int language)
{
    if (!loaded || !has(E::BrldQueryBrailleEx))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldQueryBrailleExFn>(E::BrldQueryBrailleEx)(unit, info, size, language);
    beginCommand(REQ_QUERY_BRAILLE_EX);
    memset(block()->data, 0, sizeof(BrailleInfoEx));
    request().unit = unit;
    request().language = language;
    request().hasData = info ? 1 : 0;
    request().length = size ? *size : 0;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed) {
        if (info)
            memcpy(info, block()->data, sizeof(BrailleInfoEx));
        if (size)
            *size = request().length;
    }
    return result;
}

int Driver::queryStrip(int unit, int strip, StripInfo* info, int* size, int language)
{
    if (!loaded || !has(E::BrldQueryStrip))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldQueryStripFn>(E::BrldQueryStrip)(unit, strip, info, size, language);
    beginCommand(REQ_QUERY_STRIP);
    memset(block()->data, 0, sizeof(StripInfo));
    request().unit = unit;
    request().strip = strip;
    request().language = language;
    request().hasData = info ? 1 : 0;
    request().length = size ? *size : 0;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed) {
        if (info)
            memcpy(info, block()->data, sizeof(StripInfo));
        if (size)
            *size = request().length;
    }
    return result;
}

int Driver::setDisplayStrip(int unit, int strip, const DisplayCell* cells, int cellCount)
{
    if (!loaded || !has(E::BrldSetDisplayStrip))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldSetDisplayStripFn>(E::BrldSetDisplayStrip)(unit, strip, cells);
    beginCommand(REQ_SET_DISPLAY_STRIP);
    request().unit = unit;
    request().strip = strip;
    request().hasData = 1;
    if (cells && cellCount > 0)
        memcpy(block()->data, cells, std::min(size_t(cellCount) * sizeof(DisplayCell), CHANNEL_DATA_SIZE));
    return callHost();
}

int Driver::clearDisplayStrip(int unit, int strip)
{
    if (!loaded || !has(E::BrldClearDisplayStrip))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldClearDisplayStripFn>(E::BrldClearDisplayStrip)(unit, strip);
    beginCommand(REQ_CLEAR_DISPLAY_STRIP);
    request().unit = unit;
    request().strip = strip;
    return callHost();
}

int Driver::setCursorStrip(int unit, int strip, int position, int shape, int blinkRate)
{
    if (!loaded || !has(E::BrldSetCursorStrip))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldSetCursorStripFn>(E::BrldSetCursorStrip)(unit, strip, position, shape & 0xFFFF, blinkRate);
    beginCommand(REQ_SET_CURSOR_STRIP);
    request().unit = unit;
    request().strip = strip;
    request().param1 = position;
    request().value = shape & 0xFFFF;
    request().index = blinkRate;
    return callHost();
}

int Driver::queryButtonStrip(int unit, int strip, int key, WChar* text, int capacity, int* length, int language)
{
    if (!loaded || !has(E::BrldQueryButtonStrip))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldQueryButtonStripFn>(E::BrldQueryButtonStrip)(unit, strip, key, text, length, language);
    beginCommand(REQ_QUERY_BUTTON_STRIP);
    request().unit = unit;
    request().strip = strip;
    request().index = key;
    request().language = language;
    request().hasData = text ? 1 : 0;
    int result = callHost();
    if (result == RESULT_OK && !hostFailed) {
        if (length)
            *length = request().length;
        copyTextOut(text, capacity, block()->data);
    }
    return result;
}

int Driver::isKeyValidStrip(int unit, int strip, const void* keyData, int keySize)
{
    if (!loaded || !has(E::BrldIsKeyValidStrip))
        return 0;
    if (!external)
        return entry<BrldIsKeyValidStripFn>(E::BrldIsKeyValidStrip)(unit, strip, keyData) != 0 ? 1 : 0;
    beginCommand(REQ_IS_KEY_VALID_STRIP);
    request().unit = unit;
    request().strip = strip;
    if (keyData && keySize > 0)
        memcpy(block()->data, keyData, std::min<size_t>(size_t(keySize), MAX_KEY_DATA));
    return callHost() != 0 ? 1 : 0;
}

int Driver::getButtonCombinationStrip(int unit, int function, int* strip, void* keyData, int keyCapacity)
{
    if (!loaded || !has(E::BrldGetButtonCombinationStrip))
        return RESULT_DRIVER_UNAVAILABLE;
    if (!external)
        return entry<BrldGetButtonCombinationStripFn>(E::BrldGetButtonCombinationStrip)(unit, function, strip, keyData);
    beginCommand(REQ_GET_BUTTON_COMBINATION_STRIP);
    request().unit = unit;
    request().index = function;
    // The driver writes only part of the record: it must start from the caller's bytes, not the last command's.
    if (keyData && keyCapacity > 0)
        memcpy(block()->data, keyData, std::min<size_t>(size_t(keyCapacity), MAX_KEY_DATA));
    int result = callHost();
    if (!hostFailed) {
        if (strip)
            *strip = request().strip;
        if (result == RESULT_OK && keyData && keyCapacity > 0)
            memcpy(keyData, block()->data, std::min<size_t>(size_t(keyCapacity), MAX_KEY_DATA));
    }
    return result;
}

int Driver::setNotify()
{
    if (!loaded || !has(E::DrvrSetNotify))
        return 0;
    if (!external)
        return entry<DrvrSetNotifyFn>(E::DrvrSetNotify)(DriverNotifyCallback, this);
    beginCommand(REQ_SET_NOTIFY);
    request().context = toSlot(this);
    return callHost();
}

} // namespace zel::server
