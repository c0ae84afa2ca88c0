/*
 * Runs a cloud or embedded speech recogniser through the SDK's C interface and passes its events
 * to the host as state, hypothesis and result callbacks. The setters only store values;
 * StartRecognizer turns them into a configuration, creates a recogniser, connects the handlers and
 * starts it. Handlers move the state on, and the end of speech or of the session lets the
 * recogniser go. lock_ guards the state, the host callbacks and the current recogniser, while the
 * events started_ and stopped_ carry progress from the handlers to the calls that wait. SDK calls
 * and host callbacks are made with lock_ free, since either may lead back into this class.
 */
#include "cloud_recognizer.h"

#include <cstring>
#include <utility>

#include "logging.h"

namespace OrvanelTellwick {
namespace {

using tellwick::sdk::Handle;

// How long StartRecognizer and StopRecognizer wait for their own handler's signal. It comes on top
// of the SDK wait below, so a stop can block for about 30 + 5 = 35 seconds.
constexpr DWORD kSessionWaitMs = 5000;
// Bound on the SDK's own waits for a start or stop to complete.
constexpr uint32_t kSdkWaitMs = 30000;

// The first call measures and the second converts. The length is passed explicitly, so no
// terminator is counted into the result. Empty input returns early because the API rejects a
// length of 0, and a failed measurement gives an empty string.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

void entry(const char* operation) {
  tellwick::DebugPrint(L"%s\n", wide(std::string("OrvanelTellwick::AzuraSpeechRecognizer::") + operation).c_str());
}

// What the host's state callback sees for each state of ours.
int hostState(int state) {
  // States 3 and 4, a result and a no-match, still show as 2 to the host, because the session goes
  // on after them. States 5, 6 and 7 show as 0, as does a number outside the table.
  static const int kHost[] = {0, 1, 2, 2, 2, 0, 0, 0};
  return state >= 0 && state < 8 ? kHost[state] : 0;
}

// An exception from host code ends here, so the handler that made the call still finishes its own
// work, such as the stop that follows a no-match.
template <typename Fn>
void callHost(Fn call) {
  try {
    call();
  } catch (...) {
  }
}

// An SDK handle released with its function when it goes.
class Owned {
 public:
  Owned(Handle handle, tellwick::sdk::Result(__stdcall* release)(Handle)) : handle_(handle), release_(release) {}
  ~Owned() {
    // A zero handle is never released, so an Owned may wrap a handle that was not filled in or one
    // already given up through release().
    if (handle_ && release_) release_(handle_);
  }
  // A copy would release the same handle twice.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Handle get() const { return handle_; }
  Handle release() { return std::exchange(handle_, 0); }

 private:
  Handle handle_;
  tellwick::sdk::Result(__stdcall* release_)(Handle);
};

}  // namespace

// Widened before the multiplication: 3,000,000 seconds gives "3000000000", which a 32-bit int
// cannot hold. The result is text because the SDK's property bag takes strings.
std::string secondsToMsText(int seconds) { return std::to_string(static_cast<int64_t>(seconds) * 1000); }

// Works on its own copy and masks each secret wherever it occurs: with the secret "abcd",
// "key=abcd&x" becomes "key=***&x".
std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // An empty secret matches at every position, so the loop below would insert stars without end.
    if (secret.empty()) continue;
    // The search resumes behind the three stars just written. A secret that itself consists of
    // stars would otherwise be found again in its own mask.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  return text;
}

// The callbacks' context: valid while the SDK recogniser lives, since the
// SDK calls no callback once its handle is released.
struct AzuraSpeechRecognizer::Session {
  AzuraSpeechRecognizer* owner;
};

// Shared between m_vRecognizer and whichever calls or handlers are using it; the last reference to
// go releases the SDK handle. The address of its session is both the callback context and the mark
// by which a handler recognises the current recogniser, so the object must stay where it was
// created.
class AzuraSpeechRecognizer::Recognizer {
 public:
  Recognizer(tellwick::sdk::Library& sdk, Handle handle, AzuraSpeechRecognizer* owner)
      : sdk_(sdk), handle(handle), session{owner} {}
  ~Recognizer() { sdk_.recognizer_handle_release_(handle); }
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  tellwick::sdk::Library& sdk_;
  const Handle handle;
  Session session;
};

AzuraSpeechRecognizer::AzuraSpeechRecognizer() {
  entry("AzuraSpeechRecognizer");
  // Both events are manual-reset and begin unset. A signal given before the waiter arrives is
  // kept, which the single-shot start relies on, but each one has to be reset by hand before it is
  // used again.
  stopped_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  started_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// The order matters. The stop comes first, while handlers are still connected, because it waits
// for one of them to signal. Then the host callbacks are cleared, the recogniser is released, and
// the events are closed last, since a handler may set them until the recogniser is gone.
AzuraSpeechRecognizer::~AzuraSpeechRecognizer() {
  entry("~AzuraSpeechRecognizer");
  StopRecognizer();
  {
    std::lock_guard<std::mutex> hold(lock_);
    stateCallback = nullptr;
    hypothesisCallback = nullptr;
    resultCallback = nullptr;
    logCallback = nullptr;
    sessionCompletedCallback = nullptr;
  }
  models_.clear();
  std::shared_ptr<Recognizer> last;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Moved out under the lock and released after it: a handler still running needs lock_ to
    // finish, and the release may wait for that handler.
    last.swap(m_vRecognizer);
  }
  last.reset();  // no callback arrives after this
  if (started_) CloseHandle(started_);
  if (stopped_) CloseHandle(stopped_);
}

// Stores the values for the next start and reports what the library says of its availability.
// Loading is left to StartRecognizer and GetEmbeddedDataCount.
bool AzuraSpeechRecognizer::InitializeRecognizer(const std::string& language, HWND window, const std::string& key,
                                                 const std::string& region) {
  entry("InitializeRecognizer");
  language_ = language;
  window_ = window;
  key_ = key;
  region_ = region;
  return tellwick::sdk::Library::available();
}

int AzuraSpeechRecognizer::SetTimeouts(int initialSilence, int babble, int endSilence) {
  entry("SetTimeouts");
  initialSilence_ = secondsToMsText(initialSilence);
  babble_ = secondsToMsText(babble);
  endSilence_ = secondsToMsText(endSilence);
  return 1;
}

// An empty path selects the default microphone at the next start.
void AzuraSpeechRecognizer::SetSpeechFile(const std::string& path) {
  entry("SetSpeechFile");
  wavPath_ = path;
}

// The embedded model is used only when both name and key are non-empty; otherwise the start goes
// online. The path also tells GetEmbeddedDataCount where to look.
void AzuraSpeechRecognizer::SetEmbeddedSpeechData(const std::string& path, const std::string& name,
                                                  const std::string& key) {
  entry("SetEmbeddedSpeechData");
  modelPath_ = path;
  modelName_ = name;
  modelKey_ = key;
}

// A running session keeps its language. The new one is read when the next online configuration is
// built; the embedded configuration does not use it.
void AzuraSpeechRecognizer::ChangeLanguage(const std::string& language) {
  entry("ChangeLanguage");
  language_ = language;
}

void AzuraSpeechRecognizer::logError(const std::string& text) {
  // SDK error text may quote a key, so both keys are masked before the line leaves this class.
  tellwick::logText(window_, TellwickDictation, TellwickError, wide(withoutSecrets(text, {key_, modelKey_})));
}

void AzuraSpeechRecognizer::debugLine(const std::string& text) {
  // The text is passed as an argument, not as the format, so a percent sign in recognised speech
  // is printed as it is.
  tellwick::DebugPrint(L"%s", wide(withoutSecrets(text, {key_, modelKey_})).c_str());
}

int AzuraSpeechRecognizer::feature() {
  std::lock_guard<std::mutex> hold(lock_);
  return continuous_ ? TellwickDictation : TellwickWebSearch;
}

// Hands out a counted reference, so the recogniser stays alive through the caller's SDK calls even
// if a handler drops it from m_vRecognizer meanwhile.
std::shared_ptr<AzuraSpeechRecognizer::Recognizer> AzuraSpeechRecognizer::recognizer() {
  std::lock_guard<std::mutex> hold(lock_);
  return m_vRecognizer;
}

void AzuraSpeechRecognizer::dropRecognizer(const std::shared_ptr<Recognizer>& expected) {
  std::shared_ptr<Recognizer> old;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Compared first, so that the end of an older session cannot remove a recogniser that a newer
    // start has put in its place.
    if (m_vRecognizer == expected) old.swap(m_vRecognizer);
  }
  // Released outside the lock: the SDK may wait for its event threads.
}

bool AzuraSpeechRecognizer::RecognizerRunning() {
  entry("RecognizerRunning");
  int state;
  {
    std::lock_guard<std::mutex> hold(lock_);
    state = state_;
  }
  // 1 is set when a session starts and 2 with each interim result. StartRecognizer refuses to
  // begin while this holds, and stop and pause do nothing unless it does.
  bool running = state == 1 || state == 2;
  tellwick::DebugPrint(running ? L"RecognizerRunning TRUE [%d]\n" : L"RecognizerRunning FALSE [%d]\n", state);
  return running;
}

// Callback and feature are copied under the lock and used after it. The mutex is not recursive, so
// a host that asks RecognizerRunning from inside its callback would otherwise deadlock. The host
// is called on the thread that changed the state, often one of the SDK's.
void AzuraSpeechRecognizer::SetState(int state) {
  entry("SetState");
  RecognizerStateCallback callback;
  int shownFeature;
  {
    std::lock_guard<std::mutex> hold(lock_);
    state_ = state;
    callback = stateCallback;
    shownFeature = continuous_ ? TellwickDictation : TellwickWebSearch;
  }
  if (callback) callHost([&] { callback(hostState(state), shownFeature); });
}

// Returns a handle the caller must release, or 0 once the error is logged. The embedded
// counterpart lets its exceptions pass to StartRecognizer instead.
Handle AzuraSpeechRecognizer::CreateOnlineSpeechConfig(int continuous, int punctuation) {
  entry("CreateOnlineSpeechConfig");
  Handle config = 0;
  try {
    sdk_.check(sdk_.speech_config_from_subscription_(&config, key_.c_str(), region_.c_str()));
    Handle bagHandle = 0;
    sdk_.check(sdk_.speech_config_get_property_bag_(config, &bagHandle));
    Owned bag(bagHandle, sdk_.property_bag_release_);
    auto set = [&](int id, const std::string& value) {
      sdk_.check(sdk_.property_bag_set_string_(bag.get(), id, nullptr, value.c_str()));
    };
    set(tellwick::sdk::kRecognitionLanguage, language_);
    // Only 0 asks the service for explicit punctuation; with any other value the parameter is not
    // sent.
    if (punctuation == 0)
      sdk_.check(sdk_.speech_config_set_service_property_(config, "punctuation", "explicit",
                                                          tellwick::sdk::kUriQueryParameter));
    set(tellwick::sdk::kSegmentationSilenceTimeout, initialSilence_);
    set(tellwick::sdk::kInitialSilenceTimeout, initialSilence_);
    set(tellwick::sdk::kEndSilenceTimeout, endSilence_);
    if (continuous) set(tellwick::sdk::kEndpointId, "DICTATION");
    sdk_.check(sdk_.speech_config_set_profanity_(config, tellwick::sdk::kProfanityRaw));
    return config;
  } catch (const std::exception& e) {
    logError(e.what());
  } catch (...) {
    logError("AzuraSpeechRecognizer::CreateOnlineSpeechConfig: Unknown error");
  }
  // Reached only after a failure. The handle is non-zero when the configuration was created and a
  // later setting failed.
  if (config) sdk_.speech_config_release_(config);
  return 0;
}

Handle AzuraSpeechRecognizer::CreateEmbeddedSpeechConfig() {
  entry("CreateEmbeddedSpeechConfig");
  Handle config = 0;
  sdk_.check(sdk_.embedded_speech_config_create_(&config));
  // Holds the configuration while settings can still throw; release() at the end hands it over
  // without freeing it.
  Owned guard(config, sdk_.speech_config_release_);
  sdk_.check(sdk_.embedded_speech_config_add_path_(config, modelPath_.c_str()));
  Handle bagHandle = 0;
  sdk_.check(sdk_.speech_config_get_property_bag_(config, &bagHandle));
  Owned bag(bagHandle, sdk_.property_bag_release_);
  auto set = [&](int id, const std::string& value) {
    sdk_.check(sdk_.property_bag_set_string_(bag.get(), id, nullptr, value.c_str()));
  };
  set(tellwick::sdk::kEmbeddedModelName, modelName_);
  set(tellwick::sdk::kEmbeddedModelKey, modelKey_);
  set(tellwick::sdk::kSegmentationSilenceTimeout, initialSilence_);
  set(tellwick::sdk::kInitialSilenceTimeout, initialSilence_);
  set(tellwick::sdk::kEndSilenceTimeout, endSilence_);
  sdk_.check(sdk_.speech_config_set_profanity_(config, tellwick::sdk::kProfanityRaw));
  return guard.release();  // the caller's now
}

// Starts or stops in two calls: the first requests the step and yields an async handle, the second
// waits on that handle for up to kSdkWaitMs. The handle is released even when the wait throws.
void AzuraSpeechRecognizer::continuousStep(Handle recognizer, bool start) {
  Handle asyncHandle = 0;
  sdk_.check(start ? sdk_.recognizer_start_continuous_recognition_async_(recognizer, &asyncHandle)
                   : sdk_.recognizer_stop_continuous_recognition_async_(recognizer, &asyncHandle));
  Owned async(asyncHandle, sdk_.recognizer_async_handle_release_);
  sdk_.check(start ? sdk_.recognizer_start_continuous_recognition_async_wait_for_(async.get(), kSdkWaitMs)
                   : sdk_.recognizer_stop_continuous_recognition_async_wait_for_(async.get(), kSdkWaitMs));
}

// Sets or clears all six handlers. When clearing, both the function and the context are null, so
// the SDK keeps no pointer to the session.
void AzuraSpeechRecognizer::connect(Recognizer& r, bool on) {
  void* context = on ? &r.session : nullptr;
  auto pick = [on](tellwick::sdk::EventCallback callback) { return on ? callback : nullptr; };
  sdk_.check(sdk_.recognizer_speech_end_detected_set_callback_(r.handle, pick(onSpeechEnd), context));
  sdk_.check(sdk_.recognizer_session_started_set_callback_(r.handle, pick(onSessionStarted), context));
  sdk_.check(sdk_.recognizer_recognizing_set_callback_(r.handle, pick(onRecognizing), context));
  sdk_.check(sdk_.recognizer_recognized_set_callback_(r.handle, pick(onRecognized), context));
  sdk_.check(sdk_.recognizer_canceled_set_callback_(r.handle, pick(onCanceled), context));
  sdk_.check(sdk_.recognizer_session_stopped_set_callback_(r.handle, pick(onSessionStopped), context));
}

int AzuraSpeechRecognizer::ConnectEvents() {
  entry("ConnectEvents");
  if (auto r = recognizer()) connect(*r, true);
  return 1;
}

int AzuraSpeechRecognizer::DisconnectEvents() {
  entry("DisconnectEvents");
  if (auto r = recognizer()) connect(*r, false);
  return 1;
}

// Returns 1 once the session has been seen to start, and 0 when one is already running, when setup
// fails or when no start is signalled in time. A single-shot call blocks until its utterance is
// over.
int AzuraSpeechRecognizer::StartRecognizer(int continuous, int punctuation) {
  entry("StartRecognizer");
  if (RecognizerRunning()) return 0;
  try {
    if (!sdk_.load()) throw tellwick::sdk::Error("The speech SDK cannot be loaded.");
    {
      std::lock_guard<std::mutex> hold(lock_);
      continuous_ = continuous;
    }
    Handle configHandle = !modelName_.empty() && !modelKey_.empty() ? CreateEmbeddedSpeechConfig()
                                                                     : CreateOnlineSpeechConfig(continuous, punctuation);
    // The online path has already logged its error when it returns 0.
    if (!configHandle) return 0;
    Owned config(configHandle, sdk_.speech_config_release_);
    Handle audioHandle = 0;
    if (wavPath_.empty())
      sdk_.check(sdk_.audio_config_create_audio_input_from_default_microphone_(&audioHandle));
    else
      sdk_.check(sdk_.audio_config_create_audio_input_from_wav_file_name_(&audioHandle, wavPath_.c_str()));
    Owned audio(audioHandle, sdk_.audio_config_release_);
    Handle recognizerHandle = 0;
    // The configuration and audio handles are released when this function returns, while the
    // recogniser lives on.
    sdk_.check(sdk_.recognizer_create_speech_recognizer_from_config_(&recognizerHandle, config.get(), audio.get()));
    auto made = std::make_shared<Recognizer>(sdk_, recognizerHandle, this);
    std::shared_ptr<Recognizer> old;
    {
      // A new session: what an earlier one signalled no longer counts, and
      // its late events are not taken for this one's.
      std::lock_guard<std::mutex> hold(lock_);
      old.swap(m_vRecognizer);
      m_vRecognizer = made;
      ResetEvent(started_);
      ResetEvent(stopped_);
    }
    // The replaced recogniser is released here, with the lock free, because its handlers may be
    // waiting for that lock.
    old.reset();
    // Connected before recognition begins; a session-started event that came earlier would be
    // missed and the wait below would run out.
    ConnectEvents();
    if (continuous) {
      continuousStep(made->handle, true);
    } else {
      Handle resultHandle = 0;
      // Blocks until the utterance is finished, with handlers running meanwhile. One of them may
      // end the session and drop the recogniser from m_vRecognizer; the reference in made keeps
      // the handle valid until this call returns.
      sdk_.check(sdk_.recognizer_recognize_once_(made->handle, &resultHandle));
      Owned result(resultHandle, sdk_.recognizer_result_handle_release_);  // the events carried it
    }
    // From here the session owns its recogniser: whichever handler ends the
    // session lets it go.
    made.reset();
    // After a single-shot recognition the event is normally set already, so this returns at once.
    // A continuous start may really have to wait for onSessionStarted.
    if (WaitForSingleObject(started_, kSessionWaitMs) != WAIT_OBJECT_0) return 0;
    ResetEvent(started_);
    return 1;
  } catch (const std::exception& e) {
    logError(e.what());
  } catch (...) {
    logError("AzuraSpeechRecognizer::StartRecognizer Unknown error");
  }
  return 0;
}

// Returns 1 only when a handler confirms the end within the limit. The local reference keeps the
// recogniser alive although that same handler drops it from m_vRecognizer.
int AzuraSpeechRecognizer::StopRecognizer() {
  entry("StopRecognizer");
  auto r = recognizer();
  if (!r || !RecognizerRunning()) return 0;
  try {
    // Cleared before the stop is requested, never after: an old signal would end the wait too
    // soon, while the new one may arrive during continuousStep and must be kept.
    ResetEvent(stopped_);
    continuousStep(r->handle, false);
    int ended = WaitForSingleObject(stopped_, kSessionWaitMs) == WAIT_OBJECT_0 ? 1 : 0;
    ResetEvent(stopped_);
    return ended;
  } catch (const std::exception& e) {
    logError(e.what());
  } catch (...) {
    logError("AzuraSpeechRecognizer::StopRecognizer Unknown error");
  }
  return 0;
}

int AzuraSpeechRecognizer::PauseRecognizer(int pause) {
  entry("PauseRecognizer");
  auto r = recognizer();
  if (!r || !RecognizerRunning()) return 0;
  try {
    if (pause) {
      // No handler runs while paused, so the state stays "running".
      DisconnectEvents();
      // The handlers are already off, so the end of this SDK session does not reach endOfSpeech,
      // which would drop the recogniser that resuming needs.
      continuousStep(r->handle, false);
    } else {
      continuousStep(r->handle, true);
      ConnectEvents();
    }
  } catch (const std::exception& e) {
    logError(e.what());
  } catch (...) {
    logError("AzuraSpeechRecognizer::PauseRecognizer Unknown error");
  }
  return 0;
}

// Rebuilds the list on each call. Its result is the upper bound for GetEmbeddedData's index, which
// refers to this list until the next call.
int AzuraSpeechRecognizer::GetEmbeddedDataCount() {
  entry("GetEmbeddedDataCount");
  models_.clear();
  try {
    if (!sdk_.load()) return 0;
    Handle configHandle = 0;
    sdk_.check(sdk_.embedded_speech_config_create_(&configHandle));
    Owned config(configHandle, sdk_.speech_config_release_);
    sdk_.check(sdk_.embedded_speech_config_add_path_(config.get(), modelPath_.c_str()));
    uint32_t count = 0;
    sdk_.check(sdk_.embedded_speech_config_get_num_speech_reco_models_(config.get(), &count));
    for (uint32_t i = 0; i < count; ++i) {
      Handle modelHandle = 0;
      sdk_.check(sdk_.embedded_speech_config_get_speech_reco_model_(config.get(), i, &modelHandle));
      Owned model(modelHandle, sdk_.speech_recognition_model_handle_release_);
      // The texts are copied because the model handle is released at the end of each round, and a
      // null pointer becomes an empty string.
      auto text = [](const char* value) { return std::string(value ? value : ""); };
      EmbeddedModelInfo info{text(sdk_.speech_recognition_model_get_name_(model.get())),
                             text(sdk_.speech_recognition_model_get_locales_(model.get())),
                             text(sdk_.speech_recognition_model_get_path_(model.get()))};
      // The SDK lists the locales separated by '|'.
      for (char& c : info.locales)
        if (c == '|') c = ' ';
      models_.push_back(info);
    }
  } catch (...) {
    // A path the SDK refuses lists no model.
    models_.clear();
  }
  return static_cast<int>(models_.size());
}

// Each size holds the buffer's capacity on entry and the text length without terminator on return.
// A field that is empty, has no buffer or does not fit leaves its buffer and size untouched, and
// the call still returns 1; 0 means only a bad index.
int AzuraSpeechRecognizer::GetEmbeddedData(int index, char* name, unsigned* nameSize, char* locales,
                                           unsigned* localesSize, char* path, unsigned* pathSize) {
  entry("GetEmbeddedData");
  if (index < 0 || static_cast<size_t>(index) >= models_.size()) return 0;
  const EmbeddedModelInfo& model = models_[index];
  auto serve = [](const std::string& text, char* buffer, unsigned* size) {
    // The size counts the terminator: a buffer exactly as long as the text
    // has no room for it.
    if (!buffer || !size || text.empty() || *size <= text.size()) return;
    // Copies the terminator too. "en-US" has 5 characters: a capacity of 5 is refused, while 6
    // receives 6 bytes and sets the size to 5.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = static_cast<unsigned>(text.size());
  };
  serve(model.name, name, nameSize);
  serve(model.locales, locales, localesSize);
  serve(model.path, path, pathSize);
  return 1;
}

// Event handlers. Each takes the recogniser only while the event belongs to
// the recogniser in use; an event of one that was replaced is dropped.
namespace {

// Each handler has to release the event handle it is given; this does so on an early return or an
// exception as well.
struct EventScope {
  tellwick::sdk::Library& sdk;
  Handle event;
  ~EventScope() {
    if (event) sdk.recognizer_event_handle_release_(event);
  }
};

}  // namespace

// Returns from the handler itself when the event is not for the current recogniser. The scope
// comes before that test, so a dropped event is still released. The reference in current keeps
// recogniser and session alive until the handler ends.
#define TW_EVENT_PROLOGUE                                                                     \
  auto* session = static_cast<Session*>(context);                                             \
  if (!session) return;                                                                       \
  AzuraSpeechRecognizer* self = session->owner;                                               \
  EventScope scope{self->sdk_, event};                                                        \
  std::shared_ptr<Recognizer> current = self->recognizer();                                   \
  if (!current || &current->session != session) return;

void __stdcall AzuraSpeechRecognizer::onSessionStarted(Handle, Handle event, void* context) {
  try {
    TW_EVENT_PROLOGUE
    self->debugLine("Starting.\n");
    // The state is set before the signal, so the session already counts as running when
    // StartRecognizer wakes. As in the other handlers, no exception may pass into the SDK's C
    // code.
    self->SetState(1);
    SetEvent(self->started_);
  } catch (...) {
  }
}

void __stdcall AzuraSpeechRecognizer::onRecognizing(Handle, Handle event, void* context) {
  try {
    TW_EVENT_PROLOGUE
    self->SetState(2);
    Handle resultHandle = 0;
    self->sdk_.check(self->sdk_.recognizer_recognition_event_get_result_(event, &resultHandle));
    Owned result(resultHandle, self->sdk_.recognizer_result_handle_release_);
    std::string text = self->sdk_.text(self->sdk_.result_get_text_, result.get());
    self->debugLine("Recognizing: " + text + "\n");
    HypothesisCallback callback;
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      callback = self->hypothesisCallback;
    }
    std::wstring shown = wide(text);
    int f = self->feature();
    // The pointer is to a local string, so it is valid only during the call; a host that needs the
    // text longer must copy it.
    if (callback) callHost([&] { callback(shown.c_str(), f); });
  } catch (...) {
  }
}

// Recognised speech goes to the host with code 0 and its text, a no-match with code 3 and empty
// text, followed by a stop request. Other reasons change nothing. The state callback comes before
// the result callback in both cases.
void __stdcall AzuraSpeechRecognizer::onRecognized(Handle, Handle event, void* context) {
  try {
    TW_EVENT_PROLOGUE
    self->debugLine("m_vRecognizer->Recognized.Connect\n");
    Handle resultHandle = 0;
    self->sdk_.check(self->sdk_.recognizer_recognition_event_get_result_(event, &resultHandle));
    Owned result(resultHandle, self->sdk_.recognizer_result_handle_release_);
    int reason = -1;
    self->sdk_.check(self->sdk_.result_get_reason_(result.get(), &reason));
    RecognitionResultCallback callback;
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      callback = self->resultCallback;
    }
    int f = self->feature();
    if (reason == tellwick::sdk::kRecognizedSpeech) {
      self->SetState(3);
      std::string text = self->sdk_.text(self->sdk_.result_get_text_, result.get());
      uint64_t offset = 0, duration = 0;
      self->sdk_.check(self->sdk_.result_get_offset_(result.get(), &offset));
      self->sdk_.check(self->sdk_.result_get_duration_(result.get(), &duration));
      self->debugLine("RECOGNIZED: Text=" + text + "\nOffset=" + std::to_string(static_cast<int>(offset)) +
                      "\nDuration=" + std::to_string(static_cast<int>(duration)) + "\n");
      std::wstring shown = wide(text);
      if (callback) callHost([&] { callback(0, shown.c_str(), f); });
    } else if (reason == tellwick::sdk::kNoMatch) {
      self->SetState(4);
      self->debugLine("NOMATCH: Speech could not be recognized.\n");
      if (callback) callHost([&] { callback(3, L"", f); });
      // On the SDK's own thread the stop is requested; the SDK does not
      // wait for itself.
      self->continuousStep(current->handle, false);
    }
  } catch (...) {
  }
}

// An error passes through state 5 and then 6, so the host's state callback is told 0 twice; a
// cancel without error stops at 5. The recogniser is not dropped here but in endOfSpeech.
void __stdcall AzuraSpeechRecognizer::onCanceled(Handle, Handle event, void* context) {
  try {
    TW_EVENT_PROLOGUE
    Handle resultHandle = 0;
    self->sdk_.check(self->sdk_.recognizer_recognition_event_get_result_(event, &resultHandle));
    Owned result(resultHandle, self->sdk_.recognizer_result_handle_release_);
    int reason = -1;
    self->sdk_.check(self->sdk_.result_get_reason_canceled_(result.get(), &reason));
    self->debugLine("m_vRecognizer->Canceled.Connect\n");
    self->debugLine("CANCELED: Reason=" + std::to_string(reason) + "\n");
    self->SetState(5);
    if (reason == tellwick::sdk::kCanceledByError) {
      self->SetState(6);
      int code = 0;
      self->sdk_.check(self->sdk_.result_get_canceled_error_code_(result.get(), &code));
      std::string details = self->sdk_.text(self->sdk_.result_get_canceled_error_details_, result.get());
      // Error details may quote the key: debugLine leaves it out.
      self->debugLine("CANCELED: ErrorCode=" + std::to_string(code) + "\nCANCELED: ErrorDetails=" + details +
                      "\nCANCELED: Did you update the subscription info?\n");
    }
  } catch (...) {
  }
}

// The signal comes last, so that a StopRecognizer woken by it finds state 7 set and the recogniser
// already gone from m_vRecognizer.
void AzuraSpeechRecognizer::endOfSpeech(const std::shared_ptr<Recognizer>& ended) {
  SetState(7);
  // A recogniser serves one session.
  dropRecognizer(ended);
  SetEvent(stopped_);
}

void __stdcall AzuraSpeechRecognizer::onSessionStopped(Handle, Handle event, void* context) {
  try {
    TW_EVENT_PROLOGUE
    self->debugLine("m_vRecognizer->SessionStopped.Connect\n");
    self->debugLine("Session stopped.\n");
    self->endOfSpeech(current);
  } catch (...) {
  }
}

// Shares its ending with onSessionStopped. Whichever comes first empties m_vRecognizer, and the
// later one then returns in the prologue, so the host is not told of the same end twice.
void __stdcall AzuraSpeechRecognizer::onSpeechEnd(Handle, Handle event, void* context) {
  try {
    TW_EVENT_PROLOGUE
    self->debugLine("End of speech.\n");
    self->endOfSpeech(current);
  } catch (...) {
  }
}

#undef TW_EVENT_PROLOGUE

}  // namespace OrvanelTellwick
