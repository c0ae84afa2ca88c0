// The platform's speech synthesis and what plays its output: the
// synthesizer, installed voices, the synthesized stream, a playback item
// over it with its timed metadata tracks, and the word cues on them.
// Completions and events run on the backend's own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tellwick::platform {

struct Status;
using EventToken = int64_t;

class Voice {
 public:
  virtual ~Voice() = default;
  virtual Status id(std::wstring* out) = 0;
  virtual Status displayName(std::wstring* out) = 0;
  virtual Status language(std::wstring* out) = 0;
};
// One installed voice is one object: the same voice compares equal as a
// pointer wherever it was read.
using VoiceRef = std::shared_ptr<Voice>;

// The bytes of one completed read.
class ReadBuffer {
 public:
  virtual ~ReadBuffer() = default;
  virtual Status length(uint32_t* out) = 0;
  // Copies `count` bytes through a data reader over the buffer.
  virtual Status readBytes(uint8_t* out, uint32_t count) = 0;
};

class SynthesisStream {
 public:
  virtual ~SynthesisStream() = default;
  virtual Status contentType(std::wstring* out) = 0;
  virtual Status position(uint64_t* out) = 0;
  virtual Status size(uint64_t* out) = 0;
  // A read of at most `capacity` bytes into a new buffer of that capacity;
  // `completed` runs with its outcome (possibly before this returns).
  virtual Status readAsync(uint32_t capacity,
                           std::function<void(Status, std::shared_ptr<ReadBuffer>)> completed) = 0;
};

class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  virtual Status setIncludeWordBoundaryMetadata(bool on) = 0;
  virtual Status setAudioPitch(double pitch) = 0;
  virtual Status setAudioVolume(double volume) = 0;
  virtual Status setSpeakingRate(double rate) = 0;
  virtual Status setVoice(const VoiceRef& voice) = 0;
  // Plain text in; `completed` gets the stream, or the synthesis' failure.
  virtual Status synthesizeTextToStreamAsync(
      const std::wstring& text, std::function<void(Status, std::shared_ptr<SynthesisStream>)> completed) = 0;
  virtual Status close() = 0;
};

// Timed metadata kinds and presentation modes, as the runtime numbers them.
enum : int { kMetadataSpeech = 7, kApplicationPresented = 2 };
// Changes of a playback item's track list.
enum : int { kTracksReset = 0, kTrackInserted = 1 };

class SpeechCue {
 public:
  virtual ~SpeechCue() = default;
  virtual Status text(std::wstring* out) = 0;
  // Positions in UTF-16 units of the text given to the synthesizer.
  virtual Status startPositionInInput(int32_t* out) = 0;
  virtual Status endPositionInInput(int32_t* out) = 0;
};

// The event's cue as a speech cue, or null when it is none.
using CueHandler = std::function<void(std::shared_ptr<SpeechCue>)>;

class MetadataTrack {
 public:
  virtual ~MetadataTrack() = default;
  virtual Status id(std::wstring* out) = 0;
  virtual Status kind(int* out) = 0;
  virtual Status addCueEntered(CueHandler handler, EventToken* token) = 0;
  virtual Status addCueExited(CueHandler handler, EventToken* token) = 0;
};

class PlaybackItem {
 public:
  virtual ~PlaybackItem() = default;
  virtual Status trackCount(uint32_t* out) = 0;
  virtual Status trackAt(uint32_t index, std::shared_ptr<MetadataTrack>* out) = 0;
  virtual Status setPresentationMode(uint32_t index, int mode) = 0;
  // `handler` gets the change kind and its index.
  virtual Status addTracksChanged(std::function<void(int change, uint32_t index)> handler, EventToken* token) = 0;
};

}  // namespace tellwick::platform
