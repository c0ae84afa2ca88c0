/*
 * Declares the calls that obtain an audio graph and a storage file; each takes a completion
 * callback and returns a Status.
 */
#pragma once
#include "platform/platform.h"

namespace tellwick::winrt {
platform::Status createAudioGraphAsync(const platform::GraphSettings& settings,
                                       platform::Created<platform::AudioGraph> completed);
platform::Status storageFileFromPathAsync(const std::wstring& path, platform::Created<platform::StorageFile> completed);
}  // namespace tellwick::winrt
