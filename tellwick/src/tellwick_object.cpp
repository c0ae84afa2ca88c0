// The host's side of the API object: each operation becomes a request to the
// worker window (sent, or posted), or touches a stored field.
#include "tellwick_object.h"

#include <cstring>

#include "tellwick_messages.h"
#include "text_rules.h"
#include "wifi_helper.h"

using namespace tellwick_msg;

namespace OrvanelTellwick {
namespace {

// How long Initialize waits for the worker to report its window ready.
constexpr DWORD kStartupLimitMs = 10000;
constexpr DWORD kWaitEventLimitMs = 5000;
constexpr DWORD kWorkerEndLimitMs = 5000;
constexpr DWORD kAfterWorkerEndMs = 1000;

template <typename T>
WPARAM asWParam(T value) {
  // The C-style cast takes integers as well as pointers. A negative int is sign-extended, so -1
  // arrives as all ones and reads as -1 again when a handler casts it back to int.
  return (WPARAM)(value);
}

}  // namespace

Tellwick::Tellwick(std::unique_ptr<tellwick::platform::Platform> platform) : platform_(std::move(platform)) {
  // The parameter has been moved from by now, so the test reads the member. A set flag makes the
  // three recogniser initialisations return 1 without a request.
  elevated_ = platform_ && platform_->processElevated() ? 1 : 0;
}

long Tellwick::AddRef() { return ++references_; }

long Tellwick::Release() {
  // The count is copied because destroy may delete this object; no member may be read after it.
  long left = --references_;
  if (left == 0) destroy();
  return left;
}

LRESULT Tellwick::send(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = workerWindow_.load();
  // SendMessageW returns once the worker has handled the request, which is what lets callers pass
  // the addresses of their locals. Without a window the answer is 0, the same as a handler's own
  // 0.
  return window ? SendMessageW(window, message, wParam, lParam) : 0;
}

int Tellwick::post(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = workerWindow_.load();
  // 1 means queued, not carried out. The caller moves on at once, so a posted request may carry
  // plain numbers but no address of a local.
  return window && PostMessageW(window, message, wParam, lParam) ? 1 : 0;
}

int Tellwick::Initialize(int initialSilence, int babble, int endSilence) {
  initialSilence_ = initialSilence;
  babble_ = babble;
  endSilence_ = endSilence;
  // Created before the thread, so a worker that is ready quickly finds the event to signal.
  HANDLE started = CreateEventW(nullptr, FALSE, FALSE, kStartupEvent);
  if (!started) return 1;
  workerThread_ = CreateThread(nullptr, 0, WorkerThreadMain, this, 0, &workerThreadId_);
  int result = 1;
  if (workerThread_) {
    // A worker that ends without a window never signals: wait on it too, and
    // never without a limit.
    HANDLE both[2] = {started, workerThread_};
    // When both handles are signalled the lower index wins, so a worker that reported ready and
    // then ended still counts as started. Ten seconds without either gives 0, as does a worker
    // that ended without signalling.
    DWORD got = WaitForMultipleObjects(2, both, FALSE, kStartupLimitMs);
    if (got != WAIT_OBJECT_0) result = 0;
  }
  CloseHandle(started);
  return result;
}

// Sends or posts a request and turns the named events into a number: 0 for yes, 1 for no, 2 for
// neither within five seconds or for events that could not be created. With waitOnlyAfterZero a
// non-zero answer skips the wait, and the result is 2.
int Tellwick::waitForOutcome(UINT message, WPARAM wParam, LPARAM lParam, bool posted, bool waitOnlyAfterZero) {
  // Both events exist before the request goes out, so a signal raised while it is being handled is
  // kept: an auto-reset event stays set until a wait takes it.
  HANDLE yes = CreateEventW(nullptr, FALSE, FALSE, kWaitEventYes);
  HANDLE no = yes ? CreateEventW(nullptr, FALSE, FALSE, kWaitEventNo) : nullptr;
  int result = 2;
  if (yes && no) {
    // A queued post answers 1, so posted together with waitOnlyAfterZero would skip the wait; the
    // caller that posts passes false.
    LRESULT answer = posted ? post(message, wParam, lParam) : send(message, wParam, lParam);
    if (!waitOnlyAfterZero || answer == 0) {
      HANDLE both[2] = {yes, no};
      DWORD got = WaitForMultipleObjects(2, both, FALSE, kWaitEventLimitMs);
      result = got == WAIT_OBJECT_0 ? 0 : got == WAIT_OBJECT_0 + 1 ? 1 : 2;
    }
  }
  if (no) CloseHandle(no);
  if (yes) CloseHandle(yes);
  return result;
}

int Tellwick::GetLanguageCount() { return static_cast<int>(send(TWM_REFRESH_LANGUAGES)); }

int Tellwick::GetLanguageName(int index, wchar_t* buffer, int size) {
  uint32_t packed = 0;
  if (!buffer || !tellwick::packIndexAndSize(index, size, &packed)) return 0;
  return static_cast<int>(send(TWM_GET_LANGUAGE_NAME, packed, reinterpret_cast<LPARAM>(buffer)));
}

int Tellwick::GetLanguageTag(int index, wchar_t* buffer, int size) {
  uint32_t packed = 0;
  if (!buffer || !tellwick::packIndexAndSize(index, size, &packed)) return 0;
  return static_cast<int>(send(TWM_GET_LANGUAGE_TAG, packed, reinterpret_cast<LPARAM>(buffer)));
}

int Tellwick::ChangeLanguage(int index) { return post(TWM_CHANGE_LANGUAGE, asWParam(index)); }

int Tellwick::RequestMicrophonePermission() {
  return waitForOutcome(TWM_REQUEST_MIC_PERMISSION, 0, 0, true, false);
}

int Tellwick::InitializeDictation(int languageIndex) {
  if (elevated_) return 1;
  return waitForOutcome(TWM_INIT_DICTATION, asWParam(languageIndex), 0, false, true);
}

int Tellwick::StartDictation() { return post(TWM_START_DICTATION, asWParam(punctuation_)); }
int Tellwick::StopDictation() { return post(TWM_STOP_DICTATION); }

int Tellwick::InitializeWebSearch(int languageIndex) {
  if (elevated_) return 1;
  return waitForOutcome(TWM_INIT_WEB_SEARCH, asWParam(languageIndex), 0, false, true);
}

int Tellwick::StartWebSearch() { return post(TWM_START_WEB_SEARCH); }
int Tellwick::StopWebSearch() { return post(TWM_STOP_WEB_SEARCH); }

int Tellwick::InitializeRecognitionList(int languageIndex, const wchar_t* phrases) {
  if (elevated_) return 1;
  if (phrases) {
    // With hello|A^bye|B two phrases are sent, hello tagged A and bye tagged B; an entry without
    // exactly two fields, such as hello or a|b|c, is passed over. They go before the
    // initialisation below because that builds the constraints from the phrases already added.
    for (const std::wstring& entry : tellwick::splitLines(phrases, L'^')) {
      if (entry.empty()) continue;
      std::vector<std::wstring> fields = tellwick::splitLines(entry, L'|');
      if (fields.size() != 2) continue;
      // Sent and not posted: fields is gone at the end of this pass.
      send(TWM_ADD_PHRASE, reinterpret_cast<WPARAM>(fields[0].c_str()),
           reinterpret_cast<LPARAM>(fields[1].c_str()));
    }
  }
  return waitForOutcome(TWM_INIT_RECOGNITION_LIST, asWParam(languageIndex), 0, false, true);
}

int Tellwick::StartRecognitionList() { return post(TWM_START_RECOGNITION_LIST); }
int Tellwick::StopRecognitionList() { return post(TWM_STOP_RECOGNITION_LIST); }

int Tellwick::InitializeTextToSpeech() { return static_cast<int>(send(TWM_TEXT_TO_SPEECH_OPEN, 1)); }

int Tellwick::CloseTextToSpeech() {
  send(TWM_TEXT_TO_SPEECH_OPEN, 0);
  return 0;
}

int Tellwick::Speak(const wchar_t* text, int value) {
  send(TWM_SPEAK, reinterpret_cast<WPARAM>(text), asWParam(value));
  return 1;
}

void Tellwick::SpeakAppend(const wchar_t* text, int value, int speakNow) {
  // A null text is spoken as an empty one.
  SpeakRequest request{value, text ? text : L"", speakNow};
  // The send has returned before the wait begins, so request need only last for this method. The
  // wait then holds the caller until a named event comes or five seconds pass, and its result is
  // dropped.
  waitForOutcome(TWM_SPEAK_APPEND, reinterpret_cast<WPARAM>(&request), 0, false, false);
}

int Tellwick::Mute() {
  send(TWM_MUTE);
  return 1;
}

void Tellwick::SetStateCallback(RecognizerStateCallback callback) { stateCallback_ = callback; }
void Tellwick::SetHypothesisCallback(HypothesisCallback callback) { hypothesisCallback_ = callback; }
void Tellwick::SetSessionCompletedCallback(SessionCompletedCallback callback) {
  sessionCompletedCallback_ = callback;
}
void Tellwick::SetResultCallback(RecognitionResultCallback callback) { resultCallback_ = callback; }
void Tellwick::SetLogCallback(LogCallback callback) { logCallback_ = callback; }
void Tellwick::SetSpeechStateCallback(SpeechStateCallback callback) { speechStateCallback_ = callback; }
void Tellwick::SetWordCallback(WordBoundaryCallback callback) { wordCallback_ = callback; }

int Tellwick::SetAudioDataCallback(AudioDataCallback callback) {
  // Stored before the request, since the open handler reads this member: a callback set while no
  // text-to-speech object exists is picked up when one is opened.
  audioDataCallback_ = callback;
  send(TWM_DELIVER_AUDIO, callback ? 1 : 0);
  return 1;
}

int Tellwick::ShowLogWindow(int show) {
  logShown_ = show;
  HWND dialog = logDialog_;
  if (!dialog) return 0;
  // ShowWindow answers whether the window was visible before: hiding a visible dialog gives 1,
  // showing a hidden one gives 0.
  return ShowWindow(dialog, show ? SW_SHOWNOACTIVATE : SW_HIDE) ? 1 : 0;
}

int Tellwick::GetVoiceCount() { return static_cast<int>(send(TWM_REFRESH_VOICES)); }

int Tellwick::GetVoice(int index, VoiceInfo* out) {
  if (!out) return 0;
  return static_cast<int>(send(TWM_GET_VOICE, asWParam(index), reinterpret_cast<LPARAM>(out)));
}

int Tellwick::SelectVoice(const wchar_t* voiceId) {
  if (voiceId) send(TWM_SELECT_VOICE, reinterpret_cast<WPARAM>(voiceId));
  return 0;
}

// The speech values travel as a pointer to a double; a getter without a
// text-to-speech object leaves 0.0.
int Tellwick::setSpeechValue(UINT message, double value) {
  send(message, reinterpret_cast<WPARAM>(&value));
  return 1;
}

double Tellwick::getSpeechValue(UINT message) {
  double value = 0.0;
  send(message, reinterpret_cast<WPARAM>(&value));
  return value;
}

int Tellwick::SetSpeechVolume(double volume) { return setSpeechValue(TWM_SET_SPEECH_VOLUME, volume); }
double Tellwick::GetSpeechVolume() { return getSpeechValue(TWM_GET_SPEECH_VOLUME); }
int Tellwick::SetSpeechRate(double rate) { return setSpeechValue(TWM_SET_SPEECH_RATE, rate); }
double Tellwick::GetSpeechRate() { return getSpeechValue(TWM_GET_SPEECH_RATE); }
int Tellwick::SetSpeechPitch(double pitch) { return setSpeechValue(TWM_SET_SPEECH_PITCH, pitch); }
double Tellwick::GetSpeechPitch() { return getSpeechValue(TWM_GET_SPEECH_PITCH); }

std::wstring Tellwick::GetDefaultVoice() {
  wchar_t buffer[200] = {};
  // 200 counts the terminator, so an id of 200 characters or more is refused by the handler and
  // comes back as an empty string, as does a missing default voice.
  if (send(TWM_GET_DEFAULT_VOICE, reinterpret_cast<WPARAM>(buffer), 200)) {
    buffer[199] = 0;
    return buffer;
  }
  return std::wstring();
}

int Tellwick::GetSpeechState() { return speechState_; }
int Tellwick::GetWordIndex() { return wordIndex_; }

int Tellwick::NullRequest(int value) {
  send(TWM_NULL_REQUEST, asWParam(value));
  return 0;
}

int Tellwick::SetAzureCredentials(const char* key, const char* region, const char* language) {
  if (key) {
    // A key needs a region and a language; refuse rather than read a null.
    if (!region || !language) return 0;
    // The old values are replaced only after the check above, so a refused call leaves the earlier
    // credentials in place.
    cloudFlag_ = 1;
    cloudKey_ = key;
    cloudRegion_ = region;
    cloudLanguage_ = language;
  } else {
    cloudFlag_ = 0;
    cloudKey_.clear();
    cloudRegion_.clear();
    cloudLanguage_.clear();
  }
  // The request carries no parameters: the settings travel in the members, which must be filled
  // before it is sent.
  return static_cast<int>(send(TWM_CONFIGURE_AZURE));
}

int Tellwick::PauseAzureRecognizer(int pause) { return post(TWM_PAUSE_AZURE, asWParam(pause)); }

void Tellwick::SetWifiConnectionCallback(WifiConnectionCallback callback) { wifiCallback_ = callback; }

int Tellwick::InitializeWifi() { return static_cast<int>(send(TWM_WIFI_OPEN, 1)); }

int Tellwick::CloseWifi() {
  send(TWM_WIFI_OPEN, 0);
  return 0;
}

int Tellwick::FindWifiAdapters() {
  if (!send(TWM_FIND_WIFI_ADAPTERS)) return 0;
  return static_cast<int>(send(TWM_GET_WIFI_ADAPTER_COUNT));
}

int Tellwick::ScanWifiNetworks(int adapterIndex, int wait) {
  return static_cast<int>(send(TWM_SCAN_WIFI, asWParam(adapterIndex), wait));
}

int Tellwick::GetNetworkCount(int adapterIndex) {
  if (send(TWM_LIST_WIFI_NETWORKS, asWParam(adapterIndex)) < 1) return 0;
  return networks_.count();
}

int Tellwick::GetNetworkReport(int index, NetworkReport* out) {
  NetworkReport* record = networks_.at(index);
  // The answer is 0 whether or not a record was copied, so a caller can tell the two apart only by
  // what it put in the structure beforehand.
  if (record && out) std::memcpy(out, record, sizeof(NetworkReport));
  return 0;
}

NetworkReport* Tellwick::GetNetworkReportPointer(int index) { return networks_.at(index); }

NetworkReport* Tellwick::GetConnectedNetworkPointer(int adapterIndex) {
  // A list already held is searched as it stands; an empty one is first filled for adapterIndex.
  if (networks_.count() == 0) GetNetworkCount(adapterIndex);
  return networks_.firstConnected();
}

int Tellwick::GetConnectedNetwork(int adapterIndex, NetworkReport* out) {
  NetworkReport* record = GetConnectedNetworkPointer(adapterIndex);
  if (record && out) std::memcpy(out, record, sizeof(NetworkReport));
  return 0;
}

int Tellwick::DisconnectWifi(int adapterIndex) {
  send(TWM_DISCONNECT_WIFI, asWParam(adapterIndex));
  return 1;
}

int Tellwick::ConnectWifi(int adapterIndex, int networkIndex, const wchar_t* password, int autoReconnect,
                          int wait) {
  // The trailing {} zero-fills the password, so a null one travels as an empty string.
  WifiConnectRequest request{adapterIndex, networkIndex, autoReconnect, wait, {}};
  if (password) tellwick::copyTruncated(password, request.password, 256);
  return static_cast<int>(send(TWM_CONNECT_WIFI, reinterpret_cast<WPARAM>(&request)));
}

int Tellwick::ConnectWifiBySsid(int adapterIndex, const wchar_t* ssid, const wchar_t* password,
                                int autoReconnect, int wait) {
  // The name is looked up in the networks already listed, so a listing has to come first; a name
  // not found gives 0 without a request.
  int index = networks_.find(ssid);
  if (index < 0) return 0;
  return ConnectWifi(adapterIndex, index, password, autoReconnect, wait);
}

int Tellwick::SetWifiConnectionCheck(int adapterIndex, int on) {
  // Kept in a member because a timer message carries the timer's id and not an adapter.
  wifiCheckAdapter_ = adapterIndex;
  HWND window = workerWindow_.load();
  if (!window) return 0;
  if (on) return SetTimer(window, WIFI_CHECK_TIMER, 2000, nullptr) ? 1 : 0;
  return KillTimer(window, WIFI_CHECK_TIMER) ? 1 : 0;
}

// Player operations: a null name names no player.
int Tellwick::LoadAudioFile(const wchar_t* name, const wchar_t* path) {
  if (name) send(TWM_LOAD_AUDIO_FILE, reinterpret_cast<WPARAM>(name), reinterpret_cast<LPARAM>(path));
  return 0;
}

int Tellwick::PlayAudio(const wchar_t* name, int loop, int maxSeconds) {
  if (!name) return 0;
  PlayRequest request{loop, maxSeconds};
  return static_cast<int>(send(TWM_PLAY_AUDIO, reinterpret_cast<WPARAM>(name), reinterpret_cast<LPARAM>(&request)));
}

int Tellwick::PauseAudio(const wchar_t* name) {
  return name ? static_cast<int>(send(TWM_PAUSE_AUDIO, reinterpret_cast<WPARAM>(name))) : 0;
}

int Tellwick::StopAudio(const wchar_t* name) {
  return name ? static_cast<int>(send(TWM_STOP_AUDIO, reinterpret_cast<WPARAM>(name))) : 0;
}

int Tellwick::CloseAudio(const wchar_t* name) {
  return name ? static_cast<int>(send(TWM_CLOSE_AUDIO, reinterpret_cast<WPARAM>(name))) : 0;
}

int Tellwick::SetAudioVolume(const wchar_t* name, int percent) {
  return name ? static_cast<int>(send(TWM_SET_AUDIO_VOLUME, reinterpret_cast<WPARAM>(name), percent)) : 0;
}

int Tellwick::SetAudioSpeed(const wchar_t* name, int percent) {
  return name ? static_cast<int>(send(TWM_SET_AUDIO_SPEED, reinterpret_cast<WPARAM>(name), percent)) : 0;
}

void Tellwick::SetPlayerEventCallback(PlayerEventCallback callback) { playerCallback_ = callback; }

int Tellwick::OpenAudioRecord(const wchar_t* path) {
  return static_cast<int>(send(TWM_OPEN_AUDIO_RECORD, reinterpret_cast<WPARAM>(path)));
}

int Tellwick::StartAudioRecord() { return static_cast<int>(send(TWM_START_AUDIO_RECORD)); }
int Tellwick::StopAudioRecord() { return static_cast<int>(send(TWM_STOP_AUDIO_RECORD)); }
void Tellwick::SetAudioLevelCallback(AudioLevelCallback callback) { audioLevelCallback_ = callback; }
void Tellwick::SetAzurePunctuation(int value) { punctuation_ = value; }

int Tellwick::SetAzureEmbeddedModel(const char* path, const char* name, const char* key) {
  EmbeddedModelRequest request{path, name, key};
  send(TWM_SET_AZURE_EMBEDDED_MODEL, reinterpret_cast<WPARAM>(&request));
  return 0;
}

int Tellwick::GetAzureModelCount() { return static_cast<int>(send(TWM_GET_AZURE_MODEL_COUNT)); }

int Tellwick::GetAzureModel(int index, char* name, unsigned* nameSize, char* locales, unsigned* localesSize,
                            char* path, unsigned* pathSize) {
  AzureModelQuery query{name, nameSize, locales, localesSize, path, pathSize};
  return static_cast<int>(send(TWM_GET_AZURE_MODEL, asWParam(index), reinterpret_cast<LPARAM>(&query)));
}

int Tellwick::SetAzureSpeechFile(const char* wavPath) {
  send(TWM_SET_AZURE_SPEECH_FILE, reinterpret_cast<WPARAM>(wavPath));
  return 0;
}

// Teardown runs on the thread whose Release reached 0.
void Tellwick::destroy() {
  // Players, speech and recorder close first, while the callbacks are still set and the worker has
  // not been told to quit.
  closeAllPlayers();
  closeTextToSpeech();
  stopAudioRecord();
  // The cloud recogniser's own teardown stops its recognition.
  cloud_.reset();
  // Cleared before the worker is told to quit, so an event handled from here on finds no callback.
  stateCallback_ = nullptr;
  hypothesisCallback_ = nullptr;
  sessionCompletedCallback_ = nullptr;
  resultCallback_ = nullptr;
  logCallback_ = nullptr;
  speechStateCallback_ = nullptr;
  wordCallback_ = nullptr;
  audioDataCallback_ = nullptr;
  wifiCallback_ = nullptr;
  playerCallback_ = nullptr;
  audioLevelCallback_ = nullptr;

  HWND window = workerWindow_.load();
  if (!workerThread_) {
    delete this;
    return;
  }
  // PostQuitMessage would reach the calling thread's queue; a post to the window puts WM_QUIT in
  // the worker's, where it ends a GetMessage loop.
  if (window) PostMessageW(window, WM_QUIT, 0, 0);
  if (GetCurrentThreadId() == workerThreadId_) {
    // Released from inside a callback: the worker frees the object once its
    // loop has ended; waiting here would wait for ourselves.
    finishWithWorker();
    return;
  }
  if (window) {
    // The handle can be used here because the object cannot have been deleted yet: this side has
    // still to call finishWithWorker. The wait is bounded, so a slow worker delays the host by
    // about six seconds, the pause included, and then frees the object itself when it finishes.
    WaitForSingleObject(workerThread_, kWorkerEndLimitMs);
    Sleep(kAfterWorkerEndMs);
  }
  finishWithWorker();
}

void Tellwick::finishWithWorker() {
  // Called once by the releasing side and once by the worker's. The first call finds false, stores
  // true and leaves; the second finds true and deletes. The exchange is one step, so the two
  // cannot both see false. A caller must not touch the object afterwards.
  if (otherPartyDone_.exchange(true)) delete this;
}

Tellwick::~Tellwick() {
  playerTimers_.clear();
  networks_.clear();
  wifi_.reset();
  languages_.clear();
  // Dispose comes before the pointers are dropped: a pending continuation may hold its own shared
  // pointer, so reset alone might not close the recogniser. The recognisers also hold the platform
  // by reference, so this must be over before the platform goes.
  for (tellwick::RecognizerBase* recognizer :
       {static_cast<tellwick::RecognizerBase*>(dictation_.get()), static_cast<tellwick::RecognizerBase*>(webSearch_.get()),
        static_cast<tellwick::RecognizerBase*>(phraseList_.get())})
    if (recognizer) recognizer->Dispose();
  dictation_.reset();
  webSearch_.reset();
  phraseList_.reset();
  voices_.clear();
  languageNames_.clear();
  // Closing the handle does not end the thread, which matters because this destructor may be
  // running on it.
  if (workerThread_) CloseHandle(workerThread_);
  // The platform goes last: its threads may still deliver to a dead window.
  platform_.reset();
}

}  // namespace OrvanelTellwick
