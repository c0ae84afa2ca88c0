// The simulated speech synthesizer: installed voices from the scenario, a
// synthesized "stream" of a scripted size per text, and a playback item
// whose word track cues every word of the text while a player plays it.
#include <algorithm>
#include <cwctype>

#include "sim_features.h"
#include "sim_world.h"

namespace tellwick::sim {
namespace {

std::string quote(const std::wstring& text) { return "\"" + narrow(text) + "\""; }

class SimVoice final : public platform::Voice {
 public:
  SimVoice(World& world, ScriptedVoice entry) : world_(world), entry_(std::move(entry)) {}
  Status id(std::wstring* out) override { return get("Id", entry_.id, out); }
  Status displayName(std::wstring* out) override { return get("DisplayName", entry_.name, out); }
  Status language(std::wstring* out) override { return get("Language", entry_.language, out); }
  // Reads the id straight from the entry, so naming a voice in a trace line doesn't itself cause
  // an Id call.
  std::string traceName() const { return "Voice[" + narrow(entry_.id) + "]"; }

 private:
  // Shared by the three getters, which differ in the name of the call and the value. *out is
  // written only when the call succeeds.
  Status get(const std::string& what, const std::wstring& value, std::wstring* out) {
    Status st = world_.call("VoiceInformation." + what, traceName(), "");
    if (st.ok()) *out = value;
    return st;
  }
  World& world_;
  ScriptedVoice entry_;
};

void makeVoices(World& world) {
  // Runs once per World, even with several threads asking, so repeated listings hand out the same
  // voice objects. The order follows the scenario's list, and defaultVoice relies on equal indexes
  // in the two.
  std::call_once(world.voicesMade, [&] {
    for (const ScriptedVoice& entry : world.scenario.voices) world.voices.push_back(std::make_shared<SimVoice>(world, entry));
  });
}

// Holds a length and no data; the bytes are made up when they are read.
class SimBuffer final : public platform::ReadBuffer {
 public:
  SimBuffer(World& world, std::string name, uint32_t length) : world_(world), name_(std::move(name)), length_(length) {}
  Status length(uint32_t* out) override {
    Status st = world_.call("Buffer.Length", name_, "");
    if (st.ok()) *out = length_;
    return st;
  }
  Status readBytes(uint8_t* out, uint32_t count) override {
    Status st = world_.call("DataReader.ReadBytes", "DataReader(" + name_ + ")", std::to_string(count));
    // The fill stops at the buffer's own length. Asking for 100 bytes of a 60-byte buffer writes
    // 60, leaves the other 40 as they were and still returns ok.
    if (st.ok()) std::fill(out, out + std::min(count, length_), static_cast<uint8_t>(0x5A));
    return st;
  }

 private:
  World& world_;
  std::string name_;
  uint32_t length_;
};

// Positions are wchar_t indexes into the whole text, with end inclusive. In "Hi you" the words are
// 0-1 and 3-5.
struct Word {
  std::wstring text;
  int32_t start, end;  // end: the last unit's position
};

std::vector<Word> wordsOf(const std::wstring& text) {
  std::vector<Word> words;
  size_t i = 0;
  // The apostrophe counts as part of a word, so "don't" stays whole, while a hyphen splits
  // "well-known" in two.
  auto inWord = [](wchar_t c) { return std::iswalnum(c) || c == L'\''; };
  while (i < text.size()) {
    if (!inWord(text[i])) {
      ++i;
      continue;
    }
    // The character at i is already known to belong to a word, so the scan below moves at least
    // one step. That keeps words from being empty and i - 1 from falling below start.
    size_t start = i;
    while (i < text.size() && inWord(text[i])) ++i;
    words.push_back(Word{text.substr(start, i - start), static_cast<int32_t>(start), static_cast<int32_t>(i - 1)});
  }
  return words;
}

class SimStream final : public platform::SynthesisStream {
 public:
  SimStream(World& world, std::wstring text)
      : world_(world), name_(world.name("SpeechSynthesisStream")), text_(std::move(text)) {
    int bytes = world.scenario.speechBytes;
    // A scripted size of zero or more is used as it is, and a negative one means 32 bytes per
    // character, so "Hello" gives 160. The member text_ is measured because the parameter has been
    // moved from by now.
    size_ = bytes >= 0 ? static_cast<uint64_t>(bytes) : 32 * static_cast<uint64_t>(text_.size());
  }
  const std::string& name() const { return name_; }
  const std::wstring& text() const { return text_; }

  Status contentType(std::wstring* out) override {
    Status st = world_.call("SpeechSynthesisStream.ContentType", name_, "");
    if (st.ok()) *out = L"audio/wav";
    return st;
  }
  Status position(uint64_t* out) override {
    Status st = world_.call("SpeechSynthesisStream.Position", name_, "");
    // Needed because readAsync moves the position. The size is fixed in the constructor and is
    // read without the lock.
    std::lock_guard<std::mutex> hold(lock_);
    if (st.ok()) *out = position_;
    return st;
  }
  Status size(uint64_t* out) override {
    Status st = world_.call("SpeechSynthesisStream.Size", name_, "");
    if (st.ok()) *out = size_;
    return st;
  }
  // The read has completed by the time its completion is attached, so the
  // completion runs at once on the reading thread.
  Status readAsync(uint32_t capacity, std::function<void(Status, std::shared_ptr<platform::ReadBuffer>)> completed) override {
    Status st = world_.call("SpeechSynthesisStream.ReadAsync", name_,
                            "Buffer(capacity " + std::to_string(capacity) + "), " + std::to_string(capacity) +
                                ", InputStreamOptions.None");
    if (!st.ok()) return st;
    // A second call, so that the start and the completion can fail separately. A failed start is
    // returned with no callback; a failed completion reaches the callback with a null buffer,
    // while the method itself still returns ok.
    Status done = world_.call("SpeechSynthesisStream.ReadAsync.Completed", name_, "");
    uint32_t n = 0;
    if (done.ok()) {
      std::lock_guard<std::mutex> hold(lock_);
      // Takes what is left, at most the capacity: a 160-byte stream read 100 at a time gives 100,
      // 60 and then 0. The end thus shows as an ok read of length zero. The inner min keeps the
      // unsigned subtraction from wrapping.
      n = static_cast<uint32_t>(std::min<uint64_t>(capacity, size_ - std::min(size_, position_)));
      position_ += n;
    }
    // Called after the lock is released, so the completion may ask for the position or start the
    // next read. Such a read runs nested inside this one, on the same stack.
    completed(done, done.ok() ? std::make_shared<SimBuffer>(world_, world_.name("Buffer"), n) : nullptr);
    return st;
  }

 private:
  World& world_;
  std::string name_;
  std::wstring text_;
  std::mutex lock_;
  uint64_t size_ = 0, position_ = 0;
};

// The setters pass their value to the call and store nothing, so pitch, volume, rate and voice
// don't change the stream that is made. Its size depends on the text and the scenario alone.
class SimSynthesizer final : public platform::SpeechSynthesizer {
 public:
  explicit SimSynthesizer(World& world) : world_(world), name_(world.name("SpeechSynthesizer")) {}
  Status setIncludeWordBoundaryMetadata(bool on) override {
    return world_.call("SpeechSynthesizerOptions.put_IncludeWordBoundaryMetadata", name_ + ".Options",
                       on ? "true" : "false");
  }
  Status setAudioPitch(double pitch) override {
    return world_.call("SpeechSynthesizerOptions.put_AudioPitch", name_ + ".Options", number(pitch));
  }
  Status setAudioVolume(double volume) override {
    char text[40];
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 is shown as 0.3.
    std::snprintf(text, sizeof text, "%.15g", volume);
    return world_.call("SpeechSynthesizerOptions.put_AudioVolume", name_ + ".Options", text);
  }
  Status setSpeakingRate(double rate) override {
    return world_.call("SpeechSynthesizerOptions.put_SpeakingRate", name_ + ".Options", number(rate));
  }
  Status setVoice(const platform::VoiceRef& voice) override {
    // The cast gives null both for an empty reference and for a voice of another class, and both
    // are shown as "null".
    auto* sim = dynamic_cast<SimVoice*>(voice.get());
    return world_.call("SpeechSynthesizer.put_Voice", name_, sim ? sim->traceName() : "null");
  }
  Status synthesizeTextToStreamAsync(
      const std::wstring& text,
      std::function<void(Status, std::shared_ptr<platform::SynthesisStream>)> completed) override {
    Status st = world_.call("SpeechSynthesizer.SynthesizeTextToStreamAsync", name_, quote(text));
    if (!st.ok()) return st;
    World* world = &world_;
    // The text is captured by value because the caller's string may be gone when the completion
    // runs. The synthesizer isn't captured, so releasing it doesn't disturb a pending synthesis.
    world_.complete("SpeechSynthesizer.SynthesizeTextToStreamAsync", name_, [world, text, completed](Status done) {
      completed(done, done.ok() ? std::make_shared<SimStream>(*world, text) : nullptr);
    });
    return st;
  }
  Status close() override { return world_.call("SpeechSynthesizer.Close", name_, ""); }

 private:
  World& world_;
  std::string name_;
};

// Keeps its own copy of the word, so a handler may hold the cue after the item that fired it is
// gone.
class SimCue final : public platform::SpeechCue {
 public:
  explicit SimCue(Word word) : word_(std::move(word)) {}
  // The cue's fields are read without a trace line: the cue event's line
  // shows them.
  Status text(std::wstring* out) override {
    *out = word_.text;
    return {};
  }
  Status startPositionInInput(int32_t* out) override {
    *out = word_.start;
    return {};
  }
  Status endPositionInInput(int32_t* out) override {
    *out = word_.end;
    return {};
  }

 private:
  Word word_;
};

class SimTrack final : public platform::MetadataTrack {
 public:
  SimTrack(World& world, ScriptedTrack entry) : world_(world), entry_(std::move(entry)) {}
  std::string traceName() const {
    return "TimedMetadataTrack[" + narrow(entry_.id) + ", kind " + std::to_string(entry_.kind) + "]";
  }
  Status id(std::wstring* out) override {
    Status st = world_.call("TimedMetadataTrack.Id", traceName(), "");
    if (st.ok()) *out = entry_.id;
    return st;
  }
  Status kind(int* out) override {
    *out = entry_.kind;
    return {};
  }
  Status addCueEntered(platform::CueHandler handler, platform::EventToken* token) override {
    return add("TimedMetadataTrack.add_CueEntered", &entered_, std::move(handler), token);
  }
  Status addCueExited(platform::CueHandler handler, platform::EventToken* token) override {
    return add("TimedMetadataTrack.add_CueExited", &exited_, std::move(handler), token);
  }
  // Sends one edge of a word to the handlers of that edge, with exited choosing the list. The item
  // calls it from its playback timers.
  void fire(const Word& word, bool exited) {
    std::vector<platform::CueHandler> handlers;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Handlers are copied and then called without the lock, so a handler can register another
      // one. The new one first hears the next event, not this one.
      handlers = exited ? exited_ : entered_;
    }
    // A track nobody listens to on this edge leaves no trace line.
    if (handlers.empty()) return;
    world_.trace.line("event " + traceName() + (exited ? ".CueExited " : ".CueEntered ") + quote(word.text) + " " +
                      std::to_string(word.start) + "-" + std::to_string(word.end));
    for (auto& handler : handlers) handler(std::make_shared<SimCue>(word));
  }

 private:
  // Registers a handler for either edge. A failed call stores nothing and leaves the token
  // untouched. Tokens come from one counter in the World, so tracks and items don't hand out the
  // same number twice through it.
  Status add(const std::string& op, std::vector<platform::CueHandler>* list, platform::CueHandler handler,
             platform::EventToken* token) {
    Status st = world_.call(op, traceName(), "");
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    list->push_back(std::move(handler));
    *token = world_.nextToken++;
    return st;
  }
  World& world_;
  ScriptedTrack entry_;
  std::mutex lock_;
  std::vector<platform::CueHandler> entered_, exited_;
};

class SimItem final : public platform::PlaybackItem, public Playable, public std::enable_shared_from_this<SimItem> {
 public:
  SimItem(World& world, const std::wstring& text) : world_(world), name_(world.name("MediaPlaybackItem")), words_(wordsOf(text)) {
    // Tracks marked late are kept apart and stay invisible to trackCount and trackAt until a
    // TracksChanged handler has been added.
    for (const ScriptedTrack& entry : world.scenario.speechTracks)
      (entry.late ? late_ : tracks_).push_back(std::make_shared<SimTrack>(world, entry));
  }
  std::string traceName() override { return name_; }

  Status trackCount(uint32_t* out) override {
    Status st = world_.call("MediaPlaybackTimedMetadataTrackList.Size", name_ + ".TimedMetadataTracks", "");
    std::lock_guard<std::mutex> hold(lock_);
    if (st.ok()) *out = static_cast<uint32_t>(tracks_.size());
    return st;
  }
  Status trackAt(uint32_t index, std::shared_ptr<platform::MetadataTrack>* out) override {
    Status st = world_.call("MediaPlaybackTimedMetadataTrackList.GetAt", name_ + ".TimedMetadataTracks",
                            std::to_string(index));
    std::lock_guard<std::mutex> hold(lock_);
    // An index past the end gives a null track with an ok status, so callers have to check the
    // pointer too.
    if (st.ok()) *out = index < tracks_.size() ? tracks_[index] : nullptr;
    return st;
  }
  // The mode goes into the call and isn't stored, so cues fire whatever mode was set.
  Status setPresentationMode(uint32_t index, int mode) override {
    return world_.call("MediaPlaybackTimedMetadataTrackList.SetPresentationMode", name_ + ".TimedMetadataTracks",
                       std::to_string(index) + ", " + std::to_string(mode));
  }
  Status addTracksChanged(std::function<void(int, uint32_t)> handler, platform::EventToken* token) override {
    Status st = world_.call("MediaPlaybackItem.add_TimedMetadataTracksChanged", name_, "");
    if (!st.ok()) return st;
    *token = world_.nextToken++;
    // Tracks that come later are inserted now, one event each.
    std::weak_ptr<SimItem> weak = weak_from_this();
    // The wait starts when the handler is added, so an item without a handler keeps its late
    // tracks hidden. The weak pointer lets the item be released in the meantime.
    world_.dispatcher.at(world_.scenario.eventDelayMs, [weak, handler] {
      auto self = weak.lock();
      if (!self) return;
      for (;;) {
        uint32_t index = 0;
        {
          std::lock_guard<std::mutex> hold(self->lock_);
          if (self->late_.empty()) return;
          // One track is moved per turn, so the reported index is the track's place at the end of
          // the list: with one track present and two late, the events carry 1 and 2.
          self->tracks_.push_back(self->late_.front());
          self->late_.erase(self->late_.begin());
          index = static_cast<uint32_t>(self->tracks_.size() - 1);
        }
        // The lock is released by now, because the handler will likely call trackAt with this
        // index, and that takes the same mutex.
        self->world_.trace.line("event " + self->name_ + ".TimedMetadataTracksChanged ItemInserted " +
                                std::to_string(index));
        handler(platform::kTrackInserted, index);
      }
    });
    return st;
  }

  // Each word is cued for the first half of its time; a word's time is
  // left silent after the last word.
  double durationMs() override { return static_cast<double>(world_.scenario.speechWordMs) * (words_.size() + 1); }
  // Queues all the remaining cue edges at once, two per word. They aren't withdrawn on a pause or
  // a seek; instead each one asks current() when it comes due and does nothing if that play is
  // over. The rate must be above zero, since the delays are divided by it.
  void playFrom(double positionMs, double rate, std::function<bool()> current) override {
    double w = world_.scenario.speechWordMs;
    std::weak_ptr<SimItem> weak = weak_from_this();
    for (size_t i = 0; i < words_.size(); ++i) {
      for (int exited = 0; exited < 2; ++exited) {
        // At 300 ms a word, the word with index 2 enters at 600 and exits at 750.
        double at = i * w + exited * w / 2;
        // Edges before the start are dropped one by one, not by word. Starting at 350 skips the
        // entry of word 1 at 300 but keeps its exit at 450, so an exit can come without its entry.
        // An edge exactly at the start is kept.
        if (at < positionMs) continue;
        // The delay is real time: an edge 600 ms ahead comes due after 300 ms at rate 2. Fractions
        // of a millisecond are cut off.
        world_.dispatcher.at(static_cast<int>((at - positionMs) / rate), [weak, i, exited, current] {
          auto self = weak.lock();
          if (!self || !current()) return;
          std::vector<std::shared_ptr<SimTrack>> tracks;
          {
            std::lock_guard<std::mutex> hold(self->lock_);
            // Read when the edge comes due, so a track inserted during playback gets the cues that
            // remain. The copy lets handlers call back into the item without meeting its lock.
            tracks = self->tracks_;
          }
          for (auto& track : tracks) track->fire(self->words_[i], exited != 0);
        });
      }
    }
  }

 private:
  World& world_;
  std::string name_;
  std::vector<Word> words_;
  std::mutex lock_;
  std::vector<std::shared_ptr<SimTrack>> tracks_, late_;
};

}  // namespace

Status createSpeechSynthesizer(World& world, std::shared_ptr<platform::SpeechSynthesizer>* out) {
  Status st = world.call("SpeechSynthesizer.Create", "SpeechSynthesizer", "");
  if (st.ok()) *out = std::make_shared<SimSynthesizer>(world);
  return st;
}

Status allVoices(World& world, std::vector<platform::VoiceRef>* out) {
  Status st = world.call("InstalledVoices.AllVoices", "SpeechSynthesizer", "");
  if (!st.ok()) return st;
  makeVoices(world);
  *out = world.voices;
  return st;
}

Status defaultVoice(World& world, platform::VoiceRef* out) {
  Status st = world.call("InstalledVoices.DefaultVoice", "SpeechSynthesizer", "");
  if (!st.ok()) return st;
  // Needed here too, since the default voice may be asked for before the list of all voices.
  makeVoices(world);
  *out = nullptr;
  // No default in the scenario, or an id that matches no voice, gives a null voice with an ok
  // status. If several voices share the id, the last one is taken.
  if (const auto& id = world.scenario.defaultVoice) {
    for (size_t i = 0; i < world.voices.size(); ++i)
      if (world.scenario.voices[i].id == *id) *out = world.voices[i];
  }
  return st;
}

Status createPlaybackItem(World& world, const std::shared_ptr<platform::SynthesisStream>& stream,
                          const std::wstring& contentType, std::shared_ptr<platform::PlaybackItem>* out) {
  // The cast recovers the text that the words are cut from. A null stream, or one of another
  // class, is shown as "null" and gives an item with no words and so no cues.
  auto* sim = dynamic_cast<SimStream*>(stream.get());
  std::string source = world.name("MediaSource");
  Status st = world.call("MediaSource.CreateFromStream", "MediaSource",
                         (sim ? sim->name() : "null") + ", " + quote(contentType));
  // The source exists as a name only, linking the two calls in the trace. The second call is made
  // only after the first succeeds, and *out is set only after both.
  if (st.ok()) st = world.call("MediaPlaybackItem.Create", "MediaPlaybackItem", source);
  if (st.ok()) *out = std::make_shared<SimItem>(world, sim ? sim->text() : std::wstring());
  return st;
}

}  // namespace tellwick::sim
