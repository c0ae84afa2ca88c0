// The simulator's text to speech and recorder, made by the simulated
// platform (sim_speech.cpp, sim_recorder.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tellwick::sim {

struct World;

// What a simulated media player plays from a playback item: its length and
// its timed events, started at a position and rate. `current` says whether
// the play that scheduled them is still going.
class Playable {
 public:
  virtual ~Playable() = default;
  virtual std::string traceName() = 0;
  virtual double durationMs() = 0;
  virtual void playFrom(double positionMs, double rate, std::function<bool()> current) = 0;
};

platform::Status createSpeechSynthesizer(World& world, std::shared_ptr<platform::SpeechSynthesizer>* out);
platform::Status allVoices(World& world, std::vector<platform::VoiceRef>* out);
platform::Status defaultVoice(World& world, platform::VoiceRef* out);
platform::Status createPlaybackItem(World& world, const std::shared_ptr<platform::SynthesisStream>& stream,
                                    const std::wstring& contentType, std::shared_ptr<platform::PlaybackItem>* out);

platform::Status createAudioGraphAsync(World& world, const platform::GraphSettings& settings,
                                       platform::Created<platform::AudioGraph> completed);
platform::Status storageFileFromPathAsync(World& world, const std::wstring& path,
                                          platform::Created<platform::StorageFile> completed);
// The files the scenario says exist at the start.
void makeScenarioFiles(World& world);

}  // namespace tellwick::sim
