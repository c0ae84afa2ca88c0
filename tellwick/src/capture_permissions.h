// Whether the microphone may be used: a media capture is initialised for
// the check, and its outcome sets one of the named wait events.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace tellwick {

// The platform's answer for "no capture device available".
constexpr int32_t kNoCaptureDevice = static_cast<int32_t>(0xC00DABE0);

// Starts the check and returns at once; `window` receives the log lines.
void RequestMicrophonePermissionAsync(platform::Platform& platform, HWND window);

// Sets the named auto-reset event (creating it unset when it does not exist).
void setWaitEvent(bool yes);

}  // namespace tellwick
