/*
 * Records from an audio input device into an MP3 file, or only measures its level, and posts the
 * level to a window. Setup runs in a fixed order on the worker thread: graph, input node, then
 * outputs, each needing the one before. The platform calls are asynchronous, so the worker waits
 * at a CompletionGate while the completion stores its result in a member, and the member being set
 * is the step's answer. Once started, the graph calls OnQuantumProcessed on its own thread, which
 * shares the frame output node with the worker under frameLock_.
 */
#include "audio_record.h"

#include <cstring>

#include "logging.h"
#include "tellwick.h"
#include "tellwick_messages.h"
#include "text_rules.h"

namespace tellwick {
namespace {

using platform::Status;

constexpr int kSpeechRenderCategory = 9;
constexpr int kOtherCaptureCategory = 0;
constexpr platform::PcmFormat kInputFormat{16000, 1, 16};
constexpr platform::Mp3Profile kOutputProfile{3, 22050, 1, 24000};
// Quanta 1 to 4 only count; the fifth measures a level and starts the count again.
constexpr int kQuantaPerLevel = 5;

// The failure a completion that never came counts as.
Status timedOut() {
  // 0x800705B4 is the Win32 timeout error 1460 (0x5B4) in HRESULT form. The literal doesn't fit a
  // signed 32-bit integer, hence the cast.
  return {static_cast<int32_t>(0x800705B4), false, L"This operation returned because the timeout period expired."};
}

}  // namespace

// One platform completion awaited by the worker. The completion settles it
// (and only then writes its failure line: the line goes to the window whose
// thread is waiting); a waiter that gave up makes a late completion change
// nothing.
class CompletionGate {
 public:
  // Auto-reset and initially unset. If the completion comes before the wait, the event stays set
  // and the wait returns at once.
  CompletionGate() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~CompletionGate() {
    if (event_) CloseHandle(event_);
  }
  CompletionGate(const CompletionGate&) = delete;
  CompletionGate& operator=(const CompletionGate&) = delete;
  // Event creation can fail; await asks this before starting anything, since without an event
  // there would be nothing to wait on.
  bool usable() const { return event_ != nullptr; }

  // `apply` runs under the lock, so a waiter can't give up while results are half stored. It must
  // not call back into this gate.
  void settle(const std::function<void()>& apply) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!abandoned_) apply();
    done_ = true;
    SetEvent(event_);
  }
  // The result of the wait is ignored on purpose: done_ under the lock decides. If time runs out
  // while settle holds the lock, this blocks until `apply` has finished, finds done_ true and
  // reports success; otherwise it marks the gate abandoned, and a later `apply` is skipped.
  bool wait(DWORD limitMs) {
    WaitForSingleObject(event_, limitMs);
    std::lock_guard<std::mutex> hold(lock_);
    if (!done_) abandoned_ = true;
    return done_;
  }

 private:
  // The gate is shared between waiter and completion, so a late completion still finds a valid
  // handle; the last holder closes it.
  HANDLE event_;
  std::mutex lock_;
  bool done_ = false;
  bool abandoned_ = false;
};

void AudioRecord::fail(const wchar_t* where, const Status& st) {
  logText(window_, TellwickAudioRecord, TellwickError,
          failureLine(std::wstring(L"AudioRecord::") + where, st.hr, st.message, false));
}

// `start` begins the operation with the gate; its answer is whether that
// could be done. A completion that does not come in time is logged as the
// completion's failure.
namespace {

// True means that the completion came in time, not that it succeeded, so callers check the member
// it should have set. A refused start calls startFailed and a timeout calls timeOut; an unusable
// gate returns false and calls neither.
template <typename Start>
bool await(const std::shared_ptr<CompletionGate>& gate, Start start, const std::function<void(const Status&)>& startFailed,
           const std::function<void(const Status&)>& timeOut) {
  if (!gate->usable()) return false;
  Status st = start();
  if (!st.ok()) {
    startFailed(st);
    return false;
  }
  if (gate->wait(AudioRecord::kCompletionLimitMs)) return true;
  timeOut(timedOut());
  return false;
}

}  // namespace

// Stops at the first step that fails, because the later ones use graph_ and inputNode_ without
// testing them. A null path asks for levels only.
bool AudioRecord::InitializeAudioRecord(HWND window, const wchar_t* path) {
  window_ = window;
  logText(window_, TellwickAudioRecord, TellwickInformation, L"AudioRecord::InitializeAudioRecord");
  if (!CreateAudioGraph()) return false;
  if (!SetInputDevice()) return false;
  return SetFileOuputDevice(path);
}

bool AudioRecord::CreateAudioGraph() {
  // The completion holds a strong reference, so the recorder outlives the operation even if it
  // completes after the worker has given up. This requires the recorder to be owned by a
  // shared_ptr.
  auto self = shared_from_this();
  auto gate = std::make_shared<CompletionGate>();
  auto failed = [this](const Status& st) { fail(L"InitializeAudioRecord", st); };
  auto late = [this](const Status& st) { fail(L"CreateAudioGraph", st); };
  await(gate, [&] {
    return platform_.createAudioGraphAsync(
        {kSpeechRenderCategory}, [self, gate](Status st, int status, std::shared_ptr<platform::AudioGraph> graph) {
          gate->settle([&] {
            // An operation can complete without error and still carry a nonzero creation status.
            // No failure line is written for that; graph_ stays null and the method answers false.
            if (!st.ok() || status != 0 || !graph) return;
            self->graph_ = graph;
            // Weak here, unlike the completion: the graph keeps this handler and the recorder
            // keeps the graph, so a strong reference would be a cycle.
            std::weak_ptr<AudioRecord> weak = self;
            platform::EventToken token = 0;
            graph->addQuantumProcessed(
                [weak] {
                  if (auto recorder = weak.lock()) recorder->OnQuantumProcessed();
                },
                &token);
          });
          if (!st.ok()) self->fail(L"CreateAudioGraph", st);
        });
  }, failed, late);
  return graph_ != nullptr;
}

// Needs graph_. The node is stored only if the error, the creation status and the pointer are all
// good.
bool AudioRecord::SetInputDevice() {
  auto self = shared_from_this();
  auto gate = std::make_shared<CompletionGate>();
  await(gate, [&] {
    return graph_->createDeviceInputNodeAsync(
        kOtherCaptureCategory, kInputFormat,
        [self, gate](Status st, int status, std::shared_ptr<platform::DeviceInputNode> node) {
          gate->settle([&] {
            if (st.ok() && status == 0 && node) self->inputNode_ = node;
          });
          if (!st.ok()) self->fail(L"SetInputDevice()", st);
        });
  }, [this](const Status& st) { fail(L"InitializeAudioRecord", st); },
        [this](const Status& st) { fail(L"SetInputDevice()", st); });
  return inputNode_ != nullptr;
}

bool AudioRecord::SetStorageFile(const wchar_t* path) {
  // The file is made (an existing one emptied) before the platform opens it.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The handle has to be closed before the platform opens the path: it shares write access only,
  // so it would block anyone opening the file for reading.
  CloseHandle(file);
  auto self = shared_from_this();
  auto gate = std::make_shared<CompletionGate>();
  await(gate, [&] {
    return platform_.storageFileFromPathAsync(
        path, [self, gate](Status st, int, std::shared_ptr<platform::StorageFile> storage) {
          gate->settle([&] {
            if (st.ok() && storage) self->storageFile_ = storage;
          });
          if (!st.ok()) self->fail(L"SetStorageFile", st);
        });
  }, [this](const Status& st) { fail(L"InitializeAudioRecord", st); },
        [this](const Status& st) { fail(L"SetStorageFile", st); });
  return storageFile_ != nullptr;
}

bool AudioRecord::SetFileOuputDevice(const wchar_t* path) {
  if (!path) {
    // Levels only: no file is written.
    std::shared_ptr<platform::FrameOutputNode> frames;
    Status st = graph_->createFrameOutputNode(&frames);
    if (st.ok() && frames) {
      // OnQuantumProcessed reads this pointer on the graph's thread, so publishing it needs the
      // lock. Storing it before the connection below means the node is known once frames flow.
      std::lock_guard<std::mutex> hold(frameLock_);
      frameOutputNode_ = frames;
    }
    if (st.ok() && frames) st = inputNode_->addOutgoingConnection(frames);
    if (!st.ok()) return fail(L"SetFileOuputDevice(2)", st), false;
    return frames != nullptr;
  }
  // The file node can't be created without storageFile_, which this call sets.
  if (!SetStorageFile(path)) return false;
  auto self = shared_from_this();
  auto gate = std::make_shared<CompletionGate>();
  await(gate, [&] {
    return graph_->createFileOutputNodeAsync(
        storageFile_, kOutputProfile,
        [self, gate](Status st, int status, std::shared_ptr<platform::FileOutputNode> node) {
          gate->settle([&] {
            if (!st.ok() || status != 0 || !node) return;
            self->fileOutputNode_ = node;
            // The input feeds two outputs: the file node, then a frame node for the level. `st` is
            // reused through the chain, so a failure in any of these steps reaches the failure
            // line after settle.
            st = self->inputNode_->addOutgoingConnection(node);
            std::shared_ptr<platform::FrameOutputNode> frames;
            if (st.ok()) st = self->graph_->createFrameOutputNode(&frames);
            if (st.ok() && frames) {
              {
                std::lock_guard<std::mutex> hold(self->frameLock_);
                self->frameOutputNode_ = frames;
              }
              st = self->inputNode_->addOutgoingConnection(frames);
            }
          });
          if (!st.ok()) self->fail(L"SetFileOuputDevice(1)", st);
        });
  }, [this](const Status& st) { fail(L"SetFileOuputDevice(2)", st); },
        [this](const Status& st) { fail(L"SetFileOuputDevice(1)", st); });
  return fileOutputNode_ != nullptr;
}

int AudioRecord::Start() {
  if (!graph_) return 0;
  Status st = graph_->start();
  if (!st.ok()) return fail(L"Start", st), 0;
  return 1;
}

// The graph is stopped before the file is finalised, so nothing more is written while the file is
// being completed. If the stop fails, finalising is skipped.
int AudioRecord::Stop() {
  if (!graph_) return 0;
  Status st = graph_->stop();
  if (!st.ok()) return fail(L"Stop", st), 0;
  return FinaliseOutput();
}

int AudioRecord::FinaliseOutput() {
  // The finalisation's own outcome does not change the answer.
  if (!fileOutputNode_) return 1;
  auto self = shared_from_this();
  auto gate = std::make_shared<CompletionGate>();
  // Cleared only when finalizeAsync refuses to start, the one case answered with 0. A timeout or a
  // failed completion is logged and still gives 1.
  bool started = true;
  await(gate, [&] {
    return fileOutputNode_->finalizeAsync([self, gate](Status st) {
      gate->settle([&] {
        // The nodes are reset once the file is done. If both steps fail, the finalisation's error
        // is the one kept; the reset's is reported only when finalising went well.
        if (self->graph_) {
          Status reset = self->graph_->resetAllNodes();
          if (st.ok()) st = reset;
        }
      });
      if (!st.ok()) self->fail(L"FinaliseOutput()", st);
    });
  }, [this, &started](const Status& st) {
    started = false;
    fail(L"Stop", st);
  }, [this](const Status& st) { fail(L"FinaliseOutput()", st); });
  return started ? 1 : 0;
}

void AudioRecord::OnQuantumProcessed() {
  // The graph's processing thread: it only posts, never waits for the worker.
  ++quantumCounter_;
  // The copy keeps the node alive for the rest of this call even if Dispose drops the member
  // meanwhile, and the lock isn't held while the frame is read.
  std::shared_ptr<platform::FrameOutputNode> frames;
  {
    std::lock_guard<std::mutex> hold(frameLock_);
    frames = frameOutputNode_;
  }
  if (!frames || quantumCounter_ != kQuantaPerLevel) return;
  // Reset before the frame is read, so a frame that can't be locked costs one level and the next
  // try comes five quanta later.
  quantumCounter_ = 0;
  std::shared_ptr<platform::FrameBuffer> buffer;
  if (!frames->lockCurrentFrame(&buffer).ok() || !buffer) return;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!buffer->bytes(&bytes, &length).ok() || !bytes) return;
  float largest = 0.0f;
  // Reads whole 32-bit floats and ignores leftover bytes: with a length of 10, samples at 0 and 4
  // are read, and 8 + 4 > 10 ends the loop. memcpy avoids assuming that the byte pointer is
  // aligned for a float.
  for (uint32_t i = 0; i + 4 <= length; i += 4) {
    float sample = 0;
    std::memcpy(&sample, bytes + i, 4);
    if (sample > largest) largest = sample;
  }
  // Scales the largest positive sample to a percentage and cuts off the fraction: 0.256 becomes
  // 25. The value isn't clamped, so a sample above 1.0 gives more than 100.
  int level = static_cast<int>(largest * 100.0f);
  if (window_) PostMessageW(window_, tellwick_msg::TWE_AUDIO_LEVEL, static_cast<WPARAM>(level), 1);
}

// graph_ is dropped even if close() fails, and a second call does nothing. The nodes stay
// referenced until Dispose.
void AudioRecord::CloseAudioRecord() {
  if (!graph_) return;
  Status st = graph_->close();
  graph_.reset();
  if (!st.ok()) fail(L"CloseAudioRecord", st);
}

// Runs once; later calls return at the flag. The graph is closed before its nodes are released,
// and the frame node is dropped under the lock because the graph's thread may still be copying it.
void AudioRecord::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (graph_) graph_->close();
  {
    std::lock_guard<std::mutex> hold(frameLock_);
    frameOutputNode_.reset();
  }
  storageFile_.reset();
  fileOutputNode_.reset();
  inputNode_.reset();
  graph_.reset();
}

}  // namespace tellwick
