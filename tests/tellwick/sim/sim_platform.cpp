// The simulator backend: a scripted platform for the test build of the
// library. It follows a scenario file (TELLWICK_SIM_SCENARIO), writes every
// platform call with its values to a trace file (TELLWICK_SIM_TRACE), and
// fires events from a thread of its own, as the real runtime does.
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/platform.h"
#include "scenario.h"
#include "sim_features.h"
#include "sim_wifi.h"
#include "sim_world.h"

namespace tellwick::sim {

// One flag per thread: it stays false on a thread until that thread itself calls
// markPlatformThread.
thread_local bool t_platformThread = false;
void markPlatformThread() { t_platformThread = true; }

namespace {

// Holds its own copy of the scripted entry. The two property reads go through World::call, so they
// are traced and can return a failure, in which case the output is left alone; tag() reads the
// text directly.
class SimLanguage final : public platform::Language {
 public:
  SimLanguage(World& world, ScriptedLanguage language) : world_(world), entry_(std::move(language)) {}
  const std::wstring& tag() const { return entry_.tag; }
  Status languageTag(std::wstring* out) override {
    Status st = world_.call("Language.LanguageTag", "Language[" + narrow(entry_.tag) + "]", "");
    if (st.ok()) *out = entry_.tag;
    return st;
  }
  Status displayName(std::wstring* out) override {
    Status st = world_.call("Language.DisplayName", "Language[" + narrow(entry_.tag) + "]", "");
    if (st.ok()) *out = entry_.name;
    return st;
  }

 private:
  World& world_;
  ScriptedLanguage entry_;
};

// A media player on a simulated clock: playing runs the file's duration
// (scaled by the rate) in real time from the position.
class SimPlayer final : public platform::MediaPlayer,
                        public platform::PlaybackSession,
                        public std::enable_shared_from_this<SimPlayer> {
 public:
  // The number comes from a counter in the world that recognisers and captures also use, so a name
  // is unique across these kinds of object.
  explicit SimPlayer(World& world) : world_(world), name_("MediaPlayer#" + std::to_string(world.nextId++)) {}

  Status addMediaEnded(platform::Handler handler, platform::EventToken* token) override {
    Status st = world_.call("MediaPlayer.add_MediaEnded", name_, "");
    if (st.ok()) *token = ended_.add(world_, std::move(handler));
    return st;
  }
  Status removeMediaEnded(platform::EventToken token) override {
    Status st = world_.call("MediaPlayer.remove_MediaEnded", name_, "");
    // The handler is removed whatever status the call returned.
    ended_.remove(token);
    return st;
  }
  Status playbackSession(std::shared_ptr<platform::PlaybackSession>* out) override {
    Status st = world_.call("MediaPlayer.PlaybackSession", name_, "");
    // The player is its own session. The pointer shares ownership with the player, so a session
    // held by a caller keeps the player alive.
    if (st.ok()) *out = std::shared_ptr<platform::PlaybackSession>(shared_from_this(), this);
    return st;
  }
  Status setSourceFromUri(const std::wstring& uri) override {
    Status st = world_.call("MediaPlayer.put_Source", name_, "Uri " + narrow(uri));
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    auto it = world_.scenario.mediaMs.find(uri);
    item_.reset();
    // A URI the scenario does not list plays for 1000 ms.
    durationMs_ = it == world_.scenario.mediaMs.end() ? 1000 : it->second;
    positionMs_ = 0;
    // An end still scheduled for the former source carries the older generation and is ignored
    // when it comes due.
    ++generation_;
    // A simulated source opens at once.
    changeState(platform::kPaused);
    return st;
  }
  Status setSourceItem(const std::shared_ptr<platform::PlaybackItem>& item) override {
    // The cast gives null for a null item and for one that is not a Playable; either is traced as
    // "null" and has a duration of 0.
    auto playable = std::dynamic_pointer_cast<Playable>(item);
    Status st = world_.call("MediaPlayer.put_Source", name_, playable ? playable->traceName() : "null");
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    item_ = playable;
    durationMs_ = playable ? playable->durationMs() : 0;
    positionMs_ = 0;
    ++generation_;
    changeState(platform::kPaused);
    return st;
  }
  Status play() override {
    Status st = world_.call("MediaPlayer.Play", name_, "");
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    // A second play while playing changes nothing, so it neither moves the start time nor
    // schedules another end.
    if (state_ == platform::kPlaying || closed_) return st;
    // Playing again after the end starts over from the beginning.
    if (positionMs_ >= durationMs_) positionMs_ = 0;
    startedAt_ = now();
    changeState(platform::kPlaying);
    // This must come just before scheduleEnd: playItem works with the generation number that
    // scheduleEnd is about to set.
    playItem();
    scheduleEnd();
    return st;
  }
  Status pause() override {
    Status st = world_.call("MediaPlayer.Pause", name_, "");
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    if (state_ != platform::kPlaying) return st;
    // Adds the time played so far to the position, from which a later play goes on. The new
    // generation then cancels the scheduled end.
    settle();
    ++generation_;
    changeState(platform::kPaused);
    return st;
  }
  Status setPosition(int64_t ticks) override {
    Status st = world_.call("MediaPlayer.put_Position", name_, std::to_string(ticks));
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    // Ticks are 100 ns, 10000 to the millisecond. The division is on integers, so 15009999 ticks
    // give 1500 ms.
    positionMs_ = static_cast<double>(ticks / 10000);
    // While playing, the clock restarts at the new position and the end is computed again;
    // otherwise the next play does both.
    if (state_ == platform::kPlaying) {
      startedAt_ = now();
      scheduleEnd();
    }
    return st;
  }
  Status setVolume(double volume) override { return world_.call("MediaPlayer.put_Volume", name_, number(volume)); }
  Status setPlaybackRate(double rate) override {
    Status st = world_.call("MediaPlayer.put_PlaybackRate", name_, number(rate));
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    // Time already played has to be counted at the old rate before the rate changes: 400 ms at
    // rate 2 add 800 ms to the position.
    if (state_ == platform::kPlaying) settle();
    // A rate of zero or below becomes 1.0, since scheduleEnd divides by it.
    rate_ = rate > 0 ? rate : 1.0;
    if (state_ == platform::kPlaying) scheduleEnd();
    return st;
  }
  Status setLoopingEnabled(bool on) override {
    Status st = world_.call("MediaPlayer.put_IsLoopingEnabled", name_, on ? "true" : "false");
    if (st.ok()) looping_ = on;
    return st;
  }
  Status close() override {
    Status st = world_.call("MediaPlayer.Close", name_, "");
    std::lock_guard<std::mutex> hold(lock_);
    // The player counts as closed whatever status the call returned. Events already queued look at
    // this flag when they run and are dropped.
    closed_ = true;
    ++generation_;
    return st;
  }

  Status playbackState(int* out) override {
    Status st = world_.call("PlaybackSession.PlaybackState", name_ + ".PlaybackSession", "");
    if (st.ok()) {
      std::lock_guard<std::mutex> hold(lock_);
      *out = state_;
    }
    return st;
  }
  Status addPlaybackStateChanged(platform::Handler handler, platform::EventToken* token) override {
    Status st = world_.call("PlaybackSession.add_PlaybackStateChanged", name_ + ".PlaybackSession", "");
    if (st.ok()) *token = stateChanged_.add(world_, std::move(handler));
    return st;
  }
  Status removePlaybackStateChanged(platform::EventToken token) override {
    Status st = world_.call("PlaybackSession.remove_PlaybackStateChanged", name_ + ".PlaybackSession", "");
    stateChanged_.remove(token);
    return st;
  }

 private:
  // A steady clock in milliseconds, so that a change of the system time does not move a playing
  // position.
  static double now() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
  }
  // Position up to now while playing (lock held).
  void settle() {
    double t = now();
    positionMs_ += (t - startedAt_) * rate_;
    // Without moving the start, the next call would count the same stretch twice.
    startedAt_ = t;
  }
  // A state change is seen at once by readers; its event comes later, from
  // the dispatcher (lock held).
  void changeState(int state) {
    state_ = state;
    // A queued event must not keep the player alive, so it holds only a weak pointer.
    std::weak_ptr<SimPlayer> weak = weak_from_this();
    std::string name = name_;
    // The task has to run later, not inside this call: the caller holds lock_, which is not
    // recursive, and closedNow takes it again.
    world_.dispatcher.at(world_.scenario.eventDelayMs, [weak, state, name, this] {
      // The captured plain pointer is used only once this lock has succeeded, as the player may be
      // gone by then.
      auto self = weak.lock();
      if (!self || closedNow()) return;
      // The trace shows the state that caused the event. The handler gets no state, so one that
      // reads it may already see a later one.
      world_.trace.line("event " + name + ".PlaybackSession.PlaybackStateChanged " + std::to_string(state));
      stateChanged_.fire();
    });
  }
  bool closedNow() {
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
  }
  // The item's own events for the play about to be scheduled (lock held).
  void playItem() {
    if (!item_) return;
    // play calls scheduleEnd next, which raises generation_ to exactly this number.
    uint64_t generation = generation_ + 1;
    std::weak_ptr<SimPlayer> weak = weak_from_this();
    item_->playFrom(positionMs_, rate_, [weak, generation] {
      auto self = weak.lock();
      if (!self) return false;
      // The test takes lock_, which play holds while playFrom runs, so an item may ask it only
      // later, when one of its events comes due.
      std::lock_guard<std::mutex> hold(self->lock_);
      return self->generation_ == generation && self->state_ == platform::kPlaying && !self->closed_;
    });
  }
  void scheduleEnd() {
    // Each new schedule makes the former one stale, so at most one pending end counts.
    uint64_t generation = ++generation_;
    // What is left in real time: 1000 ms from position 400 at rate 2 ends after 300 ms. A position
    // past the end gives a negative value and is due at once.
    double left = (durationMs_ - positionMs_) / rate_;
    std::weak_ptr<SimPlayer> weak = weak_from_this();
    world_.dispatcher.at(static_cast<int>(left < 0 ? 0 : left), [weak, generation] {
      if (auto self = weak.lock()) self->reachEnd(generation);
    });
  }
  void reachEnd(uint64_t generation) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // A pause, seek, new source or close since the scheduling has raised the generation, and
      // then this end no longer applies.
      if (generation != generation_ || closed_ || state_ != platform::kPlaying) return;
      // A loop starts again at 0 while the state stays playing: it raises neither a state change
      // nor MediaEnded.
      if (looping_) {
        positionMs_ = 0;
        startedAt_ = now();
        world_.trace.line("event " + name_ + " looped");
        scheduleEnd();
        return;
      }
      // Set to the exact duration, so that the next play sees the end and starts over.
      positionMs_ = durationMs_;
      changeState(platform::kPaused);
    }
    std::weak_ptr<SimPlayer> weak = weak_from_this();
    // Queued after the change to paused, with lock_ already released. A close before it runs
    // suppresses MediaEnded.
    world_.dispatcher.at(world_.scenario.eventDelayMs, [weak] {
      auto self = weak.lock();
      if (!self || self->closedNow()) return;
      self->world_.trace.line("event " + self->name_ + ".MediaEnded");
      self->ended_.fire();
    });
  }

  World& world_;
  std::string name_;
  Events ended_, stateChanged_;
  std::mutex lock_;
  int state_ = platform::kPlaybackNone;
  // startedAt_ is the clock time at which positionMs_ was last right, and has meaning only while
  // playing.
  double durationMs_ = 1000, positionMs_ = 0, startedAt_ = 0, rate_ = 1.0;
  bool looping_ = false;
  bool closed_ = false;
  std::shared_ptr<Playable> item_;
  // Raised by a new source, pause, close and every scheduled end. A delayed task keeps the number
  // it was made with and does nothing once the two differ.
  uint64_t generation_ = 0;
};

// A speech recogniser that plays the scenario's sessions, one per start.
class SimRecognizer final : public platform::SpeechRecognizer, public std::enable_shared_from_this<SimRecognizer> {
 public:
  SimRecognizer(World& world, platform::LanguageRef language)
      : world_(world), language_(std::move(language)), name_("SpeechRecognizer#" + std::to_string(world.nextId++)) {}

  Status isCurrentLanguage(const platform::LanguageRef& language, bool* same) override {
    Status st = call("SpeechRecognizer.get_CurrentLanguage", "");
    // Compares the objects, not their tags: another language object with the same tag is not the
    // current one.
    if (st.ok()) *same = language == language_;
    return st;
  }
  Status state(int* out) override {
    Status st = call("SpeechRecognizer.get_State", "");
    std::lock_guard<std::mutex> hold(lock_);
    if (st.ok()) *out = state_;
    return st;
  }
  Status setTimeouts(int64_t initial, int64_t babble, int64_t end) override {
    // Three traced calls, stopped by the first failure. The values go no further than the trace
    // and do not affect the scripted sessions.
    Status st = world_.call("SpeechRecognizerTimeouts.put_InitialSilenceTimeout", name_ + ".Timeouts", std::to_string(initial));
    if (st.ok()) st = world_.call("SpeechRecognizerTimeouts.put_BabbleTimeout", name_ + ".Timeouts", std::to_string(babble));
    if (st.ok()) st = world_.call("SpeechRecognizerTimeouts.put_EndSilenceTimeout", name_ + ".Timeouts", std::to_string(end));
    return st;
  }

  Status addStateChanged(std::function<void(int)> handler, platform::EventToken* token) override {
    return add("SpeechRecognizer.add_StateChanged", name_, stateChanged_, std::move(handler), token);
  }
  Status removeStateChanged(platform::EventToken token) override {
    return remove("SpeechRecognizer.remove_StateChanged", name_, stateChanged_, token);
  }
  Status addHypothesisGenerated(std::function<void(const std::wstring&)> handler, platform::EventToken* token) override {
    return add("SpeechRecognizer.add_HypothesisGenerated", name_, hypothesis_, std::move(handler), token);
  }
  Status removeHypothesisGenerated(platform::EventToken token) override {
    return remove("SpeechRecognizer.remove_HypothesisGenerated", name_, hypothesis_, token);
  }
  Status addSessionCompleted(std::function<void(int)> handler, platform::EventToken* token) override {
    return add("SpeechContinuousRecognitionSession.add_Completed", session(), completed_, std::move(handler), token);
  }
  Status removeSessionCompleted(platform::EventToken token) override {
    return remove("SpeechContinuousRecognitionSession.remove_Completed", session(), completed_, token);
  }
  Status addResultGenerated(std::function<void(const platform::RecognitionResult&)> handler,
                            platform::EventToken* token) override {
    return add("SpeechContinuousRecognitionSession.add_ResultGenerated", session(), results_, std::move(handler), token);
  }
  Status removeResultGenerated(platform::EventToken token) override {
    return remove("SpeechContinuousRecognitionSession.remove_ResultGenerated", session(), results_, token);
  }

  Status appendTopicConstraint(int scenario, const std::wstring& hint) override {
    // Creating and appending are separate calls, so a scenario can fail either. A topic is only
    // traced; a result is matched against list constraints alone.
    Status st = world_.call("SpeechRecognitionTopicConstraint.Create", "SpeechRecognitionTopicConstraint",
                            std::to_string(scenario) + ", " + narrow(hint));
    if (st.ok()) st = call("SpeechRecognizer.Constraints.Append", "TopicConstraint");
    return st;
  }
  Status appendListConstraint(const std::vector<std::wstring>& commands, const std::wstring& tag) override {
    std::string listed;
    for (const auto& command : commands) listed += (listed.empty() ? "" : ", ") + narrow(command);
    Status st = world_.call("SpeechRecognitionListConstraint.CreateWithTag", "SpeechRecognitionListConstraint",
                            "[" + listed + "], " + narrow(tag));
    if (st.ok()) st = call("SpeechRecognizer.Constraints.Append", "ListConstraint " + narrow(tag));
    // Phrases are kept only when both calls succeeded. The list "yes", "yeah" with tag "1" adds
    // two pairs, each with that tag, for fire to search.
    if (st.ok()) {
      std::lock_guard<std::mutex> hold(lock_);
      for (const auto& command : commands) lists_.emplace_back(command, tag);
    }
    return st;
  }
  Status compileConstraints(std::function<void(const Status&, int)> completed) override {
    Status st = call("SpeechRecognizer.CompileConstraintsAsync", "");
    // With no scripted status the call succeeds but its completion never comes.
    if (!st.ok() || !world_.scenario.recognition.compileStatus) return st;
    int status = *world_.scenario.recognition.compileStatus;
    // The task needs the world and the name but not the recogniser, so the completion still
    // arrives if the recogniser has since been closed or freed.
    World* world = &world_;
    std::string name = name_;
    world_.dispatcher.at(world_.scenario.eventDelayMs, [world, name, status, completed] {
      world->trace.line("event " + name + ".CompileConstraintsAsync completed " + std::to_string(status));
      completed(Status{}, status);
    });
    return st;
  }

  Status startContinuous(std::function<void(const Status&)> completed) override {
    Status st = world_.call("SpeechContinuousRecognitionSession.StartAsync", session(), "");
    if (!st.ok()) return st;
    // Queued before play adds the session's events. The start always completes with success here;
    // a scripted failure is returned from the call itself.
    world_.dispatcher.at(world_.scenario.eventDelayMs, [completed] { completed(Status{}); });
    play(nullptr);
    return st;
  }
  Status stopContinuous() override {
    Status st = world_.call("SpeechContinuousRecognitionSession.StopAsync", session(), "");
    // The task holds a strong pointer, so the recogniser lives until its stop has been handled.
    // Completed follows the change to idle.
    if (st.ok()) endSession([self = shared_from_this()] { self->completed_.fire(0); });
    return st;
  }
  Status recognizeOnce(std::function<void(const Status&, const platform::RecognitionResult&)> completed) override {
    Status st = call("SpeechRecognizer.RecognizeAsync", "");
    // Only a recognition that could start uses up a scripted session; a failed call leaves the
    // next one in place.
    if (st.ok()) play(std::make_shared<OnceCompletion>(std::move(completed)));
    return st;
  }
  Status stopRecognition() override {
    Status st = call("SpeechRecognizer.StopRecognitionAsync", "");
    if (st.ok()) {
      // The pending recognition ends as canceled.
      auto pending = takePending();
      // The completion has already been taken out, so a scripted result that comes due in the
      // meantime finds nothing to complete.
      endSession([pending] {
        platform::RecognitionResult canceled;
        canceled.status = 5;
        if (pending) (*pending)(Status{}, canceled);
      });
    }
    return st;
  }
  Status close() override {
    Status st = call("SpeechRecognizer.Close", "");
    auto pending = takePending();
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Closing takes effect whatever the call returned: from here on current() is false, and
      // queued session events are dropped.
      closed_ = true;
      ++generation_;
    }
    if (pending) {
      // The pending recognition fails at once, on the closing thread.
      world_.trace.line(name_ + ".RecognizeAsync failed 80000013");
      // No lock is held while the completion runs, so it may call back into the recogniser.
      Status closed{platform::kObjectClosed, false, L"The object has been closed."};
      (*pending)(closed, platform::RecognitionResult{});
    }
    return st;
  }

 private:
  using OnceCompletion = std::function<void(const Status&, const platform::RecognitionResult&)>;

  std::string session() const { return name_ + ".ContinuousRecognitionSession"; }
  Status call(const std::string& op, const std::string& args) { return world_.call(op, name_, args); }
  // The common path of the four registrations: the call is traced first, and the handler and token
  // are set only if it succeeded.
  template <typename Events, typename Fn>
  Status add(const std::string& op, const std::string& object, Events& events, Fn handler, platform::EventToken* token) {
    Status st = world_.call(op, object, "");
    if (st.ok()) *token = events.add(world_, std::move(handler));
    return st;
  }
  // Unlike add, this acts whatever the status, so a scripted failure is reported but the handler
  // is gone.
  template <typename Events>
  Status remove(const std::string& op, const std::string& object, Events& events, platform::EventToken token) {
    Status st = world_.call(op, object, "");
    events.remove(token);
    return st;
  }
  // Moves the completion out under the lock and leaves null behind. A result, a stop and a close
  // may compete for it; the first gets it, so it is called at most once.
  std::shared_ptr<OnceCompletion> takePending() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::move(pending_);
  }
  void setState(int state) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      state_ = state;
    }
    // Fired with the lock released, as a handler may ask for state(), which takes it.
    stateChanged_.fire(state);
  }
  // A stop: the rest of the session is dropped; the recogniser goes idle.
  void endSession(std::function<void()> then) {
    uint64_t generation;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Events still queued for the session carry the older number and are dropped when they come
      // due.
      generation = ++generation_;
    }
    std::weak_ptr<SimRecognizer> weak = weak_from_this();
    world_.dispatcher.at(world_.scenario.eventDelayMs, [weak, generation, then] {
      auto self = weak.lock();
      // A close or a further stop before this runs raises the generation again, and then neither
      // the idle state nor the follow-up happens.
      if (!self || !self->current(generation)) return;
      self->world_.trace.line("event " + self->name_ + " stopped");
      self->setState(0);
      then();
    });
  }
  bool current(uint64_t generation) {
    std::lock_guard<std::mutex> hold(lock_);
    return !closed_ && generation == generation_;
  }
  // The next scripted session, its events in order on the event thread.
  void play(std::shared_ptr<OnceCompletion> once) {
    // The counter belongs to the world: all recognisers, single and continuous, take their
    // sessions from one list in order of starting.
    size_t index = world_.nextSession++;
    const auto& sessions = world_.scenario.recognition.sessions;
    uint64_t generation;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The number is read, not raised: only a stop or a close ends a session's events.
      generation = generation_;
      // A continuous start passes null here, so a once event in its session has nothing to
      // complete.
      pending_ = once;
    }
    // With the script used up, the start still counts as successful but no events follow. A single
    // recognition then waits for a stop or a close.
    if (index >= sessions.size()) return;
    std::weak_ptr<SimRecognizer> weak = weak_from_this();
    // A running time, moved on only by wait: with no delay, a result, a wait of 200 and a
    // completed fire at 0 and 200 ms. Events with no wait between them share one time.
    int at = world_.scenario.eventDelayMs;
    for (const RecognitionEvent& event : sessions[index]) {
      if (event.kind == RecognitionEvent::kWait) {
        at += event.value;
        continue;
      }
      world_.dispatcher.at(at, [weak, generation, event] {
        auto self = weak.lock();
        if (self && self->current(generation)) self->fire(event);
      });
    }
  }
  // For the benchmark: when asked to, the moment a result is fired goes to
  // the environment (performance-counter ticks), for the host to read.
  static void stampResult() {
    // The environment is read once, at the first result; setting the variable later has no effect.
    static const bool stamping = !envText("TELLWICK_SIM_STAMP_RESULTS").empty();
    if (!stamping) return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // This sets the variable in the Win32 process environment, where GetEnvironmentVariable finds
    // it; the C runtime's getenv reads a copy of its own.
    SetEnvironmentVariableA("TELLWICK_SIM_RESULT_AT", std::to_string(now.QuadPart).c_str());
  }
  void fire(const RecognitionEvent& event) {
    std::string shown = "event " + name_ + " ";
    switch (event.kind) {
      case RecognitionEvent::kState:
        world_.trace.line(shown + "state " + std::to_string(event.value));
        setState(event.value);
        break;
      case RecognitionEvent::kHypothesis:
        world_.trace.line(shown + "hypothesis " + narrow(event.text));
        hypothesis_.fire(event.text);
        break;
      case RecognitionEvent::kResult: {
        world_.trace.line(shown + "result " + std::to_string(event.value) + " " + narrow(event.text));
        // Taken after the trace line is written and just before the handlers run, so the cost of
        // tracing is not part of the measured time.
        stampResult();
        platform::RecognitionResult r;
        r.confidence = event.value;
        r.text = event.text;
        results_.fire(r);
        break;
      }
      case RecognitionEvent::kCompleted:
        world_.trace.line(shown + "completed " + std::to_string(event.value));
        completed_.fire(event.value);
        break;
      case RecognitionEvent::kOnce:
      case RecognitionEvent::kOnceFail: {
        auto pending = takePending();
        // Nothing is waiting in a continuous session, or after a stop, a close or an earlier once
        // event. The event is then dropped without a trace line.
        if (!pending) break;
        platform::RecognitionResult r;
        Status outcome;
        if (event.kind == RecognitionEvent::kOnceFail) {
          world_.trace.line(shown + "RecognizeAsync failed " + hex(event.hr));
          outcome = Status{event.hr, false, event.text};
        } else {
          world_.trace.line(shown + "RecognizeAsync completed " + std::to_string(event.value) + " " + narrow(event.text));
          r.status = event.value;
          r.confidence = event.value2;
          r.text = event.text;
          // Guards lists_ and ends with this block, so the completion below runs without the lock.
          std::lock_guard<std::mutex> hold(lock_);
          for (const auto& [command, tag] : lists_) {
            // Only a successful result is matched, and the text must equal the phrase exactly. If
            // two lists hold the same phrase, the tag of the one added first is reported.
            if (r.status == 0 && command == r.text) {
              r.hasConstraint = true;
              r.tag = tag;
              break;
            }
          }
        }
        (*pending)(outcome, r);
        break;
      }
      // play turns waits into delays and never queues them; the case only completes the switch.
      case RecognitionEvent::kWait:
        break;
    }
  }

  World& world_;
  platform::LanguageRef language_;
  std::string name_;
  std::mutex lock_;
  int state_ = 0;
  bool closed_ = false;
  uint64_t generation_ = 0;
  std::shared_ptr<OnceCompletion> pending_;
  // Phrase and tag, in the order the constraints were added.
  std::vector<std::pair<std::wstring, std::wstring>> lists_;
  TypedEvents<int> stateChanged_, completed_;
  TypedEvents<const std::wstring&> hypothesis_;
  TypedEvents<const platform::RecognitionResult&> results_;
};

// Keeps the world alive. The players, recognisers and languages made here hold only plain
// references to it, so they must not be used after the platform is gone.
class SimPlatform final : public platform::Platform {
 public:
  explicit SimPlatform(std::shared_ptr<World> world) : world_(std::move(world)) {}

  Status enterApartment() override { return world_->call("Platform.RoInitialize", "Platform", "multithreaded"); }
  void leaveApartment() override { world_->call("Platform.RoUninitialize", "Platform", ""); }
  // Answered straight from the scenario: it leaves no trace line and cannot be made to fail.
  bool processElevated() override { return world_->scenario.elevated; }

  Status supportedTopicLanguages(std::vector<platform::LanguageRef>* out) override {
    Status st = world_->call("SpeechRecognizer.SupportedTopicLanguages", "SpeechRecognizer", "");
    if (!st.ok()) return st;
    out->clear();
    // An empty entry becomes a null element, so the list keeps the length and order of the
    // scenario.
    for (auto& language : world_->scenario.languages)
      out->push_back(language ? std::make_shared<SimLanguage>(*world_, *language) : nullptr);
    return st;
  }
  Status systemSpeechLanguage(platform::LanguageRef* out) override {
    Status st = world_->call("SpeechRecognizer.SystemSpeechLanguage", "SpeechRecognizer", "");
    if (!st.ok()) return st;
    auto& language = world_->scenario.systemLanguage;
    *out = language ? std::make_shared<SimLanguage>(*world_, *language) : nullptr;
    return st;
  }
  Status createMediaPlayer(std::shared_ptr<platform::MediaPlayer>* out) override {
    Status st = world_->call("MediaPlayer.Create", "MediaPlayer", "");
    if (st.ok()) *out = std::make_shared<SimPlayer>(*world_);
    return st;
  }

  Status initializeAudioCapture(std::function<void(Status)> completed) override {
    // The number is taken before the first call, so an attempt that fails uses one up too.
    std::string capture = "MediaCapture#" + std::to_string(world_->nextId++);
    Status st = world_->call("MediaCaptureInitializationSettings.Create", "MediaCaptureInitializationSettings", "");
    // Each step runs only if the one before succeeded, so the trace ends at the call that failed.
    if (st.ok()) st = world_->call("MediaCaptureInitializationSettings.put_StreamingCaptureMode", "Settings", "1");
    if (st.ok()) st = world_->call("MediaCaptureInitializationSettings.put_MediaCategory", "Settings", "4");
    if (st.ok()) st = world_->call("MediaCapture.Create", "MediaCapture", "");
    if (st.ok()) st = world_->call("MediaCapture.InitializeWithSettingsAsync", capture, "Settings");
    // The outcome has two ways out: a failed call returns here and completes nothing, while a
    // refused microphone returns success and reports its failure through the completion. No
    // scripted outcome means no completion.
    if (!st.ok() || !world_->scenario.microphone) return st;
    int32_t outcome = *world_->scenario.microphone;
    // The world outlives its dispatcher's tasks.
    World* world = world_.get();
    world_->dispatcher.at(world_->scenario.eventDelayMs, [world, capture, outcome, completed] {
      world->trace.line("event " + capture + ".InitializeWithSettingsAsync completed " + hex(outcome));
      Status result;
      // Granted is 0. The two codes below get a message; any other failure arrives without one.
      result.hr = outcome;
      if (outcome == static_cast<int32_t>(0xC00DABE0)) result.message = L"No capture devices are available.";
      if (outcome == static_cast<int32_t>(0x80070005)) result.message = L"Access is denied.";
      completed(result);
    });
    return st;
  }

  Status findAllWifiAdapters(std::function<void(Status, platform::WifiAdapterList)> completed) override {
    return world_->wifi->findAllAdapters(std::move(completed));
  }

  Status createSpeechRecognizer(const platform::LanguageRef& language,
                                std::shared_ptr<platform::SpeechRecognizer>* out) override {
    // Gives null both for a null language and for one not made by this platform. That affects only
    // the traced tag; the recogniser keeps the language as passed.
    auto* known = dynamic_cast<SimLanguage*>(language.get());
    std::string tag = known ? narrow(known->tag()) : "null";
    Status st = world_->call("SpeechRecognizer.Create", "SpeechRecognizer", "Language[" + tag + "]");
    if (st.ok()) *out = std::make_shared<SimRecognizer>(*world_, language);
    return st;
  }

  Status createSpeechSynthesizer(std::shared_ptr<platform::SpeechSynthesizer>* out) override {
    // The namespace is needed: inside the class the plain name would find this method rather than
    // the free function. The same goes for the calls below.
    return sim::createSpeechSynthesizer(*world_, out);
  }
  Status allVoices(std::vector<platform::VoiceRef>* out) override { return sim::allVoices(*world_, out); }
  Status defaultVoice(platform::VoiceRef* out) override { return sim::defaultVoice(*world_, out); }
  Status createPlaybackItem(const std::shared_ptr<platform::SynthesisStream>& stream, const std::wstring& type,
                            std::shared_ptr<platform::PlaybackItem>* out) override {
    return sim::createPlaybackItem(*world_, stream, type, out);
  }
  Status createAudioGraphAsync(const platform::GraphSettings& settings,
                               platform::Created<platform::AudioGraph> completed) override {
    return sim::createAudioGraphAsync(*world_, settings, std::move(completed));
  }
  Status storageFileFromPathAsync(const std::wstring& path, platform::Created<platform::StorageFile> completed) override {
    return sim::storageFileFromPathAsync(*world_, path, std::move(completed));
  }

 private:
  std::shared_ptr<World> world_;
};

}  // namespace
}  // namespace tellwick::sim

namespace tellwick::platform {

std::unique_ptr<Platform> createPlatform() {
  auto world = std::make_shared<sim::World>(sim::envText("TELLWICK_SIM_TRACE"));
  std::string path = sim::envText("TELLWICK_SIM_SCENARIO");
  if (!path.empty()) {
    // Read without translation of line ends; parseScenario strips the carriage returns.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    // A bad scenario does not stop the platform: the problem goes to the trace, and what was read
    // before the faulty line stays in force. An empty error means the file could not be opened.
    if (!in || !sim::parseScenario(text.str(), &world->scenario, &error))
      world->trace.line("scenario " + path + ": " + (error.empty() ? "cannot be read" : error));
  }
  // A plain pointer, because the world itself holds the wifi part: a shared pointer kept in its
  // callback would have the world own itself and never be freed.
  sim::World* calls = world.get();
  world->wifi = sim::makeSimWifi(world->scenario.wifi, [calls](const std::string& op, const std::string& object,
                                                                const std::string& args) {
    return calls->call(op, object, args);
  });
  // Like the wifi part, this works from the scenario and so has to come after the parse.
  sim::makeScenarioFiles(*world);
  return std::make_unique<sim::SimPlatform>(world);
}

}  // namespace tellwick::platform
