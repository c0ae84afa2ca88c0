// One named player: wraps a platform media player and reports its state
// changes and the end of its file to the worker window.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace tellwick {

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
 public:
  explicit AudioPlayer(platform::Platform& platform) : platform_(platform) {}
  ~AudioPlayer() { Dispose(); }

  bool InitializeAudioPlayer(HWND window, const std::wstring& name);
  void CloseAudioPlayer();
  int SetMediaFile(const wchar_t* path);
  void Play(int loop);
  void Pause();
  void Stop();
  void SetSpeed(double rate);
  double GetSpeed() const { return speed_; }
  void SetVolume(double volume);
  double GetVolume() const { return volume_; }
  // Closes a media player still held and drops the session and the name;
  // safe to call more than once.
  void Dispose();

 private:
  bool playing();
  void fail(const wchar_t* operation, const platform::Status& status);
  void releaseEvents();
  void report(int value);
  std::wstring nameCopy();
  std::shared_ptr<platform::PlaybackSession> sessionCopy();
  void setSession(std::shared_ptr<platform::PlaybackSession> session);

  platform::Platform& platform_;
  HWND window_ = nullptr;
  std::shared_ptr<platform::MediaPlayer> player_;
  // The name and the session are read by the media event threads.
  std::mutex eventLock_;
  std::wstring name_;
  std::shared_ptr<platform::PlaybackSession> session_;
  platform::EventToken stateToken_ = 0;
  platform::EventToken endedToken_ = 0;
  double speed_ = 1.0;
  double volume_ = 1.0;
};

}  // namespace tellwick
