// Windows.Media.Capture.MediaCapture, initialised once to learn whether the
// microphone may be used.
#include "platform/winrt/media_capture.h"

#include "platform/winrt/declarations.h"
#include "platform/winrt/delegate.h"

namespace tellwick::winrt {

// Each step runs only while hr is a success, so the first failure skips the rest and is what gets
// returned. The returned Status covers starting the initialization; its outcome goes to completed,
// on a runtime thread and possibly before this function returns. A failure before the handler is
// attached means completed is not called.
platform::Status initializeAudioCapture(std::function<void(platform::Status)> completed) {
  // Audio-only mode replaces the default of audio and video, so the camera is not requested as
  // well.
  constexpr int kAudio = 1, kSpeech = 4;
  Ref<IInspectable> settingsObject;
  HRESULT hr = activateInstance(L"Windows.Media.Capture.MediaCaptureInitializationSettings", &settingsObject);
  Ref<IMediaCaptureInitializationSettings> settings;
  if (SUCCEEDED(hr)) hr = settingsObject.as(winrt_ids::IMediaCaptureInitializationSettings, &settings);
  if (SUCCEEDED(hr)) hr = settings->put_StreamingCaptureMode(kAudio);
  Ref<IMediaCaptureInitializationSettings2> settings2;
  if (SUCCEEDED(hr)) hr = settingsObject.as(winrt_ids::IMediaCaptureInitializationSettings2, &settings2);
  if (SUCCEEDED(hr)) hr = settings2->put_MediaCategory(kSpeech);
  Ref<IInspectable> captureObject;
  if (SUCCEEDED(hr)) hr = activateInstance(L"Windows.Media.Capture.MediaCapture", &captureObject);
  Ref<IMediaCapture> capture;
  if (SUCCEEDED(hr)) hr = captureObject.as(winrt_ids::IMediaCapture, &capture);
  Ref<IAsyncAction> action;
  if (SUCCEEDED(hr)) hr = capture->InitializeWithSettingsAsync(settings.get(), action.put());
  if (SUCCEEDED(hr) && action) {
    // completed is moved into the handler, so it must not be used after this point.
    Ref<ActionCompleted> handler(new ActionCompleted(std::move(completed)));
    hr = action->put_Completed(handler.get());
  }
  return statusOf(hr);
}

}  // namespace tellwick::winrt
