// Windows.Media.Audio.AudioGraph as the recorder uses it.
#include "platform/winrt/audio_graph.h"

#include "platform/winrt/runtime.h"

namespace tellwick::winrt {

platform::Status createAudioGraphAsync(const platform::GraphSettings&, platform::Created<platform::AudioGraph>) {
  return statusOf(E_NOTIMPL);
}

platform::Status storageFileFromPathAsync(const std::wstring&, platform::Created<platform::StorageFile>) {
  return statusOf(E_NOTIMPL);
}

}  // namespace tellwick::winrt
