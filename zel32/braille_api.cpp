// The braille display exports: opening and closing a unit, the classic
// interface, the strip interface and fetching a queued key event. The
// library remembers per unit and context the sizes it learnt from the
// queries, so display data are copied by what the display really holds.
#include <algorithm>
#include <cstring>

#include "braille_sizes.h"
#include "caller_memory.h"
#include "library.h"
#include "output_focus.h"
#include "unit_request.h"
#include "zel/common/slot.h"
#include "zel/codes.h"
#include "zel/zel32.h"

namespace zel::client {
namespace {

constexpr size_t DRIVER_NAME_UNITS = 128;
// The value a caller gets by passing -1 as the strip.
constexpr uint32_t ALL_STRIPS = 0xFFFFFFFFu;

// A braille call also knows the sizes the unit's queries reported.
struct BrailleCall : UnitCall<UnitKind::Braille> {
    // Kept per context and unit. The query exports fill these sizes, and the output exports use
    // them to decide how much to read from the caller.
    BrailleUnitSizes& sizes() const { return c->brailleSizes[unit]; }
    // The strip is one of those the unit's strip query reported.
    bool knownStrip(uint32_t strip) const { return strip < c->stripCount[unit]; }
};

// The result carries either a failure code or a usable context and unit, so each export tests
// failure before touching the request.
BrailleCall byUnit(int32_t unit) { return callByUnit<BrailleCall, UnitKind::Braille>(unit); }

// The code for a bad handle is a parameter because the exports differ: ZelSetDisplay and the strip
// calls answer RESULT_BAD_HANDLE, while ZelCloseBraille, ZelClearDisplay and ZelSetCursor answer
// RESULT_BAD_UNIT.
BrailleCall byHandle(int32_t handle, int32_t badHandle)
{
    return callByHandle<BrailleCall, UnitKind::Braille>(handle, badHandle);
}

// Output calls take part in the arbitration before their handle is checked.
BrailleCall forOutput(int32_t handle, int32_t badHandle)
{
    ClientContext* c = g_library.attached();
    if (!c)
        return {{nullptr, 0, RESULT_NOT_CONNECTED}};
    // Because the claim comes first, a caller that is refused the output gets that refusal even
    // when its handle is wrong as well.
    Claim claim = claimOutput(*c);
    if (claim != Claim::Granted)
        return {{c, 0, claimFailure(claim)}};
    return byHandle(handle, badHandle);
}

// A strip that may be written: known to the unit and of a known size;
// -1 (all strips) passes where the request allows it.
bool writableStrip(const BrailleCall& call, uint32_t strip, bool allowAll)
{
    // Has to come before the index below, for which 0xFFFFFFFF would be far out of range.
    if (allowAll && strip == ALL_STRIPS)
        return true;
    // A strip that is known but has a recorded size of 0 is refused, since there would be no
    // telling how many cells to copy. ZelQueryStrip supplies that size.
    return call.knownStrip(strip) && call.sizes().stripBytes[strip] != 0;
}

int32_t textAnswer(const BrailleCall& call, int32_t result, wchar_t* text, int32_t* length, bool copy)
{
    // A failed request reports a length of 0, so the caller is not left with an old value. The
    // length is written before the result is looked at, and a bad length pointer therefore hides
    // the server's own error.
    int32_t answered = result == 0 ? call.request().length : 0;
    if (!writeOptional(length, answered))
        return RESULT_BAD_BUFFER;
    if (result != 0)
        return result;
    // The text is copied only after the length has been delivered, so the caller may hold a valid
    // length even when this copy fails.
    if (copy && !call.copyTextOut(text, answered))
        return RESULT_BAD_BUFFER;
    return 0;
}

// Key data of an answer: its strip and length, and the bytes when asked for.
int32_t keyAnswer(const BrailleCall& call, int32_t result, int32_t* strip, void* keyData, int32_t* length)
{
    // Unlike textAnswer, a failure leaves all of the caller's variables untouched.
    if (result != 0)
        return result;
    const RequestHeader& r = call.request();
    // The length comes from the answer, so it is limited before it governs a copy into the
    // caller's buffer. The limited value is also the one reported.
    size_t bytes = bounded(r.length, MAX_KEY_DATA);
    if (!writeOut(strip, r.strip) || !writeOut(length, int32_t(bytes)))
        return RESULT_BAD_BUFFER;
    // hasData is read after the request was sent, so bytes are copied only if the flag is still
    // set in the answer.
    if (r.hasData && !guardedCopy(keyData, call.c->data, bytes))
        return RESULT_BAD_BUFFER;
    return 0;
}

} // namespace
} // namespace zel::client

using namespace zel;
using zel::client::BrailleCall;
using zel::client::byHandle;
using zel::client::byUnit;
using zel::client::forOutput;
using zel::client::g_library;

ZEL_API int32_t __stdcall ZelOpenBraille(int32_t unit, int32_t* handle)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    if (!g_library.liveServerWindow())   // opening and closing change nothing without a server
        return RESULT_NOT_CONNECTED;
    // The flag is kept in this context's record, so the check needs no request to the server.
    if (call.record().brailleOpen[unit])
        return RESULT_ALREADY_OPEN;
    // The handle is the unit number XORed with a tag; unit 0 gives the tag itself, and a second
    // XOR gives the unit back. It is written before the request, so a bad pointer cannot leave a
    // unit open whose handle the caller never got. If the request then fails, the variable has
    // been written all the same.
    if (!client::writeOut(handle, int32_t(uint32_t(unit) ^ BRAILLE_HANDLE_TAG)))
        return RESULT_BAD_BUFFER;
    int32_t result = call.send(REQ_OPEN_BRAILLE);
    // Set only on success, so a failed open can be tried again without a close.
    if (result == 0)
        call.record().brailleOpen[unit] = 1;
    return result;
}

ZEL_API int32_t __stdcall ZelCloseBraille(int32_t handle)
{
    BrailleCall call = byHandle(handle, RESULT_BAD_UNIT);
    if (call.failure)
        return call.failure;
    if (!g_library.liveServerWindow())   // opening and closing change nothing without a server
        return RESULT_NOT_CONNECTED;
    call.send(REQ_CLOSE_BRAILLE);   // closed on our side whatever the server says
    // Clearing the flag lets ZelOpenBraille accept the unit again.
    call.record().brailleOpen[call.unit] = 0;
    return 0;
}

// --- classic interface ------------------------------------------------------

ZEL_API int32_t __stdcall ZelQueryBraille(int32_t unit, BrailleInfo* info, int32_t language)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    call.request().language = language;
    int32_t result = call.send(REQ_QUERY_BRAILLE);
    if (result != 0)
        return result;
    BrailleInfo answer;
    // Works on a local copy, so the caller and the size calculation below see the same values.
    memcpy(&answer, call.c->data, sizeof answer);
    if (!client::writeOut(info, answer))
        return RESULT_BAD_BUFFER;
    // Recorded only after the caller has received the answer; with a bad pointer the earlier sizes
    // stay in force. ZelSetDisplay copies by these two sizes.
    call.sizes().displayBytes = client::displayBytes(answer.cells, answer.lines);
    call.sizes().statusBytes = client::displayBytes(answer.statusCells, answer.lines);
    return 0;
}

ZEL_API int32_t __stdcall ZelGetBrailleLangId(int32_t unit, int32_t index, int32_t* language)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    // The same field carries the index to the server and the language back.
    call.request().value = index;
    int32_t result = call.send(REQ_GET_BRAILLE_LANG_ID);
    if (result != 0)
        return result;
    return client::writeOut(language, call.request().value) ? 0 : RESULT_BAD_BUFFER;
}

ZEL_API int32_t __stdcall ZelQueryButton(int32_t unit, int32_t key, wchar_t* text, int32_t* length, int32_t language)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    r.index = key;
    r.language = language;
    // A null text asks for the length alone, and the server is told so.
    r.hasData = text ? 1 : 0;
    return client::textAnswer(call, call.send(REQ_QUERY_BUTTON), text, length, text != nullptr);
}

// Only a valid key gives 1: failures of any kind give 0, never a code that a
// caller would take for "valid".
ZEL_API int32_t __stdcall ZelIsKeyValid(int32_t unit, int32_t keyValue)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return 0;
    call.request().index = keyValue;
    // Compares with 1 exactly, so any other answer, error codes included, turns into 0.
    return call.send(REQ_IS_KEY_VALID) == 1 ? 1 : 0;
}

ZEL_API int32_t __stdcall ZelGetButtonCombination(int32_t unit, int32_t function, int32_t* keyValue)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    // The function number goes out in index and the key value comes back in value.
    call.request().index = function;
    int32_t result = call.send(REQ_GET_BUTTON_COMBINATION);
    if (result != 0)
        return result;
    return client::writeOut(keyValue, call.request().value) ? 0 : RESULT_BAD_BUFFER;
}

ZEL_API int32_t __stdcall ZelSetDisplay(int32_t handle, const DisplayCell* display, const DisplayCell* status)
{
    BrailleCall call = forOutput(handle, RESULT_BAD_HANDLE);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    const client::BrailleUnitSizes& sizes = call.sizes();
    // Status cells first, the display cells after them; both bounded by the data area.
    size_t statusBytes = std::min<size_t>(sizes.statusBytes, CHANNEL_DATA_SIZE);
    // Clears the lowest bit to give the display cells an even offset; 8 status bytes put them at
    // 8. The offset is the same when status is null, so the place of the display cells does not
    // depend on which pointers were passed.
    size_t displayAt = statusBytes & ~size_t(1);
    // Only the room left behind the status cells is available, so both parts together stay within
    // the data area.
    size_t displayBytes = std::min<size_t>(sizes.displayBytes, CHANNEL_DATA_SIZE - displayAt);
    // hasAux announces the status cells and hasData the display cells. Either pointer may be null,
    // and its part is then neither copied nor announced.
    r.hasAux = status ? 1 : 0;
    if (status && !guardedCopy(call.c->data, status, statusBytes))
        return RESULT_BAD_BUFFER;
    r.hasData = display ? 1 : 0;
    if (display && !guardedCopy(call.c->data + displayAt, display, displayBytes))
        return RESULT_BAD_BUFFER;
    // Reached only when both copies succeeded, so a bad pointer sends nothing to the server.
    return call.send(REQ_SET_DISPLAY);
}

ZEL_API int32_t __stdcall ZelClearDisplay(int32_t handle)
{
    BrailleCall call = forOutput(handle, RESULT_BAD_UNIT);
    if (call.failure)
        return call.failure;
    return call.send(REQ_CLEAR_DISPLAY);
}

ZEL_API int32_t __stdcall ZelSetCursor(int32_t handle, int32_t position, uint32_t shape, int32_t blinkRate)
{
    BrailleCall call = forOutput(handle, RESULT_BAD_UNIT);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    r.param1 = position;
    // Only the low 16 bits of the shape are passed on: 0x12345 is sent as 0x2345.
    r.value = int32_t(shape & 0xFFFF);
    r.index = blinkRate;
    return call.send(REQ_SET_CURSOR);
}

ZEL_API int32_t __stdcall ZelQueryBrailleDriverName(int32_t unit, wchar_t* name)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    r.hasData = 0;   // so that only the server's answer sets it
    int32_t result = call.send(REQ_GET_DRIVER_NAME);
    // A successful answer without a name returns 0 and leaves the caller's buffer as it was.
    if (result != 0 || !r.hasData)
        return result;
    // Passes DRIVER_NAME_UNITS as a limit besides the answered length, since the caller states no
    // buffer size.
    return call.copyTextOut(name, r.length, client::DRIVER_NAME_UNITS) ? 0 : RESULT_BAD_BUFFER;
}

// --- strip interface --------------------------------------------------------

ZEL_API int32_t __stdcall ZelQueryBrailleEx(int32_t unit, BrailleInfoEx* info, uint32_t length, int32_t language)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    r.language = language;
    r.length = int32_t(length);
    int32_t result = call.send(REQ_QUERY_BRAILLE_EX);
    if (result != 0)
        return result;
    // Checked after the request, so an error from the server comes before this one. It keeps the
    // copy from running past the structure in the data area.
    if (length > sizeof(BrailleInfoEx))
        return RESULT_INCOMPATIBLE;
    // A caller may ask for less than the full structure and then gets just its first length bytes.
    if (!guardedCopy(info, call.c->data, length))
        return RESULT_BAD_BUFFER;
    BrailleInfoEx answer;
    // Taken from the data area and not from the caller's buffer, which may be too short to hold
    // the strip count.
    memcpy(&answer, call.c->data, sizeof answer);
    // The cap bounds each index that knownStrip lets through. A failure further up leaves the
    // earlier count in place.
    call.c->stripCount[unit] = std::min<uint32_t>(answer.stripCount, MAX_STRIPS);
    return 0;
}

ZEL_API int32_t __stdcall ZelQueryStrip(int32_t unit, uint32_t strip, StripInfo* info, uint32_t length,
                                        int32_t language)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    // Refuses a strip beyond the recorded count without asking the server, so ZelQueryBrailleEx
    // has to come first.
    if (!call.knownStrip(strip))
        return RESULT_BAD_STRIP;
    RequestHeader& r = call.request();
    r.strip = int32_t(strip);
    r.language = language;
    int32_t result = call.send(REQ_QUERY_STRIP);
    if (result != 0)
        return result;
    if (length > sizeof(StripInfo))
        return RESULT_INCOMPATIBLE;
    if (!guardedCopy(info, call.c->data, length))
        return RESULT_BAD_BUFFER;
    StripInfo answer;
    memcpy(&answer, call.c->data, sizeof answer);
    // From here on the strip can be written, provided its size is not 0. The size is stored only
    // once the caller has its data.
    call.sizes().stripBytes[strip] = client::stripDataBytes(answer);
    return 0;
}

ZEL_API int32_t __stdcall ZelSetDisplayStrip(int32_t handle, uint32_t strip, const DisplayCell* cells)
{
    BrailleCall call = forOutput(handle, RESULT_BAD_HANDLE);
    if (call.failure)
        return call.failure;
    // All strips at once are not allowed here, because the amount to copy is looked up under a
    // single strip number.
    if (!client::writableStrip(call, strip, false))
        return RESULT_BAD_STRIP;
    call.request().strip = int32_t(strip);
    // Reads as many bytes as ZelQueryStrip led to, whatever the caller's array really holds.
    if (!guardedCopy(call.c->data, cells, call.sizes().stripBytes[strip]))
        return RESULT_BAD_BUFFER;
    return call.send(REQ_SET_DISPLAY_STRIP);
}

ZEL_API int32_t __stdcall ZelClearDisplayStrip(int32_t handle, uint32_t strip)
{
    BrailleCall call = forOutput(handle, RESULT_BAD_HANDLE);
    if (call.failure)
        return call.failure;
    // Clearing needs no cell data, so -1 for all strips is accepted and sent on unchanged.
    if (!client::writableStrip(call, strip, true))
        return RESULT_BAD_STRIP;
    call.request().strip = int32_t(strip);
    return call.send(REQ_CLEAR_DISPLAY_STRIP);
}

ZEL_API int32_t __stdcall ZelSetCursorStrip(int32_t handle, uint32_t strip, int32_t position, uint32_t shape,
                                            int32_t blinkRate)
{
    BrailleCall call = forOutput(handle, RESULT_BAD_HANDLE);
    if (call.failure)
        return call.failure;
    // As with clearing, no cells are copied, so one cursor request may address all strips.
    if (!client::writableStrip(call, strip, true))
        return RESULT_BAD_STRIP;
    RequestHeader& r = call.request();
    r.strip = int32_t(strip);
    r.param1 = position;
    // The upper half of shape is dropped before it goes into the signed field.
    r.value = int32_t(shape & 0xFFFF);
    r.index = blinkRate;
    return call.send(REQ_SET_CURSOR_STRIP);
}

ZEL_API int32_t __stdcall ZelQueryButtonStrip(int32_t unit, uint32_t strip, int32_t key, wchar_t* text,
                                              int32_t* length, int32_t language)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    if (!call.knownStrip(strip))
        return RESULT_BAD_STRIP;
    RequestHeader& r = call.request();
    r.strip = int32_t(strip);
    r.index = key;
    r.language = language;
    r.hasData = text ? 1 : 0;
    int32_t result = call.send(REQ_QUERY_BUTTON_STRIP);
    // The text is copied only if the caller gave a buffer and hasData is still set after the
    // request, so an answer that clears the flag delivers just the length.
    return client::textAnswer(call, result, text, length, text && r.hasData);
}

// Only a valid key gives 1: an error of the unit, the strip, the buffer or
// the driver gives 0 (an error code such as RESULT_BAD_BUFFER, which is 1,
// would otherwise read as "valid").
ZEL_API int32_t __stdcall ZelIsKeyValidStrip(int32_t unit, uint32_t strip, const void* keyData)
{
    BrailleCall call = byUnit(unit);
    if (call.failure || !call.knownStrip(strip))
        return 0;
    RequestHeader& r = call.request();
    r.strip = int32_t(strip);
    // The key data is at least as long as a RoutingKey, even for a strip of smaller or zero size.
    // The upper limit is applied afterwards and so has the last word. The caller's buffer must be
    // readable for that whole length.
    size_t bytes = std::max<size_t>(call.sizes().stripBytes[strip], sizeof(RoutingKey));
    bytes = std::min(bytes, MAX_KEY_DATA);
    r.length = int32_t(bytes);
    // Unreadable key data counts as "not valid", and the server is not asked.
    if (!guardedCopy(call.c->data, keyData, bytes))
        return 0;
    return call.send(REQ_IS_KEY_VALID_STRIP) == 1 ? 1 : 0;
}

ZEL_API int32_t __stdcall ZelGetButtonCombinationStrip(int32_t unit, int32_t function, int32_t* strip, void* keyData,
                                                       int32_t* length)
{
    BrailleCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    r.index = function;
    // With a null keyData the caller still gets the strip and the length, and can find out the
    // size before asking for the bytes.
    r.hasData = keyData ? 1 : 0;
    return client::keyAnswer(call, call.send(REQ_GET_BUTTON_COMBINATION_STRIP), strip, keyData, length);
}

ZEL_API int32_t __stdcall ZelGetButtonPressed(uint32_t wParam, uint32_t lParam, uint32_t* unit, int32_t* strip,
                                              void* keyData, int32_t* length)
{
    // The unit stands in bits 8 to 15 of wParam: 0x0305 means unit 3. The other bits are ignored.
    BrailleCall call = byUnit(int32_t((wParam >> 8) & 0xFF));
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    // The notification's lParam names the context the event was queued for, so it goes out with
    // the request.
    r.context = toSlot(lParam);
    r.hasData = keyData ? 1 : 0;
    int32_t result = call.send(REQ_GET_BUTTON_PRESSED);
    // Written only on success. It comes before the key data, so a bad strip or length pointer
    // still leaves the unit filled in.
    if (result == 0 && !client::writeOut(unit, uint32_t(call.unit)))
        return RESULT_BAD_BUFFER;
    return client::keyAnswer(call, result, strip, keyData, length);
}
