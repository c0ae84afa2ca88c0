// Our own declarations of the runtime interfaces the real backend calls, in
// the runtime's vtable order. Methods this component never calls keep their
// slot with a generic signature.
#pragma once

#include <windows.h>
#include <inspectable.h>

#include <cstdint>

namespace tellwick::winrt {

using Token = int64_t;     // EventRegistrationToken
using TimeSpan = int64_t;  // 100-nanosecond units

// A slot this component never calls, and an event's add/remove pair; used by
// every declarations header of the backend.
#define TW_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name(void*) = 0
// An event takes two slots, add first. The token that add writes is what remove needs later, so it
// has to be kept. The handler is typed only as IUnknown, so the pointer must already be the
// delegate interface of that event. The last line has no semicolon because the use supplies it.
#define TW_EVENT(name)                                                     \
  virtual HRESULT STDMETHODCALLTYPE add_##name(IUnknown*, Token*) = 0; \
  virtual HRESULT STDMETHODCALLTYPE remove_##name(Token) = 0

struct IClosable : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct ILanguage : IInspectable {
  // The caller owns the returned string and frees it with WindowsDeleteString.
  virtual HRESULT STDMETHODCALLTYPE get_LanguageTag(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
  TW_SLOT(get_NativeName);
  TW_SLOT(get_Script);
};

struct IVectorViewOfLanguage : IInspectable {
  // Valid indexes run from 0 to get_Size minus 1; one past that fails with E_BOUNDS. The item
  // comes with a reference the caller releases.
  virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, ILanguage** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
};

// Statics interfaces are implemented by the class's activation factory, so they are asked of the
// factory and not of an instance.
struct ISpeechRecognizerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_SystemSpeechLanguage(ILanguage** language) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SupportedTopicLanguages(IVectorViewOfLanguage** languages) = 0;
  TW_SLOT(get_SupportedGrammarLanguages);
};

struct IUriRuntimeClassFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateUri(HSTRING uri, IInspectable** instance) = 0;
};

struct IMediaSourceStatics : IInspectable {
  TW_SLOT(CreateFromAdaptiveMediaSource);
  TW_SLOT(CreateFromMediaStreamSource);
  TW_SLOT(CreateFromMseStreamSource);
  TW_SLOT(CreateFromIMediaSource);
  TW_SLOT(CreateFromStorageFile);
  virtual HRESULT STDMETHODCALLTYPE CreateFromStream(void*, HSTRING, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFromStreamReference(void*, HSTRING, void**) = 0;
  // Seven uncalled creators come first, in slots 6 to 12, which puts this one in slot 13.
  virtual HRESULT STDMETHODCALLTYPE CreateFromUri(IInspectable* uri, IInspectable** source) = 0;
};

// The ten events fill slots 6 to 25, two each, and the three getters 26 to 28, so put_Position is
// slot 29 and get_PlaybackState slot 30.
struct IMediaPlaybackSession : IInspectable {
  TW_EVENT(PlaybackStateChanged);
  TW_EVENT(PlaybackRateChanged);
  TW_EVENT(SeekCompleted);
  TW_EVENT(BufferingStarted);
  TW_EVENT(BufferingEnded);
  TW_EVENT(BufferingProgressChanged);
  TW_EVENT(DownloadProgressChanged);
  TW_EVENT(NaturalDurationChanged);
  TW_EVENT(PositionChanged);
  TW_EVENT(NaturalVideoSizeChanged);
  TW_SLOT(get_MediaPlayer);
  TW_SLOT(get_NaturalDuration);
  TW_SLOT(get_Position);
  // In 100-nanosecond units: 1.5 seconds is 15,000,000.
  virtual HRESULT STDMETHODCALLTYPE put_Position(TimeSpan value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackState(int* value) = 0;
};

// Properties fill slots 6 to 24 and the ten events 25 to 44, so Play is slot 45 and Pause 46. A
// missing or extra line above them would silently redirect both.
struct IMediaPlayer : IInspectable {
  TW_SLOT(get_AutoPlay);
  // boolean is the one-byte type of the runtime, not the four-byte BOOL; setters keep it even
  // where they are not called.
  virtual HRESULT STDMETHODCALLTYPE put_AutoPlay(boolean) = 0;
  TW_SLOT(get_NaturalDuration);
  TW_SLOT(get_Position);
  virtual HRESULT STDMETHODCALLTYPE put_Position(TimeSpan value) = 0;
  TW_SLOT(get_BufferingProgress);
  TW_SLOT(get_CurrentState);
  TW_SLOT(get_CanSeek);
  TW_SLOT(get_CanPause);
  TW_SLOT(get_IsLoopingEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsLoopingEnabled(boolean value) = 0;
  TW_SLOT(get_IsProtected);
  TW_SLOT(get_IsMuted);
  virtual HRESULT STDMETHODCALLTYPE put_IsMuted(boolean) = 0;
  TW_SLOT(get_PlaybackRate);
  virtual HRESULT STDMETHODCALLTYPE put_PlaybackRate(double value) = 0;
  TW_SLOT(get_Volume);
  // The range is 0.0 for silence to 1.0 for full volume.
  virtual HRESULT STDMETHODCALLTYPE put_Volume(double value) = 0;
  TW_SLOT(get_PlaybackMediaMarkers);
  TW_EVENT(MediaOpened);
  TW_EVENT(MediaEnded);
  TW_EVENT(MediaFailed);
  TW_EVENT(CurrentStateChanged);
  TW_EVENT(PlaybackMediaMarkerReached);
  TW_EVENT(MediaPlayerRateChanged);
  TW_EVENT(VolumeChanged);
  TW_EVENT(SeekCompleted);
  TW_EVENT(BufferingStarted);
  TW_EVENT(BufferingEnded);
  // Returns before sound is heard; a source that cannot be opened is reported through MediaFailed,
  // not through this result.
  virtual HRESULT STDMETHODCALLTYPE Play() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  TW_SLOT(SetUriSource);
};

// A separate interface of the same player object with its own vtable starting again at slot 6, so
// it is reached by QueryInterface, not by a cast from IMediaPlayer.
struct IMediaPlayer3 : IInspectable {
  TW_EVENT(IsMutedChanged);
  TW_EVENT(SourceChanged);
  TW_SLOT(get_AudioBalance);
  virtual HRESULT STDMETHODCALLTYPE put_AudioBalance(double) = 0;
  TW_SLOT(get_RealTimePlayback);
  virtual HRESULT STDMETHODCALLTYPE put_RealTimePlayback(boolean) = 0;
  TW_SLOT(get_StereoscopicVideoRenderMode);
  virtual HRESULT STDMETHODCALLTYPE put_StereoscopicVideoRenderMode(int) = 0;
  TW_SLOT(get_BreakManager);
  TW_SLOT(get_CommandManager);
  TW_SLOT(get_AudioDevice);
  TW_SLOT(put_AudioDevice);
  TW_SLOT(get_TimelineController);
  TW_SLOT(put_TimelineController);
  TW_SLOT(get_TimelineControllerPositionOffset);
  virtual HRESULT STDMETHODCALLTYPE put_TimelineControllerPositionOffset(TimeSpan) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PlaybackSession(IMediaPlaybackSession** value) = 0;
};

struct IMediaPlayerSource2 : IInspectable {
  TW_SLOT(get_Source);
  // The runtime expects an IMediaPlaybackSource, so the object from CreateFromUri has to be
  // queried for it first.
  virtual HRESULT STDMETHODCALLTYPE put_Source(IInspectable* value) = 0;
};

struct IAsyncInfo : IInspectable {
  TW_SLOT(get_Id);
  // 0 started, 1 completed, 2 canceled, 3 error: the same numbers a completion handler receives as
  // its status.
  virtual HRESULT STDMETHODCALLTYPE get_Status(int* status) = 0;
  // Two results in one call: the return value says whether the query worked, and code says why the
  // operation failed. asyncOutcome falls back to E_FAIL when the query itself fails.
  virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct IAsyncAction : IInspectable {
  // May be set once per action. If the action has already finished, the handler still runs,
  // possibly before this call returns.
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  TW_SLOT(get_Completed);
  virtual HRESULT STDMETHODCALLTYPE GetResults() = 0;
};

// IAsyncOperation<T> for an interface type T: the result is an interface
// pointer, whatever T is.
struct IAsyncOperationOfInterface : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  TW_SLOT(get_Completed);
  // Meant to be called after completion. The pointer type holds only for interface results; for an
  // enum T the same slot writes the enum's value.
  virtual HRESULT STDMETHODCALLTYPE GetResults(IInspectable** results) = 0;
};

// IVectorView<T> for an interface type T.
struct IVectorViewOfInterface : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, IInspectable** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) = 0;
};

struct IMediaCaptureInitializationSettings : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_AudioDeviceId(HSTRING) = 0;
  TW_SLOT(get_AudioDeviceId);
  virtual HRESULT STDMETHODCALLTYPE put_VideoDeviceId(HSTRING) = 0;
  TW_SLOT(get_VideoDeviceId);
  // Slot 10, after two setter and getter pairs for the device ids.
  virtual HRESULT STDMETHODCALLTYPE put_StreamingCaptureMode(int mode) = 0;
};

// Implemented by the same settings object but with its own vtable, hence a second QueryInterface.
struct IMediaCaptureInitializationSettings2 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_MediaCategory(int category) = 0;
};

struct IMediaCapture : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE InitializeAsync(IAsyncAction** operation) = 0;
  // The overload with settings has its own name and slot 7, right after InitializeAsync.
  virtual HRESULT STDMETHODCALLTYPE InitializeWithSettingsAsync(IMediaCaptureInitializationSettings* settings,
                                                                IAsyncAction** operation) = 0;
};

}  // namespace tellwick::winrt
