// The simulated audio graph: creations complete on the event thread with the
// scenario's statuses, a started graph processes quanta on a timer, and a
// frame output gives the scenario's frames in turn.
#include <cstring>

#include "sim_features.h"
#include "sim_world.h"

namespace tellwick::sim {
namespace {

std::string quote(const std::wstring& text) { return "\"" + narrow(text) + "\""; }

class Named {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  virtual ~Named() = default;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// Gives three outcomes: a simulated node yields its own name, a non-null object that isn't Named
// yields "?", and a null pointer yields "null". Callers pass the same pointer twice, plain and
// after a dynamic_cast, because only the cast can tell the last two cases apart from a named one.
std::string nameOf(const void* node, const Named* named) { return named ? named->name() : node ? "?" : "null"; }

class SimFile final : public platform::StorageFile, public Named {
 public:
  explicit SimFile(std::string name) : Named(std::move(name)) {}
};

class SimInput final : public platform::DeviceInputNode, public Named {
 public:
  SimInput(World& world) : Named(world.name("DeviceInputNode")), world_(world) {}
  Status addOutgoingConnection(const std::shared_ptr<platform::AudioNode>& to) override {
    // No link between the nodes is stored. The call gets the names of both ends, and its status is
    // the whole result.
    return world_.call("AudioDeviceInputNode.AddOutgoingConnection", name(),
                       nameOf(to.get(), dynamic_cast<const Named*>(to.get())));
  }

 private:
  World& world_;
};

class SimFileOutput final : public platform::FileOutputNode, public Named {
 public:
  SimFileOutput(World& world) : Named(world.name("FileOutputNode")), world_(world) {}
  Status finalizeAsync(std::function<void(Status)> completed) override {
    Status st = world_.call("AudioFileOutputNode.FinalizeAsync", name(), "");
    // The completion is queued only for an accepted call, so a caller that sees a failed status
    // must not wait for its callback.
    if (st.ok()) world_.complete("AudioFileOutputNode.FinalizeAsync", name(), completed);
    return st;
  }

 private:
  World& world_;
};

class SimFrameBuffer final : public platform::FrameBuffer {
 public:
  // Copies the samples as raw bytes, four to a float, so 480 samples give 1920 bytes and the
  // buffer doesn't depend on the caller's vector. The empty case skips memcpy, since data() of an
  // empty vector may be null.
  explicit SimFrameBuffer(const std::vector<float>& samples) : bytes_(samples.size() * 4) {
    if (!samples.empty()) std::memcpy(bytes_.data(), samples.data(), bytes_.size());
  }
  // The pointer leads into this object's own storage, so the caller must hold the buffer for as
  // long as it reads. The length counts bytes, not samples.
  Status bytes(const uint8_t** data, uint32_t* length) override {
    *data = bytes_.data();
    *length = static_cast<uint32_t>(bytes_.size());
    return {};
  }

 private:
  std::vector<uint8_t> bytes_;
};

class SimFrameOutput final : public platform::FrameOutputNode, public Named {
 public:
  SimFrameOutput(World& world, std::shared_ptr<std::atomic<int>> quanta)
      : Named(world.name("FrameOutputNode")), world_(world), quanta_(std::move(quanta)) {}
  Status lockCurrentFrame(std::shared_ptr<platform::FrameBuffer>* out) override {
    // Getting the frame and locking its buffer are two calls that can fail separately. Either
    // failure returns before taken_ moves, so a failed attempt uses up no scenario frame.
    Status st = world_.call("AudioFrameOutputNode.GetFrame", name(), "at quantum " + std::to_string(quanta_->load()));
    if (st.ok()) st = world_.call("AudioFrame.LockBuffer", "AudioFrame", "Read");
    if (!st.ok()) return st;
    const auto& frames = world_.scenario.frames;
    std::vector<float> samples;
    // The frames repeat in a ring: with three of them, successive locks give 0, 1, 2, 0. The index
    // moves per successful lock and not per quantum, so two locks in one quantum give two
    // different frames. A scenario without frames yields a zero-length buffer, and the check also
    // keeps the modulo from dividing by zero.
    if (!frames.empty()) samples = frames[taken_++ % frames.size()];
    *out = std::make_shared<SimFrameBuffer>(samples);
    return st;
  }

 private:
  World& world_;
  // Shared with the graph that made this node, so the count can still be read after the graph is
  // gone.
  std::shared_ptr<std::atomic<int>> quanta_;
  size_t taken_ = 0;
};

// Must be owned by a shared_ptr, because the ticks reach the graph through weak_from_this. The
// lock guards started_, closed_ and run_, which together decide whether a queued tick still
// counts.
class SimGraph final : public platform::AudioGraph, public Named, public std::enable_shared_from_this<SimGraph> {
 public:
  explicit SimGraph(World& world) : Named(world.name("AudioGraph")), world_(world) {}

  Status createDeviceInputNodeAsync(int category, const platform::PcmFormat& f,
                                    platform::Created<platform::DeviceInputNode> completed) override {
    Status st = world_.call("AudioGraph.CreateDeviceInputNodeAsync", name(),
                            "category " + std::to_string(category) + ", PCM " + std::to_string(f.sampleRate) +
                                " Hz " + std::to_string(f.channels) + " channel " + std::to_string(f.bitsPerSample) +
                                " bits");
    if (!st.ok()) return st;
    // The completion captures the World and not the graph, so it can run after the graph is
    // released. The World itself has to outlive it.
    World* world = &world_;
    world_.complete("AudioGraph.CreateDeviceInputNodeAsync", name(), [world, completed](Status done) {
      // Two results reach the caller: done tells how the asynchronous operation ended, status how
      // the creation went. An ok done with a nonzero status still comes with a null node, so both
      // need checking.
      int status = world->statusFor("AudioGraph.CreateDeviceInputNodeAsync");
      completed(done, status, done.ok() && status == 0 ? std::make_shared<SimInput>(*world) : nullptr);
    });
    return st;
  }
  Status createFileOutputNodeAsync(const std::shared_ptr<platform::StorageFile>& file, const platform::Mp3Profile& p,
                                   platform::Created<platform::FileOutputNode> completed) override {
    Status st = world_.call("AudioGraph.CreateFileOutputNodeAsync", name(),
                            nameOf(file.get(), dynamic_cast<const Named*>(file.get())) + ", MP3 profile quality " +
                                std::to_string(p.quality) + " audio " + std::to_string(p.sampleRate) + " Hz " +
                                std::to_string(p.channels) + " channel " + std::to_string(p.bitRate) + " bit/s");
    if (!st.ok()) return st;
    World* world = &world_;
    world_.complete("AudioGraph.CreateFileOutputNodeAsync", name(), [world, completed](Status done) {
      int status = world->statusFor("AudioGraph.CreateFileOutputNodeAsync");
      completed(done, status, done.ok() && status == 0 ? std::make_shared<SimFileOutput>(*world) : nullptr);
    });
    return st;
  }
  // Unlike the other two nodes, this one is ready on return, with no completion. On failure *out
  // is left as it was.
  Status createFrameOutputNode(std::shared_ptr<platform::FrameOutputNode>* out) override {
    Status st = world_.call("AudioGraph.CreateFrameOutputNode", name(), "");
    if (st.ok()) *out = std::make_shared<SimFrameOutput>(world_, quanta_);
    return st;
  }
  Status start() override {
    Status st = world_.call("AudioGraph.Start", name(), "");
    if (!st.ok()) return st;
    uint64_t run = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // A start after close returns the call's ok status but schedules no quantum.
      if (closed_) return st;
      // Each start gets a fresh run number, which makes ticks from earlier runs stale. Start,
      // stop, start gives runs 1, 2 and 3: a tick left over from run 1 finds 3 and ends, so two
      // chains of ticks don't overlap.
      run = ++run_;
      started_ = true;
    }
    tick(run, world_.scenario.quanta);
    return st;
  }
  Status stop() override {
    Status st = world_.call("AudioGraph.Stop", name(), "");
    // The state changes whatever status the call gave, so a scripted failure of Stop still ends
    // the quanta.
    std::lock_guard<std::mutex> hold(lock_);
    started_ = false;
    ++run_;
    return st;
  }
  Status resetAllNodes() override { return world_.call("AudioGraph.ResetAllNodes", name(), ""); }
  Status addQuantumProcessed(platform::Handler handler, platform::EventToken* token) override {
    Status st = world_.call("AudioGraph.add_QuantumProcessed", name(), "");
    if (st.ok()) *token = quantum_.add(world_, std::move(handler));
    return st;
  }
  Status close() override {
    Status st = world_.call("AudioGraph.Close", name(), "");
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    started_ = false;
    ++run_;
    return st;
  }

 private:
  // Schedules one quantum, which schedules the next. With left at 3 the event fires three times
  // and the call with 0 ends the chain. A negative left is passed on unchanged, so the quanta go
  // on until the graph is stopped, closed, restarted or released.
  void tick(uint64_t run, int left) {
    if (left == 0) return;
    std::weak_ptr<SimGraph> weak = weak_from_this();
    world_.dispatcher.at(world_.scenario.quantumMs, [weak, run, left] {
      auto self = weak.lock();
      if (!self) return;
      {
        std::lock_guard<std::mutex> hold(self->lock_);
        // The lock is dropped before the handlers run, because a handler may call stop or close,
        // which take the same non-recursive mutex.
        if (!self->started_ || self->run_ != run) return;
      }
      // Counted before the handlers run, so a frame taken inside the first event is reported at
      // quantum 1. No start resets the count.
      ++*self->quanta_;
      self->quantum_.fire();
      // If a handler has just stopped the graph, this still queues one more tick, which finds the
      // run number changed and does nothing.
      self->tick(run, left < 0 ? left : left - 1);
    });
  }

  World& world_;
  Events quantum_;
  std::mutex lock_;
  bool started_ = false, closed_ = false;
  uint64_t run_ = 0;
  std::shared_ptr<std::atomic<int>> quanta_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace

// The graph is made inside the completion, so the caller gets it there and not on return. The
// settings go no further than the text of the call.
Status createAudioGraphAsync(World& world, const platform::GraphSettings& settings,
                             platform::Created<platform::AudioGraph> completed) {
  Status st = world.call("AudioGraph.CreateAsync", "AudioGraph",
                         "AudioGraphSettings(render category " + std::to_string(settings.renderCategory) + ")");
  if (!st.ok()) return st;
  World* w = &world;
  world.complete("AudioGraph.CreateAsync", "AudioGraph", [w, completed](Status done) {
    int status = w->statusFor("AudioGraph.CreateAsync");
    completed(done, status, done.ok() && status == 0 ? std::make_shared<SimGraph>(*w) : nullptr);
  });
  return st;
}

Status storageFileFromPathAsync(World& world, const std::wstring& path, platform::Created<platform::StorageFile> completed) {
  Status st = world.call("StorageFile.GetFileFromPathAsync", "StorageFile", quote(path));
  if (!st.ok()) return st;
  World* w = &world;
  world.complete("StorageFile.GetFileFromPathAsync", "StorageFile", [w, path, completed](Status done) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Looked up when the completion runs, so the line shows the size on disk at that moment. A
    // missing file just leaves the line out; the result depends on done alone.
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
      w->trace.line("the file holds " + std::to_string(data.nFileSizeLow) + " bytes");
    completed(done, 0, done.ok() ? std::make_shared<SimFile>(w->name("StorageFile")) : nullptr);
  });
  return st;
}

void makeScenarioFiles(World& world) {
  for (const auto& [path, bytes] : world.scenario.files) {
    // CREATE_ALWAYS empties a file that is already there, so leftovers from an earlier run don't
    // add to the scripted size. A path that can't be opened is skipped and the remaining files are
    // still made.
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    std::string content(static_cast<size_t>(bytes), 'r');
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
  }
}

}  // namespace tellwick::sim
