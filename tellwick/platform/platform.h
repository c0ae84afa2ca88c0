// The one seam between the component and the Windows Runtime. Feature code
// sees only these small interfaces; two backends implement them: the real
// runtime (shipped) and a scripted simulator (tests only). Every call answers
// a Status; none throws. Events arrive on the backend's own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/speech_recognition.h"
#include "platform/audio_graph.h"
#include "platform/speech.h"

namespace tellwick::platform {

struct Status {
  int32_t hr = 0;
  // True for a failure of the COM kind (the runtime's generic COM exception),
  // false for the runtime's other exceptions.
  bool com = false;
  std::wstring message;
  bool ok() const { return hr >= 0; }
};

inline Status success() { return {}; }

using EventToken = int64_t;
using Handler = std::function<void()>;

// Playback states, passed through as the runtime numbers them.
enum PlaybackState : int { kPlaybackNone = 0, kOpening = 1, kBuffering = 2, kPlaying = 3, kPaused = 4 };

class Language {
 public:
  virtual ~Language() = default;
  virtual Status languageTag(std::wstring* out) = 0;
  virtual Status displayName(std::wstring* out) = 0;
};
using LanguageRef = std::shared_ptr<Language>;

class PlaybackSession {
 public:
  virtual ~PlaybackSession() = default;
  virtual Status playbackState(int* out) = 0;
  virtual Status addPlaybackStateChanged(Handler handler, EventToken* token) = 0;
  virtual Status removePlaybackStateChanged(EventToken token) = 0;
};

class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  virtual Status addMediaEnded(Handler handler, EventToken* token) = 0;
  virtual Status removeMediaEnded(EventToken token) = 0;
  virtual Status playbackSession(std::shared_ptr<PlaybackSession>* out) = 0;
  // Uri from the text, a media source from the Uri, made the player's Source.
  virtual Status setSourceFromUri(const std::wstring& uri) = 0;
  virtual Status play() = 0;
  virtual Status pause() = 0;
  virtual Status setPosition(int64_t ticks100ns) = 0;
  virtual Status setVolume(double volume) = 0;
  virtual Status setPlaybackRate(double rate) = 0;
  virtual Status setLoopingEnabled(bool on) = 0;
  // The item becomes the player's Source.
  virtual Status setSourceItem(const std::shared_ptr<PlaybackItem>& item) = 0;
  virtual Status close() = 0;
};

class WifiAdapter;  // platform/wifi.h
using WifiAdapterList = std::vector<std::shared_ptr<WifiAdapter>>;

class Platform {
 public:
  virtual ~Platform() = default;
  // The calling thread joins the multithreaded apartment, and leaves it.
  virtual Status enterApartment() = 0;
  virtual void leaveApartment() = 0;
  virtual bool processElevated() = 0;
  // The speech recogniser's supported topic languages; elements may be null.
  virtual Status supportedTopicLanguages(std::vector<LanguageRef>* out) = 0;
  virtual Status systemSpeechLanguage(LanguageRef* out) = 0;
  virtual Status createMediaPlayer(std::shared_ptr<MediaPlayer>* out) = 0;
  // Media capture settings for audio (capture mode 1) in the speech category
  // (4), a media capture, and its initialisation with them. The answer is
  // whether that could be started; `completed` runs later on a platform
  // thread with the initialisation's outcome. Neither object is kept.
  virtual Status initializeAudioCapture(std::function<void(Status)> completed) = 0;
  // Every Wi-Fi adapter of the machine (platform/wifi.h); `completed` runs
  // later on a platform thread.
  virtual Status findAllWifiAdapters(std::function<void(Status, WifiAdapterList)> completed) = 0;
  // A speech recogniser for the language (speech_recognition.h).
  virtual Status createSpeechRecognizer(const LanguageRef& language, std::shared_ptr<SpeechRecognizer>* out) = 0;

  // Text to speech (speech.h).
  virtual Status createSpeechSynthesizer(std::shared_ptr<SpeechSynthesizer>* out) = 0;
  virtual Status allVoices(std::vector<VoiceRef>* out) = 0;
  virtual Status defaultVoice(VoiceRef* out) = 0;  // null when there is none
  // A media source from the stream and its content type, and an item over it.
  virtual Status createPlaybackItem(const std::shared_ptr<SynthesisStream>& stream, const std::wstring& contentType,
                                    std::shared_ptr<PlaybackItem>* out) = 0;

  // Recording (audio_graph.h).
  virtual Status createAudioGraphAsync(const GraphSettings& settings, Created<AudioGraph> completed) = 0;
  virtual Status storageFileFromPathAsync(const std::wstring& path, Created<StorageFile> completed) = 0;
};

// Made by whichever backend is linked into the library.
std::unique_ptr<Platform> createPlatform();

}  // namespace tellwick::platform
