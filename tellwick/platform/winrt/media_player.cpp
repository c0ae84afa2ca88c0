// Windows.Media.Playback.MediaPlayer and its playback session.
#include "platform/winrt/media_player.h"

#include "platform/winrt/declarations.h"
#include "platform/winrt/delegate.h"
#include "platform/winrt/speech_synthesis.h"

namespace tellwick::winrt {
namespace {

using platform::Status;

// Owns one playback session. Calls go straight to the interface and come back as Status, and the
// reference is released with the object.
class Session final : public platform::PlaybackSession {
 public:
  explicit Session(Ref<IMediaPlaybackSession> session) : session_(std::move(session)) {}
  Status playbackState(int* out) override { return statusOf(session_->get_PlaybackState(out)); }
  Status addPlaybackStateChanged(platform::Handler handler, platform::EventToken* token) override {
    // The id names the handler type for this sender and argument pair, the interface the event
    // source expects. Ref takes over the new object without an AddRef and releases it on return,
    // so a live subscription rests on the source's own reference.
    Ref<Delegate> delegate(new Delegate(winrt_ids::TypedEventHandler_MediaPlaybackSession_Object.id, std::move(handler)));
    return statusOf(session_->add_PlaybackStateChanged(delegate.get(), token));
  }
  Status removePlaybackStateChanged(platform::EventToken token) override {
    return statusOf(session_->remove_PlaybackStateChanged(token));
  }

 private:
  Ref<IMediaPlaybackSession> session_;
};

// Holds the player as IMediaPlayer and asks for its other interfaces when a call needs them, so no
// further references are kept between calls.
class Player final : public platform::MediaPlayer {
 public:
  explicit Player(Ref<IMediaPlayer> player) : player_(std::move(player)) {}

  Status addMediaEnded(platform::Handler handler, platform::EventToken* token) override {
    Ref<Delegate> delegate(new Delegate(winrt_ids::TypedEventHandler_MediaPlayer_Object.id, std::move(handler)));
    return statusOf(player_->add_MediaEnded(delegate.get(), token));
  }
  Status removeMediaEnded(platform::EventToken token) override {
    return statusOf(player_->remove_MediaEnded(token));
  }
  // The session is exposed on IMediaPlayer3, not on the interface held here. Success with a null
  // session becomes E_POINTER, so a Session is not built around null. *out is written on success
  // alone.
  Status playbackSession(std::shared_ptr<platform::PlaybackSession>* out) override {
    Ref<IMediaPlayer3> third;
    HRESULT hr = player_.as(winrt_ids::IMediaPlayer3, &third);
    Ref<IMediaPlaybackSession> session;
    if (SUCCEEDED(hr)) hr = third->get_PlaybackSession(session.put());
    if (SUCCEEDED(hr) && !session) hr = E_POINTER;
    if (SUCCEEDED(hr)) *out = std::make_shared<Session>(session);
    return statusOf(hr);
  }
  // Converts in steps: text to runtime string, string to Uri, Uri to MediaSource, then to the
  // IMediaPlaybackSource that put_Source takes. The first failure skips the rest and is the one
  // returned, and a failure before put_Source leaves the player's source untouched.
  Status setSourceFromUri(const std::wstring& text) override {
    Ref<IUriRuntimeClassFactory> uris;
    HRESULT hr = activationFactory(L"Windows.Foundation.Uri", winrt_ids::IUriRuntimeClassFactory,
                                   reinterpret_cast<void**>(uris.put()));
    HString value(text);
    Ref<IInspectable> uri;
    // Read only after the factory succeeded, so a string failure cannot replace the factory's
    // error.
    if (SUCCEEDED(hr)) hr = value.created();
    if (SUCCEEDED(hr)) hr = uris->CreateUri(value.get(), uri.put());
    Ref<IMediaSourceStatics> sources;
    if (SUCCEEDED(hr))
      hr = activationFactory(L"Windows.Media.Core.MediaSource", winrt_ids::IMediaSourceStatics,
                             reinterpret_cast<void**>(sources.put()));
    Ref<IInspectable> source;
    if (SUCCEEDED(hr)) hr = sources->CreateFromUri(uri.get(), source.put());
    Ref<IInspectable> playable;
    if (SUCCEEDED(hr)) hr = source.as(winrt_ids::IMediaPlaybackSource, &playable);
    Ref<IMediaPlayerSource2> target;
    if (SUCCEEDED(hr)) hr = player_.as(winrt_ids::IMediaPlayerSource2, &target);
    if (SUCCEEDED(hr)) hr = target->put_Source(playable.get());
    return statusOf(hr);
  }
  Status setSourceItem(const std::shared_ptr<platform::PlaybackItem>& item) override {
    IInspectable* object = playbackItemObject(item);
    Ref<IInspectable> playable;
    // A null object gives E_POINTER instead of a call through null. The queried interface is
    // released at the end; object itself is not.
    HRESULT hr = object ? object->QueryInterface(guid(winrt_ids::IMediaPlaybackSource),
                                                 reinterpret_cast<void**>(playable.put()))
                        : E_POINTER;
    Ref<IMediaPlayerSource2> target;
    if (SUCCEEDED(hr)) hr = player_.as(winrt_ids::IMediaPlayerSource2, &target);
    if (SUCCEEDED(hr)) hr = target->put_Source(playable.get());
    return statusOf(hr);
  }
  Status play() override { return statusOf(player_->Play()); }
  Status pause() override { return statusOf(player_->Pause()); }
  Status setPosition(int64_t ticks) override { return statusOf(player_->put_Position(ticks)); }
  Status setVolume(double volume) override { return statusOf(player_->put_Volume(volume)); }
  Status setPlaybackRate(double rate) override { return statusOf(player_->put_PlaybackRate(rate)); }
  Status setLoopingEnabled(bool on) override { return statusOf(player_->put_IsLoopingEnabled(on ? 1 : 0)); }
  // Disposal goes through IClosable. The reference in player_ stays held afterwards, until this
  // object is destroyed.
  Status close() override {
    Ref<IClosable> closable;
    HRESULT hr = player_.as(winrt_ids::IClosable, &closable);
    if (SUCCEEDED(hr)) hr = closable->Close();
    return statusOf(hr);
  }

 private:
  Ref<IMediaPlayer> player_;
};

}  // namespace

// Activates the class by name, then asks the instance for IMediaPlayer. On failure *out keeps its
// old value, so callers must go by the Status.
platform::Status createMediaPlayer(std::shared_ptr<platform::MediaPlayer>* out) {
  Ref<IInspectable> instance;
  HRESULT hr = activateInstance(L"Windows.Media.Playback.MediaPlayer", &instance);
  Ref<IMediaPlayer> player;
  if (SUCCEEDED(hr)) hr = instance.as(winrt_ids::IMediaPlayer, &player);
  if (SUCCEEDED(hr)) *out = std::make_shared<Player>(player);
  return statusOf(hr);
}

}  // namespace tellwick::winrt
