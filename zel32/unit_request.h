// Addressing a unit and sending it the request written in the caller's
// channel: the unit checks shared by the synthesiser and braille exports.
#pragma once
#include <windows.h>

#include <cstdint>

#include "caller_memory.h"
#include "client_context.h"
#include "library.h"
#include "zel/codes.h"

namespace zel::client {

enum class UnitKind { Synth, Braille };

// Longest wait for a unit's answer. The server gives up on a hosted driver
// after 30 s; this bound only ever ends a call to a server that is gone or
// wedged, so a client is never held for ever.
constexpr DWORD REQUEST_TIMEOUT_MS = 60000;

// The window of unit `unit` (1..63) of that kind, or null when there is none.
HWND unitWindow(UnitKind kind, int32_t unit);

// The unit number of a handle (the tag removed) when it is 1..63, else 0.
int32_t unitOfHandle(int32_t handle, uint32_t tag);

// Sends the channel's request to `window` with the caller's record offset and
// returns the answer; RESULT_BAD_UNIT without a window, RESULT_NOT_CONNECTED
// when the window is gone or does not answer in time.
int32_t sendRequest(const ClientContext& context, HWND window, UINT message);

// A check that fails is reported as the connection check's failure when the
// server is gone.
inline int32_t checkFailure(int32_t failure)
{
    return g_library.liveServerWindow() ? failure : RESULT_NOT_CONNECTED;
}

// A connected context and a checked unit of one kind; `failure` is the
// export's result when a check failed.
template <UnitKind Kind>
struct UnitCall {
    ClientContext* c = nullptr;
    int32_t unit = 0;
    int32_t failure = 0;

    RequestHeader& request() const { return *c->request; }
    ClientRecord& record() const { return *c->record; }
    int32_t send(RequestCode code) const
    {
        c->request->code = code;
        c->request->unit = unit;
        return sendRequest(*c, unitWindow(Kind, unit), Kind == UnitKind::Synth ? WM_DRIVER_REQUEST : WM_BRAILLE_REQUEST);
    }
    const wchar_t* channelText() const { return reinterpret_cast<const wchar_t*>(c->data); }
    // Copies `length` characters of the answer's text, bounded by the data area.
    bool copyTextOut(wchar_t* text, int32_t length, size_t limit = CHANNEL_DATA_UNITS) const
    {
        return guardedCopy(text, channelText(), bounded(length, limit) * sizeof(wchar_t));
    }
};

// Unit-number functions: the unit needs a window, it need not be open. A
// dead server shows in the request's failure, so there is no need to ask
// about the server window first.
template <class Call, UnitKind Kind>
Call callByUnit(int32_t unit)
{
    ClientContext* c = g_library.attached();
    if (!c)
        return {{nullptr, 0, RESULT_NOT_CONNECTED}};
    if (!unitWindow(Kind, unit))
        return {{c, 0, checkFailure(RESULT_BAD_UNIT)}};
    return {{c, unit, 0}};
}

// Handle functions: the unit must be open by this client.
template <class Call, UnitKind Kind>
Call callByHandle(int32_t handle, int32_t badHandle)
{
    ClientContext* c = g_library.attached();
    if (!c)
        return {{nullptr, 0, RESULT_NOT_CONNECTED}};
    bool synth = Kind == UnitKind::Synth;
    int32_t unit = unitOfHandle(handle, synth ? SYNTH_HANDLE_TAG : BRAILLE_HANDLE_TAG);
    if (!unit || !(synth ? c->record->synthOpen[unit] : c->record->brailleOpen[unit]))
        return {{c, 0, checkFailure(badHandle)}};
    return {{c, unit, 0}};
}

} // namespace zel::client
