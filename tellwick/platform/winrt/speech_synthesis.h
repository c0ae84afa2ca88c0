#pragma once
#include <inspectable.h>

#include "platform/platform.h"

namespace tellwick::winrt {
platform::Status createSpeechSynthesizer(std::shared_ptr<platform::SpeechSynthesizer>* out);
platform::Status allVoices(std::vector<platform::VoiceRef>* out);
platform::Status defaultVoice(platform::VoiceRef* out);
platform::Status createPlaybackItem(const std::shared_ptr<platform::SynthesisStream>& stream,
                                    const std::wstring& contentType, std::shared_ptr<platform::PlaybackItem>* out);
// The runtime item behind a playback item made here, for a player's Source.
IInspectable* playbackItemObject(const std::shared_ptr<platform::PlaybackItem>& item);
}  // namespace tellwick::winrt
