// The API object: the host's operations become requests to the worker
// window, whose thread runs every feature object (see worker.cpp and
// window_proc.cpp).
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio_player.h"
#include "audio_record.h"
#include "cloud_recognizer.h"
#include "network_list.h"
#include "platform/platform.h"
#include "recognizers.h"
#include "tellwick.h"
#include "text_to_speech.h"

namespace tellwick {
// A declaration is enough for the unique_ptr member wifi_, but code that destroys or resets that
// pointer needs the complete class. The constructor and destructor of Tellwick must therefore be
// defined in a source file that sees it.
class WifiHelper;
}

namespace OrvanelTellwick {

// Owns its three strings, so a record stays valid after the object it was filled from has gone.
struct VoiceRecord {
  std::wstring name;
  std::wstring language;
  std::wstring id;
};

// The overrides are the host's side and the private on... methods the worker's. Both sides share
// this one object: an atomic field can be read on one side while the other writes it. A plain
// field gives no such cover, so using one from both sides needs an order that keeps the accesses
// apart.
class Tellwick final : public TellwickAPI {
 public:
  explicit Tellwick(std::unique_ptr<tellwick::platform::Platform> platform);

  // The count starts at 1, so whoever creates the object owes one Release without an AddRef of its
  // own.
  long AddRef() override;
  long Release() override;
  int Initialize(int initialSilence, int babble, int endSilence) override;
  int GetLanguageCount() override;
  // Index, buffer and size are three values, while a window message has two parameters.
  // packIndexAndSize is the rule for joining the first and last: index 2 with size 64 becomes
  // 0x00400002, which leaves the other parameter for the buffer.
  int GetLanguageName(int index, wchar_t* buffer, int size) override;
  int GetLanguageTag(int index, wchar_t* buffer, int size) override;
  int ChangeLanguage(int index) override;
  int RequestMicrophonePermission() override;
  int InitializeDictation(int languageIndex) override;
  int StartDictation() override;
  int StopDictation() override;
  int InitializeWebSearch(int languageIndex) override;
  int StartWebSearch() override;
  int StopWebSearch() override;
  int InitializeRecognitionList(int languageIndex, const wchar_t* phrases) override;
  int StartRecognitionList() override;
  int StopRecognitionList() override;
  int InitializeTextToSpeech() override;
  int CloseTextToSpeech() override;
  int Speak(const wchar_t* text, int value) override;
  // TextToSpeech::SpeakAppend takes the same three arguments. There, value comes back with the
  // word events, and speakNow must be exactly 1 to start speech; another number just queues the
  // text.
  void SpeakAppend(const wchar_t* text, int value, int speakNow) override;
  int Mute() override;
  void SetStateCallback(RecognizerStateCallback callback) override;
  void SetHypothesisCallback(HypothesisCallback callback) override;
  void SetSessionCompletedCallback(SessionCompletedCallback callback) override;
  void SetResultCallback(RecognitionResultCallback callback) override;
  void SetLogCallback(LogCallback callback) override;
  void SetSpeechStateCallback(SpeechStateCallback callback) override;
  void SetWordCallback(WordBoundaryCallback callback) override;
  int SetAudioDataCallback(AudioDataCallback callback) override;
  int ShowLogWindow(int show) override;
  int GetVoiceCount() override;
  int GetVoice(int index, VoiceInfo* out) override;
  int SelectVoice(const wchar_t* voiceId) override;
  int SetSpeechVolume(double volume) override;
  double GetSpeechVolume() override;
  int SetSpeechRate(double rate) override;
  double GetSpeechRate() override;
  int SetSpeechPitch(double pitch) override;
  double GetSpeechPitch() override;
  // Returns a C++ string by value through a virtual call, so the host and the library must agree
  // on the string's layout and on the heap that frees it.
  std::wstring GetDefaultVoice() override;
  int GetSpeechState() override;
  int GetWordIndex() override;
  int NullRequest(int value) override;
  int SetAzureCredentials(const char* key, const char* region, const char* language) override;
  int PauseAzureRecognizer(int pause) override;
  void SetWifiConnectionCallback(WifiConnectionCallback callback) override;
  int InitializeWifi() override;
  int CloseWifi() override;
  int FindWifiAdapters() override;
  int ScanWifiNetworks(int adapterIndex, int wait) override;
  int GetNetworkCount(int adapterIndex) override;
  int GetNetworkReport(int index, NetworkReport* out) override;
  NetworkReport* GetNetworkReportPointer(int index) override;
  int GetConnectedNetwork(int adapterIndex, NetworkReport* out) override;
  NetworkReport* GetConnectedNetworkPointer(int adapterIndex) override;
  int DisconnectWifi(int adapterIndex) override;
  int ConnectWifiBySsid(int adapterIndex, const wchar_t* ssid, const wchar_t* password, int autoReconnect,
                        int wait) override;
  int ConnectWifi(int adapterIndex, int networkIndex, const wchar_t* password, int autoReconnect,
                  int wait) override;
  int SetWifiConnectionCheck(int adapterIndex, int on) override;
  int LoadAudioFile(const wchar_t* name, const wchar_t* path) override;
  int PlayAudio(const wchar_t* name, int loop, int maxSeconds) override;
  int PauseAudio(const wchar_t* name) override;
  int StopAudio(const wchar_t* name) override;
  int CloseAudio(const wchar_t* name) override;
  int SetAudioVolume(const wchar_t* name, int percent) override;
  int SetAudioSpeed(const wchar_t* name, int percent) override;
  void SetPlayerEventCallback(PlayerEventCallback callback) override;
  int OpenAudioRecord(const wchar_t* path) override;
  int StartAudioRecord() override;
  int StopAudioRecord() override;
  void SetAudioLevelCallback(AudioLevelCallback callback) override;
  void SetAzurePunctuation(int value) override;
  int SetAzureEmbeddedModel(const char* path, const char* name, const char* key) override;
  int GetAzureModelCount() override;
  // The sizes go by address, so the call can write them as well as read them, which
  // GetLanguageName cannot do with its plain int.
  int GetAzureModel(int index, char* name, unsigned* nameSize, char* locales, unsigned* localesSize, char* path,
                    unsigned* pathSize) override;
  int SetAzureSpeechFile(const char* wavPath) override;

  // Worker side (worker.cpp, window_proc.cpp).
  static DWORD WINAPI WorkerThreadMain(void* self);
  // Static because Windows calls a window procedure through a plain function pointer, without an
  // object. The instance has to be found from the window or the message before a member can be
  // used.
  static LRESULT CALLBACK TellwickWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK LogDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void AppendLogLine(const std::wstring& line);

  using Handler = LRESULT (Tellwick::*)(WPARAM, LPARAM);

 private:
  // The handlers are private, so a table of Handler pointers can name them just from inside the
  // class or from a friend such as this one.
  friend struct WindowRoutes;
  // Private, so the host can neither delete the object nor put it on the stack; its life ends
  // through the class's own code.
  ~Tellwick();
  void runWorker();
  void destroy();
  void finishWithWorker();
  // WPARAM and LPARAM are plain integers. A pointer passed in them carries no length and no
  // ownership, so what it points to must stay alive until the handler has finished with it.
  LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  int post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // A double does not survive conversion to a message parameter: 1.5 would arrive as 1. The value
  // has to travel by address or as its bits.
  int setSpeechValue(UINT message, double value);
  // LRESULT is an integer as well, so a fraction such as 0.5 cannot come back as the plain result
  // of a message.
  double getSpeechValue(UINT message);
  int waitForOutcome(UINT message, WPARAM wParam, LPARAM lParam, bool posted, bool waitOnlyAfterZero);
  LRESULT dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Declared without a body, so a source file that uses it must also see the template's
  // definition.
  template <typename Fn>
  void callHost(Fn callback);

  // Request and event handlers (window_proc.cpp and players.cpp).
  LRESULT onAbsentFeature(WPARAM, LPARAM);
  LRESULT onAbsentFeatureOne(WPARAM, LPARAM);
  LRESULT onInitWithWait(WPARAM, LPARAM);
  LRESULT onRefreshLanguages(WPARAM, LPARAM);
  LRESULT onGetLanguageName(WPARAM, LPARAM);
  LRESULT onGetLanguageTag(WPARAM, LPARAM);
  LRESULT onConfigureAzure(WPARAM, LPARAM);
  LRESULT onNullRequest(WPARAM, LPARAM);
  LRESULT onRequestMicPermission(WPARAM, LPARAM);
  LRESULT onGetVoice(WPARAM, LPARAM);
  LRESULT onRefreshVoices(WPARAM, LPARAM);
  // Wi-Fi requests and the connection check (wifi_requests.cpp).
  LRESULT onWifiOpen(WPARAM, LPARAM);
  LRESULT onFindWifiAdapters(WPARAM, LPARAM);
  LRESULT onGetWifiAdapterCount(WPARAM, LPARAM);
  LRESULT onScanWifi(WPARAM, LPARAM);
  LRESULT onListWifiNetworks(WPARAM, LPARAM);
  LRESULT onDisconnectWifi(WPARAM, LPARAM);
  LRESULT onConnectWifi(WPARAM, LPARAM);
  void onWifiCheckTimer();
  LRESULT onLoadAudioFile(WPARAM, LPARAM);
  LRESULT onPlayAudio(WPARAM, LPARAM);
  LRESULT onPauseAudio(WPARAM, LPARAM);
  LRESULT onStopAudio(WPARAM, LPARAM);
  LRESULT onCloseAudio(WPARAM, LPARAM);
  LRESULT onSetAudioVolume(WPARAM, LPARAM);
  LRESULT onSetAudioSpeed(WPARAM, LPARAM);
  // Recognisers (recognition_requests.cpp).
  LRESULT onInitDictation(WPARAM, LPARAM);
  LRESULT onStartDictation(WPARAM, LPARAM);
  LRESULT onStopDictation(WPARAM, LPARAM);
  LRESULT onInitWebSearch(WPARAM, LPARAM);
  LRESULT onStartWebSearch(WPARAM, LPARAM);
  LRESULT onStopWebSearch(WPARAM, LPARAM);
  LRESULT onAddPhrase(WPARAM, LPARAM);
  LRESULT onInitRecognitionList(WPARAM, LPARAM);
  LRESULT onStartRecognitionList(WPARAM, LPARAM);
  LRESULT onStopRecognitionList(WPARAM, LPARAM);
  LRESULT onChangeLanguage(WPARAM, LPARAM);
  // Takes the raw WPARAM, which is unsigned: an index of -1 converted to it becomes the largest
  // value. A negative index therefore shows up as too large, not as below zero.
  bool validLanguageIndex(WPARAM index) const;
  // The cloud recogniser (cloud_requests.cpp).
  LRESULT onPauseAzure(WPARAM, LPARAM);
  LRESULT onSetAzureEmbeddedModel(WPARAM, LPARAM);
  LRESULT onGetAzureModelCount(WPARAM, LPARAM);
  LRESULT onGetAzureModel(WPARAM, LPARAM);
  LRESULT onSetAzureSpeechFile(WPARAM, LPARAM);
  LRESULT onRecognizerState(WPARAM, LPARAM);
  LRESULT onHypothesis(WPARAM, LPARAM);
  LRESULT onSessionCompleted(WPARAM, LPARAM);
  LRESULT onResult(WPARAM, LPARAM);
  LRESULT onLog(WPARAM, LPARAM);
  LRESULT onSpeechState(WPARAM, LPARAM);
  LRESULT onWordBoundary(WPARAM, LPARAM);
  LRESULT onPlayerEvent(WPARAM, LPARAM);
  LRESULT onAudioLevel(WPARAM, LPARAM);
  LRESULT onNetworkReport(WPARAM, LPARAM);
  LRESULT onConnectionChanged(WPARAM, LPARAM);
  // Not of the Handler form: it takes the id that WM_TIMER carries in wParam and returns nothing,
  // so it cannot be stored as a Handler pointer.
  void onTimer(UINT_PTR id);

  // Text to speech and the recorder (speech_requests.cpp, record_requests.cpp).
  LRESULT onTextToSpeechOpen(WPARAM, LPARAM);
  LRESULT onSpeak(WPARAM, LPARAM);
  LRESULT onSpeakAppend(WPARAM, LPARAM);
  LRESULT onMute(WPARAM, LPARAM);
  LRESULT onSelectVoice(WPARAM, LPARAM);
  LRESULT onSetSpeechVolume(WPARAM, LPARAM);
  LRESULT onGetSpeechVolume(WPARAM, LPARAM);
  LRESULT onSetSpeechRate(WPARAM, LPARAM);
  LRESULT onGetSpeechRate(WPARAM, LPARAM);
  LRESULT onSetSpeechPitch(WPARAM, LPARAM);
  LRESULT onGetSpeechPitch(WPARAM, LPARAM);
  LRESULT onDeliverAudio(WPARAM, LPARAM);
  LRESULT onGetDefaultVoice(WPARAM, LPARAM);
  LRESULT onOpenAudioRecord(WPARAM, LPARAM);
  LRESULT onStartAudioRecord(WPARAM, LPARAM);
  LRESULT onStopAudioRecord(WPARAM, LPARAM);
  // Differs from the public CloseTextToSpeech by the case of one letter. This one is private and
  // returns nothing; the other overrides the host's interface. The same holds for stopAudioRecord
  // below.
  void closeTextToSpeech();
  void stopAudioRecord();

  // The caller gets its own share of the player, which stays alive in the caller's hands even if
  // its entry leaves players_ meanwhile.
  std::shared_ptr<tellwick::AudioPlayer> GetAudioPlayer(const std::wstring& name, bool create);
  // A request on a registered player: 0 without doing anything when the
  // name has none, else `action` runs and the answer is 1.
  template <typename Action>
  LRESULT withPlayer(WPARAM name, Action action);
  void StartPlayerTimer(const std::wstring& name, int seconds);
  void StopPlayerTimer(const std::wstring& name);
  void closeAllPlayers();
  tellwick::platform::LanguageRef languageAt(int index);

  // Members are destroyed in reverse order, so standing first keeps the platform until the feature
  // members below have been released. Keep it above them.
  std::unique_ptr<tellwick::platform::Platform> platform_;
  std::atomic<long> references_{1};
  std::map<int, std::wstring> languageNames_;
  std::vector<VoiceRecord> voices_;
  // Null at the start, so code that sends to the window must allow for there being none. Atomic
  // because threads other than the worker's need the handle.
  std::atomic<HWND> workerWindow_{nullptr};
  // Unlike workerWindow_ and logShown_, the two log handles are not atomic, so they should stay
  // with one thread.
  HWND logEdit_ = nullptr;
  HWND logDialog_ = nullptr;
  std::atomic<int> logShown_{0};
  HANDLE workerThread_ = nullptr;
  DWORD workerThreadId_ = 0;
  int cloudFlag_ = 0;
  // Narrow strings, the form in which SetAzureCredentials gets its arguments. They own their
  // characters and do not depend on how long the host keeps its own.
  std::string cloudKey_, cloudRegion_, cloudLanguage_;
  int initialSilence_ = 0, babble_ = 0, endSilence_ = 0;
  int punctuation_ = 1;
  // Null means that no callback is set. Each pointer is atomic because the host may replace it
  // while another thread is about to call it: load it once into a local, then test and call that
  // copy, or it could turn null between the two.
  std::atomic<RecognizerStateCallback> stateCallback_{nullptr};
  std::atomic<HypothesisCallback> hypothesisCallback_{nullptr};
  std::atomic<SessionCompletedCallback> sessionCompletedCallback_{nullptr};
  std::atomic<RecognitionResultCallback> resultCallback_{nullptr};
  std::atomic<LogCallback> logCallback_{nullptr};
  std::atomic<SpeechStateCallback> speechStateCallback_{nullptr};
  std::atomic<WordBoundaryCallback> wordCallback_{nullptr};
  std::atomic<AudioDataCallback> audioDataCallback_{nullptr};
  std::atomic<WifiConnectionCallback> wifiCallback_{nullptr};
  std::atomic<PlayerEventCallback> playerCallback_{nullptr};
  std::atomic<AudioLevelCallback> audioLevelCallback_{nullptr};
  std::shared_ptr<tellwick::ContinuousDictation> dictation_;
  std::shared_ptr<tellwick::WebSearch> webSearch_;
  std::shared_ptr<tellwick::ContinuousRecognizer> phraseList_;
  // The recognisers above are shared, this one has a single owner: resetting the pointer destroys
  // it at once, whatever is still using it.
  std::unique_ptr<AzuraSpeechRecognizer> cloud_;
  // Names are compared character by character, so "Bell" and "bell" are two players.
  std::map<std::wstring, std::shared_ptr<tellwick::AudioPlayer>> players_;
  // Must be owned by a shared_ptr: the class calls weak_from_this for its event handlers and
  // shared_from_this for a running synthesis.
  std::shared_ptr<tellwick::TextToSpeech> textToSpeech_;
  std::shared_ptr<tellwick::AudioRecord> audioRecord_;
  int elevated_ = 0;
  // Speech state and word index are atomic one by one, not as a pair, so a reader may see a new
  // word beside an older state.
  std::atomic<int> speechState_{0};
  std::atomic<int> wordIndex_{0};
  std::vector<tellwick::platform::LanguageRef> languages_;
  std::atomic<int> wifiCheckAdapter_{0};
  std::unique_ptr<tellwick::WifiHelper> wifi_;
  tellwick::NetworkList networks_;
  // Ids count up from here. SetTimer with an id already used on the same window replaces that
  // timer, so two players must not share one, and other timers of the window must stay out of this
  // range.
  unsigned nextPlayerTimerId_ = 20001;
  // Finds the id from the name directly; going from a timer's id back to its player takes a walk
  // through the map.
  std::map<std::wstring, unsigned> playerTimers_;
  // Whichever of the releasing thread and the ending worker comes second
  // frees the object, so it never goes while the worker can touch it.
  std::atomic<bool> otherPartyDone_{false};
};

}  // namespace OrvanelTellwick
