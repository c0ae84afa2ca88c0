// The entry wrappers: each names its command and hands on its arguments; the
// driver's link runs it in process or through a driver host, as the
// command's description says (command_call.h).
#include "driver.h"
#include "driver_link.h"
#include "zel/codes.h"

namespace zel::server {

namespace H = hosted;

// Each wrapper below goes through this one gate, so a caller may use any of them without first
// asking whether the driver is loaded or has the entry. The command type C supplies the entry
// point to look for and the answers for the cases where the driver cannot be reached.
template <class C, class... A> int Driver::call(A&&... arguments)
{
    // This test comes first, so a driver that is not loaded gives the unloaded answer even when it
    // also lacks the entry.
    if (!loaded)
        return C::rules.unloaded;
    // DriverLink::run() takes only commands whose entry point the driver has; this test keeps that
    // rule for both kinds of link.
    if (!has(C::entry))
        return C::rules.absent;
    // Helper objects that a wrapper builds in its argument list, such as Text or Bytes, live until
    // the whole call expression ends, so they outlast this run even if the invocation only refers
    // to them.
    int result = link_->run(CommandInvocation<C>(std::forward<A>(arguments)...));
    // For a yes/no command each nonzero result becomes 1, so a driver's 5 or -1 reads as 1. The
    // unloaded and absent answers above are returned as they are.
    return C::rules.yesNo ? (result != 0 ? 1 : 0) : result;
}

// --- speech ---------------------------------------------------------------

int Driver::syndInitialise() { return call<H::SyndInitialise>(settingsKeyPath.c_str(), 0); }
// hardwareChange() closes a driver here and later calls syndInitialise() on it without unloading
// in between, so one load can see this pair several times.
int Driver::syndCloseDown() { return call<H::SyndCloseDown>(); }
int Driver::syndControl(int code) { return call<H::SyndControl>(code); }

int Driver::getCharSet(int unit, int kind, void* entries, int* count, int language)
{
    // The buffer is described by the size of one entry, not its total size: 8 bytes for the wide
    // kind, 2 for any other. A hundred wide entries thus need 800 bytes, a hundred others 200.
    return call<H::GetCharSet>(unit, kind, CountedBuffer{entries, kind == CHAR_SET_KIND_WIDE ? 8u : 2u}, count, language);
}

int Driver::append(int unit, const WChar* text, int length, int value, const int* voice, int voiceCount, int flags)
{
    // The length goes in twice, once to bound the text and once as an argument of the command. The
    // voice values are measured in bytes, so 10 of them make a 40-byte block.
    return call<H::Append>(unit, Text{text, length}, length, value, Bytes{voice, sizeOf(voiceCount, sizeof(int32_t))},
                           flags);
}

int Driver::mute(int unit) { return call<H::Mute>(unit); }
// Each out pointer is for a single int, so it needs no size beside it, unlike the arrays and text
// buffers.
int Driver::index(int unit, int* indexOut, int* flagsOut) { return call<H::Index>(unit, indexOut, flagsOut); }
int Driver::speak(int unit, int value1, int value2) { return call<H::Speak>(unit, value1, value2); }
int Driver::openSynth(int unit) { return call<H::OpenSynth>(unit); }
int Driver::closeSynth(int unit) { return call<H::CloseSynth>(unit); }

int Driver::querySynth(int unit, SynthDescription* description, int language)
{
    return call<H::QuerySynth>(unit, description, language);
}

int Driver::queryParam(int unit, int parameter, ParamDescription* description)
{
    return call<H::QueryParam>(unit, parameter, description);
}

int Driver::queryParamDesc(int unit, int parameter, int language, WChar* text, int capacity, int* length)
{
    // The text and its capacity travel as one TextBuffer, so the room for the answer is known
    // wherever the command runs.
    return call<H::QueryParamDesc>(unit, parameter, language, TextBuffer{text, capacity}, length);
}

int Driver::queryParamValue(int unit, int parameter, int valueIndex, int* value)
{
    return call<H::QueryParamValue>(unit, parameter, valueIndex, value);
}

int Driver::queryParamChoice(int unit, int parameter, int choice, int language, WChar* text, int capacity, int* length)
{
    return call<H::QueryParamChoice>(unit, parameter, choice, language, TextBuffer{text, capacity}, length);
}

int Driver::getLangId(int unit, int indexValue, int* language) { return call<H::GetLangId>(unit, indexValue, language); }

int Driver::getVoice(int unit, int voice, int* values, int valueCount)
{
    // The count here is in ints and is not scaled, whereas append() turns its voice count into a
    // byte size.
    return call<H::GetVoice>(unit, voice, Values{values, valueCount});
}

int Driver::getDefaultVoice(int unit, int value, int* values, int valueCount)
{
    return call<H::GetDefaultVoice>(unit, value, Values{values, valueCount});
}

int Driver::getAudioFormat(int unit, AudioFormat* format) { return call<H::GetAudioFormat>(unit, format); }

// --- braille --------------------------------------------------------------

int Driver::brldInitialise() { return call<H::BrldInitialise>(settingsKeyPath.c_str(), 0); }
int Driver::brldCloseDown() { return call<H::BrldCloseDown>(); }
int Driver::brldControl(int code) { return call<H::BrldControl>(code); }

int Driver::brldGetLangId(int unit, int indexValue, int* language)
{
    // A driver can be speech and braille at once (type 3), so each side has a language command of
    // its own.
    return call<H::BrldGetLangId>(unit, indexValue, language);
}

int Driver::openBraille(int unit, KeyCallback callback, void* user) { return call<H::OpenBraille>(unit, callback, user); }
int Driver::closeBraille(int unit) { return call<H::CloseBraille>(unit); }

int Driver::queryBraille(int unit, BrailleInfo* info, int language) { return call<H::QueryBraille>(unit, info, language); }

int Driver::setDisplay(int unit, const DisplayCell* cells, int cellCount, const DisplayCell* status, int statusCount)
{
    // No cell count follows the two blocks, so their byte sizes are the only record of how many
    // cells each holds. Both must be whole multiples of the DisplayCell size.
    return call<H::SetDisplay>(unit, Bytes{cells, sizeOf(cellCount, sizeof(DisplayCell))},
                               Bytes{status, sizeOf(statusCount, sizeof(DisplayCell))});
}

int Driver::clearDisplay(int unit) { return call<H::ClearDisplay>(unit); }

int Driver::setCursor(int unit, int position, int shape, int blinkRate)
{
    return call<H::SetCursor>(unit, position, shape, blinkRate);
}

int Driver::queryButton(int unit, int key, WChar* text, int capacity, int* length, int language)
{
    return call<H::QueryButton>(unit, key, TextBuffer{text, capacity}, length, language);
}

int Driver::isKeyValid(int unit, int keyValue) { return call<H::IsKeyValid>(unit, keyValue); }

int Driver::getButtonCombination(int unit, int function, int* keyValue)
{
    return call<H::GetButtonCombination>(unit, function, keyValue);
}

int Driver::queryBrailleEx(int unit, BrailleInfoEx* info, int* size, int language)
{
    // isClassic() and isStrip() tell a caller whether to use queryBraille() or this one; a command
    // the driver lacks gives its absent answer.
    return call<H::QueryBrailleEx>(unit, info, size, language);
}

int Driver::queryStrip(int unit, int strip, StripInfo* info, int* size, int language)
{
    return call<H::QueryStrip>(unit, strip, info, size, language);
}

int Driver::setDisplayStrip(int unit, int strip, const DisplayCell* cells, int cellCount)
{
    return call<H::SetDisplayStrip>(unit, strip, Bytes{cells, sizeOf(cellCount, sizeof(DisplayCell))});
}

int Driver::clearDisplayStrip(int unit, int strip) { return call<H::ClearDisplayStrip>(unit, strip); }

int Driver::setCursorStrip(int unit, int strip, int position, int shape, int blinkRate)
{
    return call<H::SetCursorStrip>(unit, strip, position, shape, blinkRate);
}

int Driver::queryButtonStrip(int unit, int strip, int key, WChar* text, int capacity, int* length, int language)
{
    return call<H::QueryButtonStrip>(unit, strip, key, TextBuffer{text, capacity}, length, language);
}

int Driver::isKeyValidStrip(int unit, int strip, const void* keyData, int keySize)
{
    // Key data is opaque here and keySize is already in bytes, hence the element size of 1.
    return call<H::IsKeyValidStrip>(unit, strip, Bytes{keyData, sizeOf(keySize, 1)});
}

int Driver::getButtonCombinationStrip(int unit, int function, int* strip, void* keyData, int keyCapacity)
{
    // A Buffer is writable memory to be filled, where Bytes wraps constant input.
    return call<H::GetButtonCombinationStrip>(unit, function, strip, Buffer{keyData, sizeOf(keyCapacity, 1)});
}

// DriverNotifyCallback casts its context straight back to a Driver, so exactly this pointer must
// be given, and the object must live as long as the driver may call back.
int Driver::setNotify() { return call<H::SetNotify>(DriverNotifyCallback, this); }

} // namespace zel::server
