// The cloud recogniser: dictation or single-shot recognition through the
// cloud speech SDK, online (subscription key and region) or with an
// embedded model. Operations run on the worker thread; the SDK's events
// arrive on its own threads and call the host's callbacks directly from
// there. The state and the SDK recogniser are shared by both and guarded.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "speech_sdk.h"
#include "tellwick.h"

namespace OrvanelTellwick {

struct EmbeddedModelInfo {
  std::string name;
  std::string locales;  // the model's locales joined with single blanks
  std::string path;
};

// Whole seconds as decimal milliseconds, in 64-bit arithmetic: no int wraps.
std::string secondsToMsText(int seconds);

// The text with every occurrence of each secret replaced, so that no key
// reaches a log line, the log window or the debugger output.
std::string withoutSecrets(std::string text, const std::vector<std::string>& secrets);

class AzuraSpeechRecognizer {
 public:
  AzuraSpeechRecognizer();
  virtual ~AzuraSpeechRecognizer();
  AzuraSpeechRecognizer(const AzuraSpeechRecognizer&) = delete;
  AzuraSpeechRecognizer& operator=(const AzuraSpeechRecognizer&) = delete;

  bool InitializeRecognizer(const std::string& language, HWND window, const std::string& key,
                            const std::string& region);
  int SetTimeouts(int initialSilence, int babble, int endSilence);
  void SetSpeechFile(const std::string& path);
  void SetEmbeddedSpeechData(const std::string& path, const std::string& name, const std::string& key);
  void ChangeLanguage(const std::string& language);
  int StartRecognizer(int continuous, int punctuation);
  int PauseRecognizer(int pause);
  int StopRecognizer();
  int GetEmbeddedDataCount();
  int GetEmbeddedData(int index, char* name, unsigned* nameSize, char* locales, unsigned* localesSize, char* path,
                      unsigned* pathSize);

  // Filled by the owner once, right after a successful initialisation.
  LogCallback logCallback = nullptr;
  RecognizerStateCallback stateCallback = nullptr;
  HypothesisCallback hypothesisCallback = nullptr;
  SessionCompletedCallback sessionCompletedCallback = nullptr;
  RecognitionResultCallback resultCallback = nullptr;

 private:
  struct Session;
  class Recognizer;

  tellwick::sdk::Handle CreateOnlineSpeechConfig(int continuous, int punctuation);
  tellwick::sdk::Handle CreateEmbeddedSpeechConfig();
  int ConnectEvents();
  int DisconnectEvents();
  bool RecognizerRunning();
  void SetState(int state);
  int feature();
  std::shared_ptr<Recognizer> recognizer();
  void dropRecognizer(const std::shared_ptr<Recognizer>& expected);
  void logError(const std::string& text);
  void debugLine(const std::string& text);
  void connect(Recognizer& recognizer, bool on);
  // Continuous recognition started or stopped, waiting until that completed.
  void continuousStep(tellwick::sdk::Handle recognizer, bool start);

  // Event handlers on the SDK's threads.
  static void __stdcall onSessionStarted(tellwick::sdk::Handle, tellwick::sdk::Handle event, void* context);
  static void __stdcall onSessionStopped(tellwick::sdk::Handle, tellwick::sdk::Handle event, void* context);
  static void __stdcall onSpeechEnd(tellwick::sdk::Handle, tellwick::sdk::Handle event, void* context);
  static void __stdcall onRecognizing(tellwick::sdk::Handle, tellwick::sdk::Handle event, void* context);
  static void __stdcall onRecognized(tellwick::sdk::Handle, tellwick::sdk::Handle event, void* context);
  static void __stdcall onCanceled(tellwick::sdk::Handle, tellwick::sdk::Handle event, void* context);
  void endOfSpeech(const std::shared_ptr<Recognizer>& ended);

  std::string initialSilence_ = "5000", babble_ = "5000", endSilence_ = "5000";
  std::mutex lock_;  // guards the state, the continuous flag and the recogniser
  int state_ = 7;
  int continuous_ = 0;
  HWND window_ = nullptr;
  std::string language_, key_, region_, wavPath_;
  HANDLE stopped_ = nullptr, started_ = nullptr;
  std::string modelPath_, modelName_, modelKey_;
  std::shared_ptr<Recognizer> m_vRecognizer;
  std::vector<EmbeddedModelInfo> models_;
  tellwick::sdk::Library sdk_;
};

}  // namespace OrvanelTellwick
