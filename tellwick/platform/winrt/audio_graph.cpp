// Windows.Media.Audio.AudioGraph as the recorder uses it: the graph, a
// device input, an MP3 file output and a frame output, and the storage file.
#include "platform/winrt/audio_graph.h"

#include "platform/winrt/audio_graph_declarations.h"
#include "platform/winrt/audio_graph_ids.h"
#include "platform/winrt/delegate.h"
#include "platform/winrt/runtime.h"

namespace tellwick::winrt {
namespace {

using platform::Status;

// The completion of an operation whose result is a value the recorder does
// not read (a transcode failure reason): only the outcome is handed on.
class OutcomeCompleted final : public AgileHandler<OutcomeCompleted> {
 public:
  // Every instantiation of the generic completion handler has its own interface id, so the caller
  // names the one its operation expects and the base class receives it.
  OutcomeCompleted(const winrt_ids::Id& iid, std::function<void(platform::Status)> completed)
      : AgileHandler(iid), completed_(std::move(completed)) {}

  // Invoke(operation, status).
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* operation, int status) {
    // A C++ exception must not cross the COM boundary into the runtime that calls Invoke. Whatever
    // the callback throws ends here, and the operation still gets S_OK.
    try {
      completed_(statusOf(asyncOutcome(operation, status)));
    } catch (...) {
    }
    return S_OK;
  }

 private:
  // The destructor is private, so the object cannot live on the stack or be deleted by outside
  // code. Friendship leaves its destruction to the base class.
  friend class AgileHandler<OutcomeCompleted>;
  ~OutcomeCompleted() = default;
  std::function<void(platform::Status)> completed_;
};

// A runtime object behind one of our node or file wrappers.
class Held {
 public:
  explicit Held(Ref<IInspectable> object) : object_(std::move(object)) {}
  virtual ~Held() = default;
  const Ref<IInspectable>& object() const { return object_; }

 private:
  // Keeps the runtime object alive for as long as the wrapper exists. It is stored as plain
  // IInspectable, so each method first asks it for the interface it needs.
  Ref<IInspectable> object_;
};

// Finds the runtime object behind a platform interface. StorageFile and AudioNode are unrelated to
// Held, so the cast goes sideways through the complete wrapper object, which derives from both. An
// empty pointer, or an implementation not built on Held, gives null. The result is borrowed: no
// reference is added, and the wrapper must outlive its use.
template <typename T>
IInspectable* objectOf(const std::shared_ptr<T>& wrapper) {
  auto* held = dynamic_cast<const Held*>(wrapper.get());
  return held ? held->object().get() : nullptr;
}

// Adds no calls of its own; it carries the storage file until createFileOutputNodeAsync unwraps it
// with objectOf.
class File final : public platform::StorageFile, public Held {
 public:
  using Held::Held;
};

class Input final : public platform::DeviceInputNode, public Held {
 public:
  using Held::Held;
  // Both ends are unwrapped and queried before the graph is touched, so a failure in either leaves
  // the connections as they were.
  Status addOutgoingConnection(const std::shared_ptr<platform::AudioNode>& to) override {
    Ref<IAudioInputNode> input;
    HRESULT hr = object().as(winrt_ids::IAudioInputNode, &input);
    Ref<IInspectable> node;
    IInspectable* target = objectOf(to);
    // Only a success is replaced by E_POINTER, so an earlier failure reaches the caller unchanged.
    // The same pattern recurs in the checks below.
    if (SUCCEEDED(hr) && !target) hr = E_POINTER;
    // A COM object may use a different address for each interface, so the pointer handed to
    // AddOutgoingConnection must come from a query for IAudioNode, even though it is held here as
    // IInspectable.
    if (SUCCEEDED(hr)) hr = target->QueryInterface(guid(winrt_ids::IAudioNode), reinterpret_cast<void**>(node.put()));
    if (SUCCEEDED(hr)) hr = input->AddOutgoingConnection(node.get());
    return statusOf(hr);
  }
};

class FileOutput final : public platform::FileOutputNode, public Held {
 public:
  using Held::Held;
  // The returned Status covers only starting the operation and attaching the handler; the outcome
  // of finalizing goes to `completed`. When this returns before a handler is attached, `completed`
  // never runs.
  Status finalizeAsync(std::function<void(Status)> completed) override {
    Ref<IAudioFileOutputNode> node;
    HRESULT hr = object().as(winrt_ids::IAudioFileOutputNode, &node);
    Ref<IAsyncOperationOfInterface> operation;
    if (SUCCEEDED(hr)) hr = node->FinalizeAsync(operation.put());
    if (SUCCEEDED(hr) && !operation) hr = E_POINTER;
    if (FAILED(hr)) return statusOf(hr);
    // The result (a transcode failure reason) is not examined.
    Ref<OutcomeCompleted> handler(
        new OutcomeCompleted(winrt_ids::AsyncOperationCompletedHandler_TranscodeFailureReason.id, std::move(completed)));
    // If the operation has already finished, the runtime invokes the handler at once, so
    // `completed` may run before this call returns. A caller must not hold a lock that its
    // callback also takes.
    return statusOf(operation->put_Completed(handler.get()));
  }
};

// A locked frame buffer: the audio buffer, a reference on it and its bytes.
class FrameBuffer final : public platform::FrameBuffer {
 public:
  FrameBuffer(Ref<IAudioBuffer> buffer, Ref<IInspectable> reference)
      : buffer_(std::move(buffer)), reference_(std::move(reference)) {}
  // Gives the address and the usable byte count. The pointer belongs to the locked buffer and must
  // not be used after this object is gone. On failure neither output is written.
  Status bytes(const uint8_t** data, uint32_t* length) override {
    UINT32 n = 0;
    HRESULT hr = buffer_->get_Length(&n);
    IMemoryBufferByteAccess* access = nullptr;
    if (SUCCEEDED(hr))
      hr = reference_->QueryInterface(guid(winrt_ids::IMemoryBufferByteAccess), reinterpret_cast<void**>(&access));
    BYTE* bytes = nullptr;
    UINT32 capacity = 0;
    if (SUCCEEDED(hr)) hr = access->GetBuffer(&bytes, &capacity);
    // Released by hand on success and failure alike, as this is a raw pointer. The bytes stay
    // reachable afterwards because reference_ still holds the memory.
    if (access) access->Release();
    // Length is the part in use and capacity the part allocated; the smaller one is reported, so a
    // reader cannot run past the memory. A length of 1920 with a capacity of 3840 gives 1920, and
    // a length of 4000 would give 3840.
    if (SUCCEEDED(hr)) {
      *data = bytes;
      *length = n < capacity ? n : capacity;
    }
    return statusOf(hr);
  }

 private:
  // Members are destroyed in reverse order, so the memory reference is let go before the audio
  // buffer it was created from. Swapping the two declarations would reverse that.
  Ref<IAudioBuffer> buffer_;
  Ref<IInspectable> reference_;
};

class FrameOutput final : public platform::FrameOutputNode, public Held {
 public:
  using Held::Held;
  // A success does not promise a buffer: with no frame the Status is good and *out is null.
  // Callers must check both. *out is cleared before the first return, so an old buffer is never
  // left in it.
  Status lockCurrentFrame(std::shared_ptr<platform::FrameBuffer>* out) override {
    // AudioBufferAccessMode's value for reading.
    constexpr int kRead = 0;
    Ref<IAudioFrameOutputNode> node;
    HRESULT hr = object().as(winrt_ids::IAudioFrameOutputNode, &node);
    Ref<IAudioFrame> frame;
    if (SUCCEEDED(hr)) hr = node->GetFrame(frame.put());
    *out = nullptr;
    if (FAILED(hr) || !frame) return statusOf(hr);
    Ref<IAudioBuffer> buffer;
    hr = frame->LockBuffer(kRead, buffer.put());
    Ref<IMemoryBuffer> memory;
    if (SUCCEEDED(hr)) hr = buffer.as(winrt_ids::IMemoryBuffer, &memory);
    Ref<IInspectable> reference;
    if (SUCCEEDED(hr)) hr = memory->CreateReference(reference.put());
    // The wrapper takes its own references to the buffer and the memory reference, which keeps
    // both alive after the locals here go out of scope.
    if (SUCCEEDED(hr) && reference) *out = std::make_shared<FrameBuffer>(buffer, reference);
    return statusOf(hr);
  }
};

// A reference to the same object as its IInspectable.
template <typename T>
Ref<IInspectable> inspectable(const Ref<T>& ref) {
  // Constructing a Ref from a raw pointer takes over a reference without adding one. Without this
  // AddRef, the source and the new Ref would both release the same count. An empty source gives an
  // empty result.
  if (ref) ref->AddRef();
  return Ref<IInspectable>(ref.get());
}

// The completion of a creation whose result has a status and the object
// (0 success); `make` wraps the object, or gives null when it cannot.
template <typename Base, typename Make>
OperationCompleted::Completed creationDone(const winrt_ids::Id& resultIid, Make make,
                                           platform::Created<Base> completed) {
  // Turns the runtime's result object into the three arguments of Created and calls `completed`
  // once on every path. Two kinds of failure stay apart: the operation itself failing, and the
  // operation succeeding with a non-zero creation status. A result with status 2, for example,
  // arrives as a good Status, 2 and null.
  return [resultIid, make, completed](HRESULT outcome, Ref<IInspectable> result) {
    // Stays -1 when the operation fails before its status can be read, so such a failure cannot
    // pass for creation status 0.
    int status = -1;
    Ref<ICreationResult> creation;
    if (SUCCEEDED(outcome) && !result) outcome = E_POINTER;
    // The graph, input and file results have different interface ids but are all read through the
    // one ICreationResult declaration, so resultIid must belong to the operation being completed.
    if (SUCCEEDED(outcome)) outcome = result.as(resultIid, &creation);
    if (SUCCEEDED(outcome)) outcome = creation->get_Status(&status);
    Ref<IInspectable> object;
    if (SUCCEEDED(outcome) && status == 0) outcome = creation->get_Object(object.put());
    std::shared_ptr<Base> made;
    // `make` may return null, which leaves a good Status and status 0 with no object. Receivers
    // therefore have to test the pointer as well.
    if (SUCCEEDED(outcome) && status == 0 && object) made = make(object);
    completed(statusOf(outcome), status, made);
  };
}


// The `make` step for Input and FileOutput. It queries nothing, so an object lacking the needed
// interface shows up only when a method of the wrapper is called.
template <typename Wrapper>
std::shared_ptr<Wrapper> wrap(Ref<IInspectable> object) {
  return std::make_shared<Wrapper>(std::move(object));
}

class Graph final : public platform::AudioGraph {
 public:
  explicit Graph(Ref<IAudioGraph> graph) : graph_(std::move(graph)) {}
  // Unlike wrap, this queries for the interface straight away, because Graph keeps a typed pointer
  // for its calls. An object without IAudioGraph gives null, which creationDone passes on.
  static std::shared_ptr<platform::AudioGraph> make(Ref<IInspectable> object) {
    Ref<IAudioGraph> graph;
    if (FAILED(object.as(winrt_ids::IAudioGraph, &graph))) return nullptr;
    return std::make_shared<Graph>(graph);
  }

  // Builds a PCM format object from the three numbers, then requests the input node in that
  // format. A failure up to the request is returned directly and `completed` is dropped without
  // being called.
  Status createDeviceInputNodeAsync(int category, const platform::PcmFormat& f,
                                    platform::Created<platform::DeviceInputNode> completed) override {
    Ref<IAudioEncodingPropertiesStatics> formats;
    HRESULT hr = encodingStatics(&formats);
    Ref<IInspectable> format;
    if (SUCCEEDED(hr)) hr = formats->CreatePcm(f.sampleRate, f.channels, f.bitsPerSample, format.put());
    Ref<IAsyncOperationOfInterface> operation;
    if (SUCCEEDED(hr)) hr = graph_->CreateDeviceInputNodeWithFormatAsync(category, format.get(), operation.put());
    if (FAILED(hr)) return statusOf(hr);
    return statusOf(whenCompleted(operation.get(),
                                  winrt_ids::AsyncOperationCompletedHandler_CreateAudioDeviceInputNodeResult.id,
                                  creationDone<platform::DeviceInputNode>(winrt_ids::ICreateAudioDeviceInputNodeResult,
                                                                          wrap<Input>, std::move(completed))));
  }
  Status createFileOutputNodeAsync(const std::shared_ptr<platform::StorageFile>& file, const platform::Mp3Profile& p,
                                   platform::Created<platform::FileOutputNode> completed) override {
    Ref<IMediaEncodingProfileStatics> profiles;
    HRESULT hr = activationFactory(L"Windows.Media.MediaProperties.MediaEncodingProfile",
                                   winrt_ids::IMediaEncodingProfileStatics, reinterpret_cast<void**>(profiles.put()));
    Ref<IInspectable> profileObject;
    // The quality yields a complete MP3 profile with audio properties of its own. The ones built
    // below from the sample rate, channels and bit rate then take their place, so those numbers
    // decide the encoding.
    if (SUCCEEDED(hr)) hr = profiles->CreateMp3(p.quality, profileObject.put());
    Ref<IMediaEncodingProfile> profile;
    if (SUCCEEDED(hr)) hr = profileObject.as(winrt_ids::IMediaEncodingProfile, &profile);
    Ref<IAudioEncodingPropertiesStatics> formats;
    if (SUCCEEDED(hr)) hr = encodingStatics(&formats);
    Ref<IInspectable> audio;
    if (SUCCEEDED(hr)) hr = formats->CreateMp3(p.sampleRate, p.channels, p.bitRate, audio.put());
    // Changes the same object that profileObject refers to, so it has to come before the node is
    // requested with profileObject below.
    if (SUCCEEDED(hr)) hr = profile->put_Audio(audio.get());
    // Borrowed from `file`, which the caller's reference keeps alive during this call. An empty
    // `file` ends in E_POINTER before the graph is asked.
    IInspectable* storage = objectOf(file);
    if (SUCCEEDED(hr) && !storage) hr = E_POINTER;
    Ref<IAsyncOperationOfInterface> operation;
    if (SUCCEEDED(hr))
      hr = graph_->CreateFileOutputNodeWithFileProfileAsync(storage, profileObject.get(), operation.put());
    if (FAILED(hr)) return statusOf(hr);
    return statusOf(whenCompleted(operation.get(),
                                  winrt_ids::AsyncOperationCompletedHandler_CreateAudioFileOutputNodeResult.id,
                                  creationDone<platform::FileOutputNode>(winrt_ids::ICreateAudioFileOutputNodeResult,
                                                                         wrap<FileOutput>, std::move(completed))));
  }
  // The one node made synchronously, so no callback is involved. *out is written only on success
  // and otherwise keeps what the caller had in it.
  Status createFrameOutputNode(std::shared_ptr<platform::FrameOutputNode>* out) override {
    Ref<IAudioFrameOutputNode> node;
    HRESULT hr = graph_->CreateFrameOutputNode(node.put());
    if (SUCCEEDED(hr) && !node) hr = E_POINTER;
    if (SUCCEEDED(hr)) *out = std::make_shared<FrameOutput>(inspectable(node));
    return statusOf(hr);
  }
  Status start() override { return statusOf(graph_->Start()); }
  Status stop() override { return statusOf(graph_->Stop()); }
  Status resetAllNodes() override { return statusOf(graph_->ResetAllNodes()); }
  // The handler runs on the backend's threads. AudioGraph declares no call to remove it, so
  // whatever it captures must stay valid for as long as the graph can raise the event.
  Status addQuantumProcessed(platform::Handler handler, platform::EventToken* token) override {
    Ref<Delegate> delegate(new Delegate(winrt_ids::TypedEventHandler_AudioGraph_Object.id, std::move(handler)));
    return statusOf(graph_->add_QuantumProcessed(delegate.get(), token));
  }
  // Closing goes through IClosable, which ends the graph's work without waiting for the last
  // reference. graph_ is still held afterwards, so later calls reach a closed graph and answer
  // with its failure.
  Status close() override {
    Ref<IClosable> closable;
    HRESULT hr = graph_.as(winrt_ids::IClosable, &closable);
    if (SUCCEEDED(hr)) hr = closable->Close();
    return statusOf(hr);
  }

 private:
  static HRESULT encodingStatics(Ref<IAudioEncodingPropertiesStatics>* out) {
    return activationFactory(L"Windows.Media.MediaProperties.AudioEncodingProperties",
                             winrt_ids::IAudioEncodingPropertiesStatics, reinterpret_cast<void**>(out->put()));
  }
  Ref<IAudioGraph> graph_;
};

}  // namespace

// Runs in two stages, since the settings object has to exist before the graph can be requested
// with it. A failure in either is returned directly, and `completed` is then not called; later
// outcomes go through creationDone.
platform::Status createAudioGraphAsync(const platform::GraphSettings& settings,
                                       platform::Created<platform::AudioGraph> completed) {
  Ref<IAudioGraphSettingsFactory> settingsFactory;
  HRESULT hr = activationFactory(L"Windows.Media.Audio.AudioGraphSettings", winrt_ids::IAudioGraphSettingsFactory,
                                 reinterpret_cast<void**>(settingsFactory.put()));
  Ref<IInspectable> graphSettings;
  if (SUCCEEDED(hr)) hr = settingsFactory->Create(settings.renderCategory, graphSettings.put());
  Ref<IAudioGraphStatics> graphs;
  if (SUCCEEDED(hr))
    hr = activationFactory(L"Windows.Media.Audio.AudioGraph", winrt_ids::IAudioGraphStatics,
                           reinterpret_cast<void**>(graphs.put()));
  Ref<IAsyncOperationOfInterface> operation;
  if (SUCCEEDED(hr)) hr = graphs->CreateAsync(graphSettings.get(), operation.put());
  if (FAILED(hr)) return statusOf(hr);
  return statusOf(whenCompleted(operation.get(), winrt_ids::AsyncOperationCompletedHandler_CreateAudioGraphResult.id,
                                creationDone<platform::AudioGraph>(winrt_ids::ICreateAudioGraphResult, Graph::make,
                                                                   std::move(completed))));
}

// The runtime opens an existing file and does not create one, so the file must be there first, and
// its path must be absolute.
platform::Status storageFileFromPathAsync(const std::wstring& path, platform::Created<platform::StorageFile> completed) {
  Ref<IStorageFileStatics> files;
  HRESULT hr = activationFactory(L"Windows.Storage.StorageFile", winrt_ids::IStorageFileStatics,
                                 reinterpret_cast<void**>(files.put()));
  HString text(path);
  // Reports whether the string could be made, but only when the factory was obtained, so the first
  // failure is the one returned.
  if (SUCCEEDED(hr)) hr = text.created();
  Ref<IAsyncOperationOfInterface> operation;
  if (SUCCEEDED(hr)) hr = files->GetFileFromPathAsync(text.get(), operation.put());
  if (FAILED(hr)) return statusOf(hr);
  // This operation yields the file itself, with no creation result around it, so creationDone does
  // not fit. The middle argument is 0 even on failure; the Status and the pointer tell whether
  // there is a file.
  return statusOf(whenCompleted(operation.get(), winrt_ids::AsyncOperationCompletedHandler_StorageFile.id,
                                [completed](HRESULT outcome, Ref<IInspectable> file) {
                                  if (SUCCEEDED(outcome) && !file) outcome = E_POINTER;
                                  completed(statusOf(outcome), 0,
                                            SUCCEEDED(outcome) ? std::make_shared<File>(file) : nullptr);
                                }));
}

}  // namespace tellwick::winrt
