// Windows.Media.SpeechSynthesis, the synthesized stream, and the playback
// item over it with its timed metadata tracks and word cues.
#include "platform/winrt/speech_synthesis.h"

#include <map>
#include <mutex>

#include "platform/winrt/delegate.h"
#include "platform/winrt/runtime.h"
#include "platform/winrt/synthesis_declarations.h"
#include "platform/winrt/synthesis_ids.h"

namespace tellwick::winrt {
namespace {

using platform::Status;

// Wraps the Windows speech synthesizer in the platform interfaces and turns each HRESULT into a
// platform status. Control starts at the free functions: createSpeechSynthesizer gives a
// synthesizer, whose asynchronous synthesis hands a Stream to a callback, and createPlaybackItem
// turns that stream into an Item with Tracks, whose events deliver Cues. Each wrapper holds a
// counted reference to its runtime object, and dynamic_cast recovers our wrapper where a platform
// object comes back in. Inside a method, hr carries the first failure and the SUCCEEDED tests skip
// the later steps. The voice wrappers share one process-wide table, guarded by a mutex.
const wchar_t kSynthesizerClass[] = L"Windows.Media.SpeechSynthesis.SpeechSynthesizer";

// The getter is passed as a member pointer so that the three string properties of a voice share
// one path. Out is assigned even when the getter fails, so callers must look at the status and not
// at the text.
Status textOf(HRESULT (STDMETHODCALLTYPE IVoiceInformation::*get)(HSTRING*), IVoiceInformation* voice,
              std::wstring* out) {
  HString value;
  HRESULT hr = (voice->*get)(value.put());
  *out = value.text();
  return statusOf(hr);
}

// The wrapper's reference keeps the runtime voice alive, which wrapVoice relies on for its table
// keys. get() lends the pointer to Synthesizer::setVoice without passing on ownership.
class Voice final : public platform::Voice {
 public:
  explicit Voice(Ref<IVoiceInformation> voice) : voice_(std::move(voice)) {}
  Status id(std::wstring* out) override { return textOf(&IVoiceInformation::get_Id, voice_.get(), out); }
  Status displayName(std::wstring* out) override {
    return textOf(&IVoiceInformation::get_DisplayName, voice_.get(), out);
  }
  Status language(std::wstring* out) override { return textOf(&IVoiceInformation::get_Language, voice_.get(), out); }
  IVoiceInformation* get() const { return voice_.get(); }

 private:
  Ref<IVoiceInformation> voice_;
};

// One wrapper per runtime voice object, so the same voice compares equal.
platform::VoiceRef wrapVoice(Ref<IVoiceInformation> voice) {
  static std::mutex lock;
  // The keys are plain addresses and hold no reference. While a wrapper lives, it keeps its voice
  // alive, so the address can't be reused; once it is gone, lock() fails and the slot is
  // overwritten, so a new object at the same address gets its own wrapper. Weak pointers keep the
  // table from extending a voice's life.
  static std::map<IUnknown*, std::weak_ptr<platform::Voice>> known;
  if (!voice) return nullptr;
  // COM promises one IUnknown pointer per object, whichever interface the query starts from. Other
  // interface pointers to the same object may differ, so they would not do as keys.
  Ref<IUnknown> identity;
  // Without an identity there is no key, so this wrapper stays out of the table and a later call
  // for the same voice makes another one.
  if (FAILED(voice->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.put()))))
    return std::make_shared<Voice>(voice);
  // Held from the lookup until the new wrapper is stored; otherwise two threads could each make a
  // wrapper for one voice, and the two would compare unequal.
  std::lock_guard<std::mutex> hold(lock);
  auto& slot = known[identity.get()];
  if (auto held = slot.lock()) return held;
  auto made = std::make_shared<Voice>(voice);
  slot = made;
  return made;
}

// The installed voices are static members of the synthesizer class, so they are reached through
// its activation factory and need no synthesizer instance.
HRESULT voiceStatics(Ref<IInstalledVoicesStatic>* out) {
  return activationFactory(kSynthesizerClass, winrt_ids::IInstalledVoicesStatic, reinterpret_cast<void**>(out->put()));
}

// Holds the buffer that one Stream::readAsync delivered. It copies bytes out on request and keeps
// no read position of its own.
class ReadBuffer final : public platform::ReadBuffer {
 public:
  explicit ReadBuffer(Ref<IBuffer> buffer) : buffer_(std::move(buffer)) {}
  Status length(uint32_t* out) override {
    UINT32 n = 0;
    HRESULT hr = buffer_->get_Length(&n);
    *out = n;
    return statusOf(hr);
  }
  // The caller provides room for count bytes, and count should not exceed length(). Each call
  // makes a new reader, which starts at the front: two calls with a count of 100 both give the
  // first 100 bytes, not bytes 0 to 99 and then 100 to 199.
  Status readBytes(uint8_t* out, uint32_t count) override {
    Ref<IDataReaderStatics> readers;
    HRESULT hr = activationFactory(L"Windows.Storage.Streams.DataReader", winrt_ids::IDataReaderStatics,
                                   reinterpret_cast<void**>(readers.put()));
    Ref<IDataReader> reader;
    if (SUCCEEDED(hr)) hr = readers->FromBuffer(buffer_.get(), reader.put());
    if (SUCCEEDED(hr)) hr = reader->ReadBytes(count, out);
    return statusOf(hr);
  }

 private:
  Ref<IBuffer> buffer_;
};

// The completion of a stream read (IAsyncOperationWithProgress<IBuffer,
// UInt32>): the outcome and, on success, the buffer (never null then).
class ReadCompleted final : public AgileHandler<ReadCompleted> {
 public:
  using Completed = std::function<void(HRESULT, Ref<IBuffer>)>;
  explicit ReadCompleted(Completed completed)
      : AgileHandler(winrt_ids::AsyncOperationWithProgressCompletedHandler_IBuffer_UInt32.id),
        completed_(std::move(completed)) {}

  // Invoke(operation, status).
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* operation, int status) {
    // An exception must not cross the COM boundary into the runtime, so whatever the callback
    // throws ends here and the runtime still gets S_OK.
    try {
      // The outcome is settled first because GetResults is meant for an operation that has
      // completed successfully.
      HRESULT hr = asyncOutcome(operation, status);
      Ref<IBuffer> result;
      if (SUCCEEDED(hr) && operation)
        hr = static_cast<IAsyncOperationWithProgressOf*>(operation)->GetResults(result.put());
      // A success without a buffer becomes a failure, so the callback can use the buffer after
      // checking the HRESULT alone.
      if (SUCCEEDED(hr) && !result) hr = E_POINTER;
      completed_(hr, result);
    } catch (...) {
    }
    return S_OK;
  }

 private:
  // The private destructor rules out stack objects and outside deletes. The handler has to be made
  // with new and held by reference count, with the base class as the one outsider able to destroy
  // it.
  friend class AgileHandler<ReadCompleted>;
  ~ReadCompleted() = default;
  Completed completed_;
};

// Keeps the stream as a plain IInspectable and queries for the interface each operation needs:
// content type, random access or input. createPlaybackItem takes the same object through object().
class Stream final : public platform::SynthesisStream {
 public:
  explicit Stream(Ref<IInspectable> stream) : stream_(std::move(stream)) {}
  const Ref<IInspectable>& object() const { return stream_; }

  Status contentType(std::wstring* out) override {
    Ref<IContentTypeProvider> provider;
    HRESULT hr = stream_.as(winrt_ids::IContentTypeProvider, &provider);
    HString value;
    if (SUCCEEDED(hr)) hr = provider->get_ContentType(value.put());
    *out = value.text();
    return statusOf(hr);
  }
  Status position(uint64_t* out) override { return random([&](IRandomAccessStream* s) { return s->get_Position(out); }); }
  Status size(uint64_t* out) override { return random([&](IRandomAccessStream* s) { return s->get_Size(out); }); }
  // A failed status from the steps before the handler is attached means completed is not called.
  // After a successful return the outcome arrives through completed, with a null buffer on
  // failure.
  Status readAsync(uint32_t capacity,
                   std::function<void(Status, std::shared_ptr<platform::ReadBuffer>)> completed) override {
    Ref<IBufferFactory> buffers;
    HRESULT hr = activationFactory(L"Windows.Storage.Streams.Buffer", winrt_ids::IBufferFactory,
                                   reinterpret_cast<void**>(buffers.put()));
    Ref<IBuffer> buffer;
    if (SUCCEEDED(hr)) hr = buffers->Create(capacity, buffer.put());
    Ref<IInputStream> input;
    if (SUCCEEDED(hr)) hr = stream_.as(winrt_ids::IInputStream, &input);
    Ref<IAsyncOperationWithProgressOf> read;
    constexpr int kNoOptions = 0;
    if (SUCCEEDED(hr)) hr = input->ReadAsync(buffer.get(), capacity, kNoOptions, read.put());
    // Guards the put_Completed call below, which would otherwise go through a null pointer if the
    // runtime reported success without an operation.
    if (SUCCEEDED(hr) && !read) hr = E_POINTER;
    if (FAILED(hr)) return statusOf(hr);
    // The lambda copies completed, because the handler outlives this call. It wraps the buffer
    // from the operation's result and not the one created above, since the runtime may return a
    // different buffer from the one it was given.
    Ref<ReadCompleted> handler(new ReadCompleted([completed](HRESULT outcome, Ref<IBuffer> result) {
      completed(statusOf(outcome), SUCCEEDED(outcome) ? std::make_shared<ReadBuffer>(result) : nullptr);
    }));
    return statusOf(read->put_Completed(handler.get()));
  }

 private:
  // Shared by position() and size(): queries for the random access interface and runs fn on it
  // only if the query succeeded, so fn never sees a failed query's pointer.
  template <typename Fn>
  Status random(Fn fn) {
    Ref<IRandomAccessStream> random;
    HRESULT hr = stream_.as(winrt_ids::IRandomAccessStream, &random);
    if (SUCCEEDED(hr)) hr = fn(random.get());
    return statusOf(hr);
  }
  Ref<IInspectable> stream_;
};

// The base interface covers voice and synthesis. Options and closing live on other interfaces of
// the same object, so those methods query for them on each call, and an interface the system lacks
// shows up as a failed status.
class Synthesizer final : public platform::SpeechSynthesizer {
 public:
  explicit Synthesizer(Ref<ISpeechSynthesizer> synthesizer) : synthesizer_(std::move(synthesizer)) {}

  Status setIncludeWordBoundaryMetadata(bool on) override {
    Ref<ISpeechSynthesizerOptions> options;
    HRESULT hr = optionsOf(&options);
    // The runtime's boolean is a one-byte integer type, hence the explicit 1 or 0.
    if (SUCCEEDED(hr)) hr = options->put_IncludeWordBoundaryMetadata(on ? 1 : 0);
    return statusOf(hr);
  }
  Status setAudioPitch(double pitch) override {
    return options2([&](ISpeechSynthesizerOptions2* o) { return o->put_AudioPitch(pitch); });
  }
  Status setAudioVolume(double volume) override {
    return options2([&](ISpeechSynthesizerOptions2* o) { return o->put_AudioVolume(volume); });
  }
  Status setSpeakingRate(double rate) override {
    return options2([&](ISpeechSynthesizerOptions2* o) { return o->put_SpeakingRate(rate); });
  }
  // A null voice, or one that is not our wrapper, fails the cast and is passed on as a null voice.
  Status setVoice(const platform::VoiceRef& voice) override {
    auto* ours = dynamic_cast<Voice*>(voice.get());
    return statusOf(synthesizer_->put_Voice(ours ? ours->get() : nullptr));
  }
  // As with Stream::readAsync, a failure to start is returned and completed stays uncalled; once
  // started, the result comes through completed.
  Status synthesizeTextToStreamAsync(
      const std::wstring& text,
      std::function<void(Status, std::shared_ptr<platform::SynthesisStream>)> completed) override {
    HString value(text);
    // Creating the runtime string can fail, and checking here keeps a failed string from being
    // spoken as if it were the caller's text.
    HRESULT hr = value.created();
    Ref<IAsyncOperationOfInterface> operation;
    if (SUCCEEDED(hr)) hr = synthesizer_->SynthesizeTextToStreamAsync(value.get(), operation.put());
    if (FAILED(hr)) return statusOf(hr);
    // The id names the handler type for this particular result type. Each instantiation of a
    // generic runtime delegate has its own interface id, so it must change if the result type
    // does.
    return statusOf(whenCompleted(operation.get(), winrt_ids::AsyncOperationCompletedHandler_SpeechSynthesisStream.id,
                                  [completed](HRESULT outcome, Ref<IInspectable> stream) {
                                    // Turns a success without a stream into a failure, so a
                                    // successful status comes with a usable stream.
                                    if (SUCCEEDED(outcome) && !stream) outcome = E_POINTER;
                                    completed(statusOf(outcome),
                                              SUCCEEDED(outcome) ? std::make_shared<Stream>(stream) : nullptr);
                                  }));
  }
  Status close() override {
    Ref<IClosable> closable;
    HRESULT hr = synthesizer_.as(winrt_ids::IClosable, &closable);
    if (SUCCEEDED(hr)) hr = closable->Close();
    return statusOf(hr);
  }

 private:
  // Goes from the synthesizer to its second interface and on to the options object. A null options
  // object counts as E_POINTER, so callers may use the result once the HRESULT succeeds.
  HRESULT optionsOf(Ref<ISpeechSynthesizerOptions>* out) {
    Ref<ISpeechSynthesizer2> second;
    HRESULT hr = synthesizer_.as(winrt_ids::ISpeechSynthesizer2, &second);
    if (SUCCEEDED(hr)) hr = second->get_Options(out->put());
    if (SUCCEEDED(hr) && !*out) hr = E_POINTER;
    return hr;
  }
  // Pitch, volume and rate sit on a later options interface, so this adds one more query to
  // optionsOf and then lets fn make the single setter call.
  template <typename Fn>
  Status options2(Fn fn) {
    Ref<ISpeechSynthesizerOptions> options;
    HRESULT hr = optionsOf(&options);
    Ref<ISpeechSynthesizerOptions2> second;
    if (SUCCEEDED(hr)) hr = options.as(winrt_ids::ISpeechSynthesizerOptions2, &second);
    if (SUCCEEDED(hr)) hr = fn(second.get());
    return statusOf(hr);
  }
  Ref<ISpeechSynthesizer> synthesizer_;
};

class Cue final : public platform::SpeechCue {
 public:
  explicit Cue(Ref<ISpeechCue> cue) : cue_(std::move(cue)) {}
  Status text(std::wstring* out) override {
    HString value;
    HRESULT hr = cue_->get_Text(value.put());
    *out = value.text();
    return statusOf(hr);
  }
  Status startPositionInInput(int32_t* out) override { return position(&ISpeechCue::get_StartPositionInInput, out); }
  Status endPositionInInput(int32_t* out) override { return position(&ISpeechCue::get_EndPositionInInput, out); }

 private:
  // The runtime gives a position as a nullable boxed integer. A missing one leaves 0 with a
  // successful status, the same answer as for a cue that starts at character 0, so a caller can't
  // tell the two apart.
  Status position(HRESULT (STDMETHODCALLTYPE ISpeechCue::*get)(IReferenceInt32**), int32_t* out) {
    Ref<IReferenceInt32> value;
    HRESULT hr = (cue_.get()->*get)(value.put());
    *out = 0;
    INT32 n = 0;
    if (SUCCEEDED(hr) && value) hr = value->get_Value(&n);
    if (SUCCEEDED(hr)) *out = n;
    return statusOf(hr);
  }
  Ref<ISpeechCue> cue_;
};

// Wraps one timed metadata track, as handed out by Item::trackAt. Its id comes from the general
// media track interface, while kind and cue events come from the timed one.
class Track final : public platform::MetadataTrack {
 public:
  explicit Track(Ref<ITimedMetadataTrack> track) : track_(std::move(track)) {}
  Status id(std::wstring* out) override {
    Ref<IMediaTrack> media;
    HRESULT hr = track_.as(winrt_ids::IMediaTrack, &media);
    HString value;
    if (SUCCEEDED(hr)) hr = media->get_Id(value.put());
    *out = value.text();
    return statusOf(hr);
  }
  Status kind(int* out) override { return statusOf(track_->get_TimedMetadataKind(out)); }
  Status addCueEntered(platform::CueHandler handler, platform::EventToken* token) override {
    return statusOf(track_->add_CueEntered(cueCallback(std::move(handler)).get(), token));
  }
  Status addCueExited(platform::CueHandler handler, platform::EventToken* token) override {
    return statusOf(track_->add_CueExited(cueCallback(std::move(handler)).get(), token));
  }

 private:
  // Builds the delegate for both the entered and exited events, which share one handler type. The
  // lambda owns a copy of the handler, so the handler lasts as long as the delegate does.
  static Ref<ArgsDelegate> cueCallback(platform::CueHandler handler) {
    return Ref<ArgsDelegate>(new ArgsDelegate(
        winrt_ids::TypedEventHandler_TimedMetadataTrack_MediaCueEventArgs.id,
        [handler](IInspectable* args) {
          Ref<IMediaCueEventArgs> event;
          Ref<IInspectable> cue;
          Ref<ISpeechCue> speech;
          if (args && SUCCEEDED(args->QueryInterface(guid(winrt_ids::IMediaCueEventArgs),
                                                     reinterpret_cast<void**>(event.put()))) &&
              SUCCEEDED(event->get_Cue(cue.put())) && cue)
            cue.as(winrt_ids::ISpeechCue, &speech);
          // The handler runs for each event: if the arguments can't be read or the cue is not a
          // speech cue, it gets null and must check for that.
          handler(speech ? std::make_shared<Cue>(speech) : nullptr);
        }));
  }
  Ref<ITimedMetadataTrack> track_;
};

// Fetches the track list afresh on each call, so indexes refer to the list as it is at that moment
// and may shift when tracks change.
class Item final : public platform::PlaybackItem {
 public:
  explicit Item(Ref<IMediaPlaybackItem> item) : item_(std::move(item)) {}
  IInspectable* get() const { return item_.get(); }

  Status trackCount(uint32_t* out) override {
    Ref<IVectorViewOfInterface> tracks;
    HRESULT hr = item_->get_TimedMetadataTracks(tracks.put());
    UINT32 n = 0;
    // A missing list counts as zero tracks and not as an error.
    if (SUCCEEDED(hr) && tracks) hr = tracks->get_Size(&n);
    *out = n;
    return statusOf(hr);
  }
  Status trackAt(uint32_t index, std::shared_ptr<platform::MetadataTrack>* out) override {
    Ref<IVectorViewOfInterface> tracks;
    HRESULT hr = item_->get_TimedMetadataTracks(tracks.put());
    Ref<IInspectable> object;
    if (SUCCEEDED(hr) && tracks) hr = tracks->GetAt(index, object.put());
    Ref<ITimedMetadataTrack> track;
    if (SUCCEEDED(hr) && object) hr = object.as(winrt_ids::ITimedMetadataTrack, &track);
    *out = SUCCEEDED(hr) && track ? std::make_shared<Track>(track) : nullptr;
    return statusOf(hr);
  }
  Status setPresentationMode(uint32_t index, int mode) override {
    Ref<IVectorViewOfInterface> tracks;
    HRESULT hr = item_->get_TimedMetadataTracks(tracks.put());
    Ref<IMediaPlaybackTimedMetadataTrackList> list;
    // The track view also implements the list interface that sets presentation modes, so the index
    // here is the same one trackAt takes.
    if (SUCCEEDED(hr)) hr = tracks.as(winrt_ids::IMediaPlaybackTimedMetadataTrackList, &list);
    if (SUCCEEDED(hr)) hr = list->SetPresentationMode(index, mode);
    return statusOf(hr);
  }
  Status addTracksChanged(std::function<void(int, uint32_t)> handler, platform::EventToken* token) override {
    Ref<ArgsDelegate> callback(new ArgsDelegate(
        winrt_ids::TypedEventHandler_MediaPlaybackItem_IVectorChangedEventArgs.id,
        [handler](IInspectable* args) {
          Ref<IVectorChangedEventArgs> change;
          // These starting values never reach the handler, which runs only after both getters
          // succeed. Unlike the cue handlers, it is skipped when the arguments can't be read.
          int kind = -1;
          UINT32 index = 0;
          if (args && SUCCEEDED(args->QueryInterface(guid(winrt_ids::IVectorChangedEventArgs),
                                                     reinterpret_cast<void**>(change.put()))) &&
              SUCCEEDED(change->get_CollectionChange(&kind)) && SUCCEEDED(change->get_Index(&index)))
            handler(kind, index);
        }));
    return statusOf(item_->add_TimedMetadataTracksChanged(callback.get(), token));
  }

 private:
  Ref<IMediaPlaybackItem> item_;
};

}  // namespace

// Out is written only on success; on failure it keeps whatever the caller had in it.
platform::Status createSpeechSynthesizer(std::shared_ptr<platform::SpeechSynthesizer>* out) {
  Ref<IInspectable> instance;
  HRESULT hr = activateInstance(kSynthesizerClass, &instance);
  Ref<ISpeechSynthesizer> synthesizer;
  if (SUCCEEDED(hr)) hr = instance.as(winrt_ids::ISpeechSynthesizer, &synthesizer);
  if (SUCCEEDED(hr)) *out = std::make_shared<Synthesizer>(synthesizer);
  return statusOf(hr);
}

platform::Status allVoices(std::vector<platform::VoiceRef>* out) {
  Ref<IInstalledVoicesStatic> statics;
  HRESULT hr = voiceStatics(&statics);
  Ref<IVectorViewOfInterface> list;
  if (SUCCEEDED(hr)) hr = statics->get_AllVoices(list.put());
  UINT32 size = 0;
  if (SUCCEEDED(hr) && list) hr = list->get_Size(&size);
  out->clear();
  // The loop stops at the first failure and keeps what it has. With three voices and a failure at
  // index 1, out holds one voice and the status is the failure.
  for (UINT32 i = 0; SUCCEEDED(hr) && i < size; ++i) {
    Ref<IInspectable> object;
    hr = list->GetAt(i, object.put());
    Ref<IVoiceInformation> voice;
    if (SUCCEEDED(hr) && object) hr = object.as(winrt_ids::IVoiceInformation, &voice);
    if (SUCCEEDED(hr)) out->push_back(wrapVoice(voice));
  }
  return statusOf(hr);
}

// Goes through wrapVoice, so the default voice is the same object as its entry from allVoices
// while that entry is still held. Out becomes null on failure.
platform::Status defaultVoice(platform::VoiceRef* out) {
  Ref<IInstalledVoicesStatic> statics;
  HRESULT hr = voiceStatics(&statics);
  Ref<IVoiceInformation> voice;
  if (SUCCEEDED(hr)) hr = statics->get_DefaultVoice(voice.put());
  *out = SUCCEEDED(hr) ? wrapVoice(voice) : nullptr;
  return statusOf(hr);
}

platform::Status createPlaybackItem(const std::shared_ptr<platform::SynthesisStream>& stream,
                                    const std::wstring& contentType, std::shared_ptr<platform::PlaybackItem>* out) {
  // Only a Stream made here carries a runtime object to play. A null pointer or another
  // implementation fails the cast and is refused before out is touched.
  auto* ours = dynamic_cast<Stream*>(stream.get());
  if (!ours) return statusOf(E_POINTER);
  Ref<IRandomAccessStream> random;
  HRESULT hr = ours->object().as(winrt_ids::IRandomAccessStream, &random);
  Ref<IMediaSourceStatics> sources;
  if (SUCCEEDED(hr))
    hr = activationFactory(L"Windows.Media.Core.MediaSource", winrt_ids::IMediaSourceStatics,
                           reinterpret_cast<void**>(sources.put()));
  HString type(contentType);
  if (SUCCEEDED(hr)) hr = type.created();
  // Typed as IInspectable but holding the pointer exactly as CreateFromStream returned it, which
  // is the interface the item factory's Create expects.
  Ref<IInspectable> source;
  if (SUCCEEDED(hr))
    hr = sources->CreateFromStream(random.get(), type.get(), reinterpret_cast<void**>(source.put()));
  Ref<IMediaPlaybackItemFactory> items;
  if (SUCCEEDED(hr))
    hr = activationFactory(L"Windows.Media.Playback.MediaPlaybackItem", winrt_ids::IMediaPlaybackItemFactory,
                           reinterpret_cast<void**>(items.put()));
  Ref<IMediaPlaybackItem> item;
  if (SUCCEEDED(hr)) hr = items->Create(source.get(), item.put());
  if (SUCCEEDED(hr) && !item) hr = E_POINTER;
  if (SUCCEEDED(hr)) *out = std::make_shared<Item>(item);
  return statusOf(hr);
}

// The pointer is borrowed: it stays valid while the playback item lives, and a caller that keeps
// it longer must add its own reference. Null comes back for an item not made here.
IInspectable* playbackItemObject(const std::shared_ptr<platform::PlaybackItem>& item) {
  auto* ours = dynamic_cast<Item*>(item.get());
  return ours ? ours->get() : nullptr;
}

}  // namespace tellwick::winrt
