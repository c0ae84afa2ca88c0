// The recorder: the default capture device through an audio graph into an
// MP3 file, with the input level posted every fifth processed quantum.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace tellwick {

class AudioRecord : public std::enable_shared_from_this<AudioRecord> {
 public:
  explicit AudioRecord(platform::Platform& platform) : platform_(platform) {}
  ~AudioRecord() { Dispose(); }

  bool InitializeAudioRecord(HWND window, const wchar_t* path);
  void CloseAudioRecord();
  int Start();
  int Stop();
  void Dispose();

  // How long the worker waits for one platform completion.
  static constexpr DWORD kCompletionLimitMs = 5000;

 private:
  bool CreateAudioGraph();
  bool SetInputDevice();
  bool SetStorageFile(const wchar_t* path);
  bool SetFileOuputDevice(const wchar_t* path);
  int FinaliseOutput();
  void OnQuantumProcessed();
  void fail(const wchar_t* where, const platform::Status& st);

  platform::Platform& platform_;
  HWND window_ = nullptr;
  std::shared_ptr<platform::AudioGraph> graph_;
  std::shared_ptr<platform::DeviceInputNode> inputNode_;
  std::shared_ptr<platform::FileOutputNode> fileOutputNode_;
  std::shared_ptr<platform::StorageFile> storageFile_;
  // Read by the graph's processing thread.
  std::mutex frameLock_;
  std::shared_ptr<platform::FrameOutputNode> frameOutputNode_;
  int quantumCounter_ = 0;
  bool disposed_ = false;
};

}  // namespace tellwick
