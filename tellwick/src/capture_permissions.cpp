#include "capture_permissions.h"

#include "logging.h"
#include "tellwick.h"
#include "tellwick_messages.h"
#include "text_rules.h"

namespace tellwick {
namespace {

constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154);
constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005);
const wchar_t kWhere[] = L"AudioCapturePermissions::RequestMicrophonePermissionAsync";

void logError(HWND window, const std::wstring& text) {
  logText(window, TellwickPermissions, TellwickError, text);
}

}  // namespace

void setWaitEvent(bool yes) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, yes ? tellwick_msg::kWaitEventYes : tellwick_msg::kWaitEventNo);
  if (!event) return;
  SetEvent(event);
  CloseHandle(event);
}

void RequestMicrophonePermissionAsync(platform::Platform& platform, HWND window) {
  platform::Status started = platform.initializeAudioCapture([window](platform::Status outcome) {
    // A platform thread: the outcome becomes one wait event, or none.
    if (outcome.ok()) return setWaitEvent(true);
    if (outcome.hr == kAccessDenied) {
      logError(window, std::wstring(kWhere) + L" AccessDeniedException");
      return setWaitEvent(false);
    }
    logError(window, failureLine(kWhere, outcome.hr, outcome.message, false));
    if (outcome.hr == kNoCaptureDevice) setWaitEvent(false);
  });
  if (started.ok()) return;
  // Only a missing class is answered; any other failure to start goes no
  // further and leaves the wait to its limit.
  if (started.hr == kClassNotRegistered) {
    logError(window, std::wstring(kWhere) + L" ClassNotRegisteredException");
    setWaitEvent(false);
  }
}

}  // namespace tellwick
