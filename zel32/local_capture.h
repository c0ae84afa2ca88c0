// Local capture mode: a synthesiser unit opened with ZelOpenSynthCapture is
// served by its speech driver loaded into this process, without the server.
// Loaded drivers live in a process-wide table of 64 records, each counting
// the references of every client context that uses it.
#pragma once
#include <cstdint>

namespace zel::client {

struct ClientContext;

namespace capture {

constexpr int LOCAL_DRIVER_SLOTS = 64;

// ZelOpenSynthCapture for the calling context.
int32_t openSynthCapture(ClientContext& context, int32_t unit, int32_t* handle, int32_t value1, int32_t value2);

// The handle exports for a unit open for capture.
int32_t closeSynth(ClientContext& context, int32_t unit);
int32_t mute(int32_t unit);
int32_t speak(int32_t unit, int32_t value1, int32_t value2);
int32_t append(int32_t unit, const wchar_t* text, uint32_t length, int32_t value, const int32_t* voice, int32_t flags);
int32_t index(int32_t unit, int32_t* index, int32_t* flags);

// A context ends: its references go; a driver no context uses is unloaded.
void endContext(const ClientContext& context);
// The library is unloaded: every driver is unloaded.
void unloadAll();

} // namespace capture
} // namespace zel::client
