/*
 * Plays one media file at a time through a platform media player and reports playback states and
 * the end of the file to a host window. InitializeAudioPlayer has to succeed before the playback
 * calls have any effect; they quietly return when there is no player or session. Media events
 * arrive on other threads, so their handlers hold only a weak reference, and the name and session
 * they read are guarded by eventLock_. Speed and volume are remembered here and applied by Play.
 */
#include "audio_player.h"

#include "logging.h"
#include "tellwick.h"
#include "tellwick_messages.h"
#include "text_rules.h"

namespace tellwick {

void AudioPlayer::fail(const wchar_t* operation, const platform::Status& status) {
  logFailure(window_, TellwickAudioPlayer, std::wstring(L"AudioPlayer::") + operation, status, false);
}

// Returns a copy so that the lock is released before the caller sends a message or calls the
// platform; sessionCopy does the same with a shared reference.
std::wstring AudioPlayer::nameCopy() {
  std::lock_guard<std::mutex> hold(eventLock_);
  return name_;
}

std::shared_ptr<platform::PlaybackSession> AudioPlayer::sessionCopy() {
  std::lock_guard<std::mutex> hold(eventLock_);
  return session_;
}

void AudioPlayer::setSession(std::shared_ptr<platform::PlaybackSession> session) {
  std::lock_guard<std::mutex> hold(eventLock_);
  session_ = std::move(session);
}

// `value` is 0 for the end of the media and the playback state number for a state change.
// SendMessageW blocks the event thread until the host has handled it, so no lock is held across
// the call.
void AudioPlayer::report(int value) {
  // Sent, not posted: the name stays valid while the host's callback runs.
  std::wstring name = nameCopy();
  HWND window = window_;
  if (window) SendMessageW(window, tellwick_msg::TWE_PLAYER_EVENT, reinterpret_cast<WPARAM>(name.c_str()), value);
}

// May be called again on a live player. The new media player is created before the old one is
// given up, so if creation fails the old one and its event handlers stay, though the name and
// window have already changed.
bool AudioPlayer::InitializeAudioPlayer(HWND window, const std::wstring& name) {
  {
    std::lock_guard<std::mutex> hold(eventLock_);
    name_ = name;
  }
  // The entry line goes to the window this player held before, so a
  // player's first initialisation writes no line.
  HWND before = window_;
  window_ = window;
  logText(before, TellwickAudioPlayer, TellwickInformation, L"AudioPlayer::InitializeAudioPlayer");

  std::shared_ptr<platform::MediaPlayer> created;
  platform::Status st = platform_.createMediaPlayer(&created);
  if (!st.ok() || !created) {
    if (!st.ok()) fail(L"InitializeAudioPlayer", st);
    return false;
  }
  // Must come before player_ and the session are replaced: the tokens belong to the old objects
  // and can only be removed there.
  releaseEvents();
  player_ = created;
  // If a step below fails before the new session is stored, the player is left without one, and
  // Play and the other controls then do nothing.
  setSession(nullptr);

  // A strong reference in the handlers would form a cycle, as this object owns the player that
  // holds them. weak_from_this works only if the AudioPlayer is itself owned by a shared_ptr.
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  st = player_->addMediaEnded(
      [weak] {
        if (auto self = weak.lock()) self->report(0);
      },
      &endedToken_);
  if (!st.ok()) return fail(L"InitializeAudioPlayer", st), false;
  std::shared_ptr<platform::PlaybackSession> session;
  st = player_->playbackSession(&session);
  if (!st.ok() || !session) {
    if (!st.ok()) fail(L"InitializeAudioPlayer", st);
    return false;
  }
  // Stored before subscribing, because the handler fetches the session through sessionCopy and an
  // early event would otherwise find none.
  setSession(session);
  st = session->addPlaybackStateChanged(
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        auto session = self->sessionCopy();
        int state = 0;
        if (session && session->playbackState(&state).ok()) self->report(state);
      },
      &stateToken_);
  if (!st.ok()) return fail(L"InitializeAudioPlayer", st), false;
  return true;
}

// Token 0 means "not subscribed", so repeated calls are harmless.
void AudioPlayer::releaseEvents() {
  if (player_ && endedToken_) player_->removeMediaEnded(endedToken_);
  if (session_ && stateToken_) session_->removePlaybackStateChanged(stateToken_);
  endedToken_ = stateToken_ = 0;
}

int AudioPlayer::SetMediaFile(const wchar_t* path) {
  if (!path || !player_) return 0;
  platform::Status st = player_->setSourceFromUri(fileUri(path));
  if (!st.ok()) fail(L"SetMediaFile", st);
  return 0;
}

// A state that can't be read counts as not playing and writes no failure line.
bool AudioPlayer::playing() {
  if (!player_ || !session_) return false;
  int state = 0;
  platform::Status st = session_->playbackState(&state);
  if (!st.ok()) return false;
  return state == platform::kPlaying;
}

// Does nothing when already playing, so a changed `loop` takes effect only on a start from another
// state. The saved volume and speed are applied before play(): after SetVolume(0.5) on a paused
// player, it is this call that passes 0.5 on. The first failing step skips the rest and is the one
// logged.
void AudioPlayer::Play(int loop) {
  if (!player_ || !session_) return;
  int state = 0;
  platform::Status st = session_->playbackState(&state);
  if (st.ok() && state == platform::kPlaying) return;
  if (st.ok()) st = player_->setVolume(volume_);
  if (st.ok()) st = player_->setPlaybackRate(speed_);
  if (st.ok()) st = player_->setLoopingEnabled(loop != 0);
  if (st.ok()) st = player_->play();
  if (!st.ok()) fail(L"Play", st);
}

void AudioPlayer::Pause() {
  if (!playing()) return;
  platform::Status st = player_->pause();
  if (!st.ok()) fail(L"Pause", st);
}

// The media player is paused and then moved back to the start, so the next Play begins from 0.
void AudioPlayer::Stop() {
  if (!playing()) return;
  platform::Status st = player_->pause();
  if (st.ok()) st = player_->setPosition(0);
  if (!st.ok()) fail(L"Stop", st);
}

// The rate is stored first, whatever the state; only a playing media player is changed at once.
// SetVolume follows the same pattern.
void AudioPlayer::SetSpeed(double rate) {
  speed_ = rate;
  if (!playing()) return;
  platform::Status st = player_->setPlaybackRate(rate);
  if (!st.ok()) fail(L"SetSpeed", st);
}

void AudioPlayer::SetVolume(double volume) {
  volume_ = volume;
  if (!playing()) return;
  platform::Status st = player_->setVolume(volume);
  if (!st.ok()) fail(L"SetVolume", st);
}

// The name is cleared first, so an event still under way reports an empty one. Handlers are
// removed before the media player is closed, and the reference is dropped even when close() fails.
void AudioPlayer::CloseAudioPlayer() {
  {
    std::lock_guard<std::mutex> hold(eventLock_);
    name_.clear();
  }
  if (!player_) return;
  releaseEvents();
  platform::Status st = player_->close();
  player_.reset();
  if (!st.ok()) fail(L"CloseAudioPlayer", st);
}

// Also run by the destructor. By then the handlers' weak references can no longer be locked, so
// late events end without touching this object. A failing close() is not logged here.
void AudioPlayer::Dispose() {
  if (player_) {
    releaseEvents();
    player_->close();
    player_.reset();
  }
  std::lock_guard<std::mutex> hold(eventLock_);
  session_.reset();
  name_.clear();
}

}  // namespace tellwick
