// Addressing a unit and sending it the request written in the caller's
// channel: the unit checks shared by the synthesiser and braille exports.
#pragma once
#include <windows.h>

#include <cstdint>

#include "client_context.h"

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

} // namespace zel::client
