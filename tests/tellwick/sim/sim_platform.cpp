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
#include "sim_wifi.h"

namespace tellwick::sim {

thread_local bool t_platformThread = false;
void markPlatformThread() { t_platformThread = true; }

namespace {

using platform::Status;

std::string envText(const char* name) {
  char buffer[1024];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return n && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

class Trace {
 public:
  void setEventThread(DWORD id) { eventThread_ = id; }
  explicit Trace(const std::string& path) {
    if (!path.empty()) file_ = std::fopen(path.c_str(), "ab");
  }
  ~Trace() {
    if (file_) std::fclose(file_);
  }
  // Lines written on the event thread start with "~ ", so a reader can keep
  // the calls and the events apart: each is in a fixed order, their mix is not.
  void line(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!file_) return;
    if (GetCurrentThreadId() == eventThread_ || t_platformThread) std::fputs("~ ", file_);
    std::fputs(text.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::mutex lock_;
  FILE* file_ = nullptr;
  DWORD eventThread_ = 0;
};

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string hex(int32_t hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(hr));
  return text;
}

// Runs queued actions at their time on one thread.
class Dispatcher {
 public:
  Dispatcher() { thread_ = CreateThread(nullptr, 0, &Dispatcher::main, this, 0, &threadId_); }
  DWORD threadId() const { return threadId_; }
  ~Dispatcher() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (!thread_) return;
    // The thread may be inside a send to a window of the joining thread:
    // keep serving sent messages while waiting.
    while (MsgWaitForMultipleObjects(1, &thread_, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    CloseHandle(thread_);
  }
  void at(int delayMs, std::function<void()> action) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
      queue_.emplace(std::make_pair(due, sequence_++), std::move(action));
    }
    wake_.notify_all();
  }

 private:
  static DWORD WINAPI main(void* self) {
    static_cast<Dispatcher*>(self)->run();
    return 0;
  }
  void run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_) {
      if (queue_.empty()) {
        wake_.wait(hold);
        continue;
      }
      auto first = queue_.begin();
      if (first->first.first > std::chrono::steady_clock::now()) {
        wake_.wait_until(hold, first->first.first);
        continue;
      }
      auto action = std::move(first->second);
      queue_.erase(first);
      hold.unlock();
      try {
        action();
      } catch (...) {
      }
      hold.lock();
    }
  }

  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  uint64_t sequence_ = 0;
  std::map<std::pair<std::chrono::steady_clock::time_point, uint64_t>, std::function<void()>> queue_;
};

struct World {
  Scenario scenario;
  Trace trace;
  Dispatcher dispatcher;
  std::atomic<int> nextId{1};
  std::atomic<int64_t> nextToken{1};
  std::mutex countLock;
  std::map<std::string, int> calls;
  std::unique_ptr<SimWifi> wifi;  // made once the scenario is read; goes first
  explicit World(const std::string& tracePath) : trace(tracePath) { trace.setEventThread(dispatcher.threadId()); }

  // Every platform call passes here: it is traced, and fails when the
  // scenario says so.
  Status call(const std::string& op, const std::string& object, const std::string& args) {
    auto it = scenario.failures.find(op);
    std::string line = object + "." + op.substr(op.find('.') + 1) + "(" + args + ")";
    int made = 0;
    {
      std::lock_guard<std::mutex> hold(countLock);
      made = calls[op]++;
    }
    if (it == scenario.failures.end() || made < it->second.after) {
      trace.line(line);
      return {};
    }
    trace.line(line + " -> failed " + hex(it->second.hr));
    return {it->second.hr, it->second.com, it->second.message};
  }
};

class Events {
 public:
  platform::EventToken add(World& world, platform::Handler handler) {
    std::lock_guard<std::mutex> hold(lock_);
    platform::EventToken token = world.nextToken++;
    handlers_[token] = std::move(handler);
    return token;
  }
  void remove(platform::EventToken token) {
    std::lock_guard<std::mutex> hold(lock_);
    handlers_.erase(token);
  }
  void fire() {
    std::map<platform::EventToken, platform::Handler> copy;
    {
      std::lock_guard<std::mutex> hold(lock_);
      copy = handlers_;
    }
    for (auto& [token, handler] : copy) handler();
  }

 private:
  std::mutex lock_;
  std::map<platform::EventToken, platform::Handler> handlers_;
};

class SimLanguage final : public platform::Language {
 public:
  SimLanguage(World& world, LanguageSpec language) : world_(world), spec_(std::move(language)) {}
  Status languageTag(std::wstring* out) override {
    Status st = world_.call("Language.LanguageTag", "Language[" + narrow(spec_.tag) + "]", "");
    if (st.ok()) *out = spec_.tag;
    return st;
  }
  Status displayName(std::wstring* out) override {
    Status st = world_.call("Language.DisplayName", "Language[" + narrow(spec_.tag) + "]", "");
    if (st.ok()) *out = spec_.name;
    return st;
  }

 private:
  World& world_;
  LanguageSpec spec_;
};

// A media player on a simulated clock: playing runs the file's duration
// (scaled by the rate) in real time from the position.
class SimPlayer final : public platform::MediaPlayer,
                        public platform::PlaybackSession,
                        public std::enable_shared_from_this<SimPlayer> {
 public:
  explicit SimPlayer(World& world) : world_(world), name_("MediaPlayer#" + std::to_string(world.nextId++)) {}

  Status addMediaEnded(platform::Handler handler, platform::EventToken* token) override {
    Status st = world_.call("MediaPlayer.add_MediaEnded", name_, "");
    if (st.ok()) *token = ended_.add(world_, std::move(handler));
    return st;
  }
  Status removeMediaEnded(platform::EventToken token) override {
    Status st = world_.call("MediaPlayer.remove_MediaEnded", name_, "");
    ended_.remove(token);
    return st;
  }
  Status playbackSession(std::shared_ptr<platform::PlaybackSession>* out) override {
    Status st = world_.call("MediaPlayer.PlaybackSession", name_, "");
    if (st.ok()) *out = std::shared_ptr<platform::PlaybackSession>(shared_from_this(), this);
    return st;
  }
  Status setSourceFromUri(const std::wstring& uri) override {
    Status st = world_.call("MediaPlayer.put_Source", name_, "Uri " + narrow(uri));
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    auto it = world_.scenario.mediaMs.find(uri);
    durationMs_ = it == world_.scenario.mediaMs.end() ? 1000 : it->second;
    positionMs_ = 0;
    ++generation_;
    // A simulated source opens at once.
    changeState(platform::kPaused);
    return st;
  }
  Status play() override {
    Status st = world_.call("MediaPlayer.Play", name_, "");
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    if (state_ == platform::kPlaying || closed_) return st;
    if (positionMs_ >= durationMs_) positionMs_ = 0;
    startedAt_ = now();
    changeState(platform::kPlaying);
    scheduleEnd();
    return st;
  }
  Status pause() override {
    Status st = world_.call("MediaPlayer.Pause", name_, "");
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    if (state_ != platform::kPlaying) return st;
    settle();
    ++generation_;
    changeState(platform::kPaused);
    return st;
  }
  Status setPosition(int64_t ticks) override {
    Status st = world_.call("MediaPlayer.put_Position", name_, std::to_string(ticks));
    if (!st.ok()) return st;
    std::lock_guard<std::mutex> hold(lock_);
    positionMs_ = static_cast<double>(ticks / 10000);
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
    if (state_ == platform::kPlaying) settle();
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
  static double now() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
  }
  // Position up to now while playing (lock held).
  void settle() {
    double t = now();
    positionMs_ += (t - startedAt_) * rate_;
    startedAt_ = t;
  }
  // A state change is seen at once by readers; its event comes later, from
  // the dispatcher (lock held).
  void changeState(int state) {
    state_ = state;
    std::weak_ptr<SimPlayer> weak = weak_from_this();
    std::string name = name_;
    world_.dispatcher.at(world_.scenario.eventDelayMs, [weak, state, name, this] {
      auto self = weak.lock();
      if (!self || closedNow()) return;
      world_.trace.line("event " + name + ".PlaybackSession.PlaybackStateChanged " + std::to_string(state));
      stateChanged_.fire();
    });
  }
  bool closedNow() {
    std::lock_guard<std::mutex> hold(lock_);
    return closed_;
  }
  void scheduleEnd() {
    uint64_t generation = ++generation_;
    double left = (durationMs_ - positionMs_) / rate_;
    std::weak_ptr<SimPlayer> weak = weak_from_this();
    world_.dispatcher.at(static_cast<int>(left < 0 ? 0 : left), [weak, generation] {
      if (auto self = weak.lock()) self->reachEnd(generation);
    });
  }
  void reachEnd(uint64_t generation) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (generation != generation_ || closed_ || state_ != platform::kPlaying) return;
      if (looping_) {
        positionMs_ = 0;
        startedAt_ = now();
        world_.trace.line("event " + name_ + " looped");
        scheduleEnd();
        return;
      }
      positionMs_ = durationMs_;
      changeState(platform::kPaused);
    }
    std::weak_ptr<SimPlayer> weak = weak_from_this();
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
  double durationMs_ = 1000, positionMs_ = 0, startedAt_ = 0, rate_ = 1.0;
  bool looping_ = false;
  bool closed_ = false;
  uint64_t generation_ = 0;
};

class SimPlatform final : public platform::Platform {
 public:
  explicit SimPlatform(std::shared_ptr<World> world) : world_(std::move(world)) {}

  Status enterApartment() override { return world_->call("Platform.RoInitialize", "Platform", "multithreaded"); }
  void leaveApartment() override { world_->call("Platform.RoUninitialize", "Platform", ""); }
  bool processElevated() override { return world_->scenario.elevated; }

  Status supportedTopicLanguages(std::vector<platform::LanguageRef>* out) override {
    Status st = world_->call("SpeechRecognizer.SupportedTopicLanguages", "SpeechRecognizer", "");
    if (!st.ok()) return st;
    out->clear();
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
    std::string capture = "MediaCapture#" + std::to_string(world_->nextId++);
    Status st = world_->call("MediaCaptureInitializationSettings.Create", "MediaCaptureInitializationSettings", "");
    if (st.ok()) st = world_->call("MediaCaptureInitializationSettings.put_StreamingCaptureMode", "Settings", "1");
    if (st.ok()) st = world_->call("MediaCaptureInitializationSettings.put_MediaCategory", "Settings", "4");
    if (st.ok()) st = world_->call("MediaCapture.Create", "MediaCapture", "");
    if (st.ok()) st = world_->call("MediaCapture.InitializeWithSettingsAsync", capture, "Settings");
    if (!st.ok() || !world_->scenario.microphone) return st;
    int32_t outcome = *world_->scenario.microphone;
    // The world outlives its dispatcher's tasks.
    World* world = world_.get();
    world_->dispatcher.at(world_->scenario.eventDelayMs, [world, capture, outcome, completed] {
      world->trace.line("event " + capture + ".InitializeWithSettingsAsync completed " + hex(outcome));
      Status result;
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
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!in || !sim::parseScenario(text.str(), &world->scenario, &error))
      world->trace.line("scenario " + path + ": " + (error.empty() ? "cannot be read" : error));
  }
  sim::World* calls = world.get();
  world->wifi = sim::makeSimWifi(world->scenario.wifi, [calls](const std::string& op, const std::string& object,
                                                                const std::string& args) {
    return calls->call(op, object, args);
  });
  return std::make_unique<sim::SimPlatform>(world);
}

}  // namespace tellwick::platform
