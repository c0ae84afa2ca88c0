// Speech output: a queue of entries joined into utterances, each synthesized
// and either played (with word events from its metadata) or handed to the
// host as audio blocks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "utterance.h"

namespace tellwick {

class TextToSpeech : public std::enable_shared_from_this<TextToSpeech> {
 public:
  explicit TextToSpeech(platform::Platform& platform) : platform_(platform) {}
  ~TextToSpeech() { Dispose(); }

  bool InitializeTextToSpeech(HWND window, int deliverAudio);
  void CloseTextToSpeech();
  void Speak();
  void SpeakAppend(const wchar_t* text, int value, int speakNow);
  void Mute();
  double SpeechRate() const { return rate_; }
  void SpeechRate(double rate) { rate_ = rate; }
  double SpeechVolume() const { return volume_; }
  void SpeechVolume(double volume) { volume_ = volume; }
  double SpeechPitch() const { return pitch_; }
  void SpeechPitch(double pitch) { pitch_ = pitch; }
  void DeliverAudio(int on) { deliverAudio_ = on; }
  // The installed voices, read anew and held.
  std::vector<platform::VoiceRef> VoiceList();
  void SelectedVoice(platform::VoiceRef voice) { selectedVoice_ = std::move(voice); }
  // The system default voice's Id, read once per process; none when there
  // is no default voice or it cannot be read.
  std::optional<std::wstring> DefaultVoiceId();
  // Closes a player still held and frees everything; once.
  void Dispose();

 private:
  using Entry = SpeechEntry<platform::VoiceRef>;
  bool playing(platform::Status* st);
  void SpeakNextUtterance();
  void OutputSpeech(const std::wstring& text, const Entry& settings);
  void SpeechStreamReady(platform::Status st, std::shared_ptr<platform::SynthesisStream> stream);
  void PlaySpeechStream(const std::shared_ptr<platform::SynthesisStream>& stream);
  void DeliverSpeechStream(const std::shared_ptr<platform::SynthesisStream>& stream);
  void RegisterMetadataTracks(const std::shared_ptr<platform::PlaybackItem>& item);
  void RegisterMetadataTrack(const std::shared_ptr<platform::PlaybackItem>& item, uint32_t index);
  void CueChanged(const std::weak_ptr<platform::MetadataTrack>& track, const std::shared_ptr<platform::SpeechCue>& cue,
                  bool exited);
  void MediaEnded();
  void PlaybackStateChanged();
  void sendState(int speaking);
  void fail(const wchar_t* where, const platform::Status& st, bool comOnly);
  void failWith(const wchar_t* where, const wchar_t* kind, const platform::Status& st);

  platform::Platform& platform_;
  HWND window_ = nullptr;
  int deliverAudio_ = 0;
  // One lock over the queue and the word map: the worker, the media-end
  // handler and the cue handlers use them from their own threads.
  std::mutex lock_;
  std::deque<Entry> queue_;
  WordMap wordMap_;
  std::shared_ptr<platform::SpeechSynthesizer> synthesizer_;
  std::shared_ptr<platform::MediaPlayer> player_;
  std::shared_ptr<platform::PlaybackSession> session_;
  std::vector<platform::VoiceRef> voiceList_;
  double rate_ = 1.0;
  double volume_ = static_cast<double>(0.8f);
  double pitch_ = 1.0;
  platform::VoiceRef selectedVoice_;
  bool disposed_ = false;
};

}  // namespace tellwick
