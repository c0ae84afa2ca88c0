// The synthesiser exports: opening and closing a unit, the speech output
// calls, the index cache and the descriptive queries. Each runs the
// connection check, checks its unit or handle, writes its request into the
// channel and sends it to the unit's window.
#include <algorithm>
#include <cstring>

#include "caller_memory.h"
#include "library.h"
#include "local_capture.h"
#include "output_focus.h"
#include "unit_request.h"
#include "zel/codes.h"
#include "zel/common/client_list.h"
#include "zel/speech.h"
#include "zel/zel32.h"

namespace zel::client {
namespace {

// Counts the 32-bit words in the auxiliary area. voiceBytes clamps to it, so a voice record can
// never run past the end of that area.
constexpr size_t MAX_VOICE_PARAMETERS = CHANNEL_AUX_SIZE / sizeof(int32_t);
// Passed to copyTextOut as its limit in place of the whole data area, so a longer reported name is
// cut to 128 characters.
constexpr size_t DRIVER_NAME_UNITS = 128;
constexpr size_t SYNTH_DESCRIPTION_BYTES = sizeof(SynthDescription);
constexpr size_t PARAM_DESCRIPTION_BYTES = sizeof(ParamDescription);
constexpr size_t AUDIO_FORMAT_BYTES = sizeof(AudioFormat);

struct SynthCall : UnitCall<UnitKind::Synth> {
    // Open for capture: served by the driver in this process.
    bool local() const { return c->record->synthLocal[unit] != 0; }
};

SynthCall byUnit(int32_t unit) { return callByUnit<SynthCall, UnitKind::Synth>(unit); }

// ZelCloseSynth passes RESULT_BAD_UNIT here, while the other calls keep RESULT_BAD_HANDLE. Either
// code gives way to RESULT_NOT_CONNECTED when the server window is gone.
SynthCall byHandle(int32_t handle, int32_t badHandle = RESULT_BAD_HANDLE)
{
    return callByHandle<SynthCall, UnitKind::Synth>(handle, badHandle);
}

// Output calls: the handle, then the arbitration.
SynthCall forOutput(int32_t handle)
{
    SynthCall call = byHandle(handle);
    if (call.failure || call.local())   // capture output is the client's own: no arbitration
        return call;
    // Reached only with a checked handle, because a failed call may hold a null context. A refused
    // claim is stored as the call's failure, so callers have a single field to test before they
    // touch the channel.
    Claim claim = claimOutput(*call.c);
    if (claim != Claim::Granted)
        call.failure = claimFailure(claim);
    return call;
}

// Bytes of the unit's voice record: one i32 per parameter as the share
// says, never more than the auxiliary area holds.
size_t voiceBytes(int32_t unit)
{
    // The count lives in shared memory, so it is clamped before it becomes a copy size. A count of
    // 10 gives 40 bytes.
    return bounded(readShared(g_library.share()->synthParamCount[unit]), MAX_VOICE_PARAMETERS) * sizeof(int32_t);
}

// The text queries: *length gets the answer's length (0 on failure); the
// text is copied only on success and when a buffer was given.
int32_t textAnswer(const SynthCall& call, int32_t result, wchar_t* text, int32_t* length)
{
    // The header carries the answer as well as the request, so its length means something only
    // after a send that returned 0.
    int32_t answered = result == 0 ? call.request().length : 0;
    // Written before the result is examined, so a failed query leaves 0 in *length. If *length
    // cannot be written, RESULT_BAD_BUFFER replaces the server's own code.
    if (!writeOptional(length, answered))
        return RESULT_BAD_BUFFER;
    if (result != 0)
        return result;
    // copyTextOut may shorten the text to the data area, but *length keeps the count the server
    // reported. No terminator is added here.
    if (text && !call.copyTextOut(text, answered))
        return RESULT_BAD_BUFFER;
    return 0;
}

int32_t voiceAnswer(const SynthCall& call, int32_t result, int32_t* record)
{
    if (result != 0)
        return result;
    // The voice comes back in the auxiliary area, not the data area. The caller's record needs
    // room for as many int32_t values as the unit has parameters.
    return guardedCopy(record, call.c->aux, voiceBytes(call.unit)) ? 0 : RESULT_BAD_BUFFER;
}

// Sends the text in pieces, each as its own REQ_APPEND. If the data area holds N characters, a
// text of 2N + 5 goes out as N, N and 5. The first nonzero answer ends the loop and is returned;
// pieces sent before it are not taken back.
int32_t append(const SynthCall& call, const wchar_t* text, uint32_t length, int32_t value, const int32_t* voice,
               int32_t flags)
{
    size_t remaining = length;
    // A length of 0 asks for the text to be measured here. If it still comes out as 0, the loop is
    // skipped and the call returns 0 without sending anything.
    if (remaining == 0 && !measureText(text, SIZE_MAX, remaining))
        return RESULT_BAD_BUFFER;
    RequestHeader& r = call.request();
    bool voiceCopied = false;
    int32_t result = 0;
    while (remaining > 0 && result == 0) {
        // One message carries at most what the data area holds.
        size_t n = std::min(remaining, CHANNEL_DATA_UNITS);
        // The source is the caller's memory and may fail on a later piece. RESULT_BAD_BUFFER
        // therefore does not mean that nothing was sent.
        if (!guardedCopy(call.c->data, text, n * sizeof(wchar_t)))
            return RESULT_BAD_BUFFER;
        if (voice && !voiceCopied) {
            // The server reads no more than the unit's parameters, nor writes
            // this area for an append: one copy serves every chunk.
            if (!guardedCopy(call.c->aux, voice, voiceBytes(call.unit)))
                return RESULT_BAD_BUFFER;
            voiceCopied = true;
        }
        // Answers come back in this same header, so the fields are set again for each piece rather
        // than once before the loop.
        r.param1 = value;
        r.param2 = flags;
        r.hasData = 1;
        r.length = int32_t(n);
        r.hasAux = voice ? 1 : 0;
        // Returns only after the unit has answered or the wait has failed. On success the data
        // area is free to be overwritten with the next piece.
        result = call.send(REQ_APPEND);
        text += n;
        remaining -= n;
    }
    return result;
}

} // namespace
} // namespace zel::client

using namespace zel;
using zel::client::g_library;
using zel::client::SynthCall;
using zel::client::byHandle;
using zel::client::byUnit;

// The handle is the unit number XORed with the tag, and unitOfHandle applies the same XOR to undo
// it: unit 5 becomes 5 ^ SYNTH_HANDLE_TAG, and a second XOR gives 5 again.
ZEL_API int32_t __stdcall ZelOpenSynth(int32_t unit, int32_t* handle)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    if (!g_library.liveServerWindow())   // opening and closing change nothing without a server
        return RESULT_NOT_CONNECTED;
    ClientRecord& record = call.record();
    // A client opens a unit once. A second open is refused before the handle is written, so the
    // caller's variable stays as it was.
    if (record.synthOpen[unit])
        return RESULT_ALREADY_OPEN;
    // The handle is written before the request goes out, even when the open fails.
    if (!client::writeOut(handle, int32_t(uint32_t(unit) ^ SYNTH_HANDLE_TAG)))
        return RESULT_BAD_BUFFER;
    int32_t result = call.send(REQ_OPEN_SYNTH);
    if (result != 0)
        return result;
    // callByHandle tests this flag, so the handle written above is rejected until the server has
    // accepted the open. The index cache is reset with it, or ZelIndex could report an index from
    // an earlier opening.
    record.synthOpen[unit] = 1;
    record.lastIndex[unit] = 0;
    record.indexFlags[unit] = 0;
    return 0;
}

ZEL_API int32_t __stdcall ZelCloseSynth(int32_t handle)
{
    SynthCall call = byHandle(handle, RESULT_BAD_UNIT);
    if (call.failure)
        return call.failure;
    // Comes before the server window check, so a missing server does not stop a capture unit from
    // being closed.
    if (call.local())
        return client::capture::closeSynth(*call.c, call.unit);
    if (!g_library.liveServerWindow())   // opening and closing change nothing without a server
        return RESULT_NOT_CONNECTED;
    call.send(REQ_CLOSE_SYNTH);   // closed on our side whatever the server says
    // From here callByHandle rejects the handle until the unit is opened again.
    call.record().synthOpen[call.unit] = 0;
    return 0;
}

ZEL_API int32_t __stdcall ZelMute(int32_t handle)
{
    // Muting goes through the output arbitration too: a client whose claim is refused gets that
    // failure and no request is sent.
    SynthCall call = client::forOutput(handle);
    if (call.failure)
        return call.failure;
    if (call.local())
        return client::capture::mute(call.unit);
    return call.send(REQ_MUTE);
}

ZEL_API int32_t __stdcall ZelSpeak(int32_t handle, int32_t value1, int32_t value2)
{
    SynthCall call = client::forOutput(handle);
    if (call.failure)
        return call.failure;
    if (call.local())
        return client::capture::speak(call.unit, value1, value2);
    RequestHeader& r = call.request();
    r.param1 = value1;
    r.param2 = value2;
    // ZelIndex asks the server only while this is 0. It is cleared before the send, so a value
    // stored while the request is being served is not overwritten afterwards.
    call.record().synthIdle[call.unit] = 0;
    return call.send(REQ_SPEAK);
}

ZEL_API int32_t __stdcall ZelAppend(int32_t handle, const wchar_t* text, uint32_t length, int32_t value,
                                    const int32_t* voice, int32_t flags)
{
    SynthCall call = client::forOutput(handle);
    if (call.failure)
        return call.failure;
    if (call.local())
        return client::capture::append(call.unit, text, length, value, voice, flags);
    return client::append(call, text, length, value, voice, flags);
}

// Answers from the server while this client owns the output and the unit is not idle, otherwise
// from the record's cache. It uses byHandle rather than forOutput, so asking for the index never
// claims the output.
ZEL_API int32_t __stdcall ZelIndex(int32_t handle, int32_t* index, int32_t* flags)
{
    SynthCall call = byHandle(handle);
    if (call.failure)
        return call.failure;
    if (call.local())
        return client::capture::index(call.unit, index, flags);
    ClientRecord& record = call.record();
    const ClientShare& share = *g_library.share();
    int32_t result = 0;
    // The owner is stored as a record offset, hence the comparison with our own offset. In the
    // other branch bit 0 of the cached flags is cleared and stays cleared: flags of 3 become 2,
    // while the index is unchanged.
    if (readShared(share.outputOwner) == g_library.recordOffset(*call.c) && record.synthIdle[call.unit] == 0) {
        result = call.send(REQ_INDEX);
        record.lastIndex[call.unit] = call.request().param1;
        record.indexFlags[call.unit] = call.request().param2;
    } else {
        if (!g_library.liveServerWindow())
            return RESULT_NOT_CONNECTED;
        // Not speaking for this client: the last index it saw, no longer current.
        record.indexFlags[call.unit] &= ~1;
    }
    if (result != 0)
        return result;
    // Both branches leave their answer in the record, so one pair of writes serves them. The index
    // goes first and may already be written when the flags fail.
    if (!client::writeOut(index, record.lastIndex[call.unit]) || !client::writeOut(flags, record.indexFlags[call.unit]))
        return RESULT_BAD_BUFFER;
    return 0;
}

ZEL_API int32_t __stdcall ZelGetCharSet(int32_t unit, int32_t kind, void* entries, int32_t* count, int32_t language)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    r.value = kind;
    r.language = language;
    // With null entries the caller learns only the count.
    r.hasData = entries ? 1 : 0;
    int32_t result = call.send(REQ_GET_CHAR_SET);
    // No more entries than one data area carries, whatever the driver counted.
    size_t entryBytes = kind == CHAR_SET_KIND_WIDE ? 8 : 2;
    // Wide entries take 8 bytes and those of any other kind 2, so the cap depends on the kind. Ten
    // wide entries make a copy of 80 bytes.
    size_t answered = result == 0 ? client::bounded(r.length, CHANNEL_DATA_SIZE / entryBytes) : 0;
    if (!client::writeOptional(count, int32_t(answered)))
        return RESULT_BAD_BUFFER;
    if (result != 0 || !entries)
        return result;
    // The count is only written, never read as a capacity, so the caller's buffer must have room
    // for every entry answered.
    return guardedCopy(entries, call.c->data, answered * entryBytes) ? 0 : RESULT_BAD_BUFFER;
}

ZEL_API int32_t __stdcall ZelQuerySynth(int32_t unit, void* description, int32_t language)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    call.request().language = language;
    int32_t result = call.send(REQ_QUERY_SYNTH);
    if (result != 0)
        return result;
    return guardedCopy(description, call.c->data, client::SYNTH_DESCRIPTION_BYTES) ? 0 : RESULT_BAD_BUFFER;
}

ZEL_API int32_t __stdcall ZelQuerySynthDriverName(int32_t unit, wchar_t* name)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    r.hasData = 0;   // so that only the server's answer sets it
    int32_t result = call.send(REQ_GET_DRIVER_NAME);
    // A success without data returns 0 and leaves the name buffer untouched.
    if (result != 0 || !r.hasData)
        return result;
    return call.copyTextOut(name, r.length, client::DRIVER_NAME_UNITS) ? 0 : RESULT_BAD_BUFFER;
}

ZEL_API int32_t __stdcall ZelQueryParam(int32_t unit, int32_t parameter, void* description)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    call.request().index = parameter;
    int32_t result = call.send(REQ_QUERY_PARAM);
    if (result != 0)
        return result;
    return guardedCopy(description, call.c->data, client::PARAM_DESCRIPTION_BYTES) ? 0 : RESULT_BAD_BUFFER;
}

ZEL_API int32_t __stdcall ZelQueryParamValue(int32_t unit, int32_t parameter, int32_t valueIndex, int32_t* value)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    r.index = parameter;
    // This field carries the value's index out and the value itself back, so it must be read only
    // after a successful send.
    r.value = valueIndex;
    int32_t result = call.send(REQ_QUERY_PARAM_VALUE);
    if (result != 0)
        return result;
    return client::writeOut(value, r.value) ? 0 : RESULT_BAD_BUFFER;
}

ZEL_API int32_t __stdcall ZelQueryParamDesc(int32_t unit, int32_t parameter, int32_t language, wchar_t* text,
                                            int32_t* length)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    r.index = parameter;
    r.language = language;
    // A null text still yields the length, which lets a caller ask for the size first.
    r.hasData = text ? 1 : 0;
    // The send is an argument, so it has finished before textAnswer reads the length from the
    // header.
    return client::textAnswer(call, call.send(REQ_QUERY_PARAM_DESC), text, length);
}

ZEL_API int32_t __stdcall ZelQueryParamChoice(int32_t unit, int32_t parameter, int32_t choice, int32_t language,
                                              wchar_t* text, int32_t* length)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    RequestHeader& r = call.request();
    r.index = parameter;
    r.value = choice;
    r.language = language;
    r.hasData = text ? 1 : 0;
    return client::textAnswer(call, call.send(REQ_QUERY_PARAM_CHOICE), text, length);
}

ZEL_API int32_t __stdcall ZelGetLangId(int32_t unit, int32_t index, int32_t* language)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    call.request().value = index;
    int32_t result = call.send(REQ_GET_LANG_ID);
    if (result != 0)
        return result;
    // The same field held the requested index until the answer replaced it.
    return client::writeOut(language, call.request().value) ? 0 : RESULT_BAD_BUFFER;
}

ZEL_API int32_t __stdcall ZelGetVoice(int32_t unit, int32_t voice, int32_t* record)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    call.request().value = voice;
    return client::voiceAnswer(call, call.send(REQ_GET_VOICE), record);
}

ZEL_API int32_t __stdcall ZelGetDefaultVoice(int32_t unit, int32_t value, int32_t* record)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    call.request().value = value;
    // Shares ZelGetVoice's answer path; only the request code differs.
    return client::voiceAnswer(call, call.send(REQ_GET_DEFAULT_VOICE), record);
}

ZEL_API int32_t __stdcall ZelGetAudioFormat(int32_t unit, void* format)
{
    SynthCall call = byUnit(unit);
    if (call.failure)
        return call.failure;
    int32_t result = call.send(REQ_GET_AUDIO_FORMAT);
    if (result != 0)
        return result;
    // The format arrives in the data area and is copied whole, so the caller's buffer must hold a
    // full AudioFormat.
    return guardedCopy(format, call.c->data, client::AUDIO_FORMAT_BYTES) ? 0 : RESULT_BAD_BUFFER;
}
