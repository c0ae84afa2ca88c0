// The three Windows recognisers: continuous dictation, the phrase list and
// web search. They share one pattern (RecognizerBase): entry lines, a
// recogniser replaced on each initialisation, compilation reported through
// the named wait events, start only while idle, stop only while not, and a
// language change by object identity. Operations run on the worker thread;
// events and continuations on the platform's threads.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace tellwick {

class RecognizerBase : public std::enable_shared_from_this<RecognizerBase> {
 public:
  virtual ~RecognizerBase() = default;
  // 1 when the language is another object than the recogniser's current
  // one and the recogniser was initialised again for it.
  int ChangeLanguage(const platform::LanguageRef& language);
  void DeleteRecognizer();
  // Once only: DeleteRecognizer. Its owner disposes of it when it lets it go,
  // so a pending recognition cannot keep the object and its recogniser alive.
  void Dispose();

 protected:
  RecognizerBase(platform::Platform& platform, const wchar_t* className, int feature);

  // The recogniser in use, read under the lock (continuations and handlers
  // run on other threads).
  std::shared_ptr<platform::SpeechRecognizer> current();
  // Drops the recogniser in use: its handlers removed by their tokens, then
  // closed. Platform calls run outside the lock.
  platform::Status dropRecognizer(bool sessionHandlersToo);
  // A new recogniser for the language, with the state handler registered.
  platform::Status makeRecognizer(const platform::LanguageRef& language,
                                  std::shared_ptr<platform::SpeechRecognizer>* made);
  // The start of every initialisation: the window kept, the entry line, the
  // recogniser in use dropped, a new one made, and the time-outs (seconds)
  // set when given.
  platform::Status renewRecognizer(const platform::LanguageRef& language, HWND window, bool sessionHandlers,
                                   const int (*timeouts)[3], std::shared_ptr<platform::SpeechRecognizer>* made);
  // The start and stop of the single-recognition recognisers: one
  // recognition while idle, whose successful result goes to `deliver`.
  void startSingleRecognition(std::function<void(const platform::RecognitionResult&)> deliver);
  void stopSingleRecognition();
  // Whether the recogniser reports Idle; false with `failed` set on failure.
  bool isIdle(platform::SpeechRecognizer& recognizer, platform::Status* failed);
  virtual void reinitialize(const platform::LanguageRef& language) = 0;
  virtual void onStateChanged(int state);

  void logEntry(const wchar_t* operation);
  void logLine(int level, const std::wstring& text);
  void logFailure(const std::wstring& where, const platform::Status& status, bool comForm);
  LRESULT sendEvent(UINT message, WPARAM wParam, LPARAM lParam);

  platform::Platform& platform_;
  const wchar_t* className_;
  int feature_;
  std::atomic<HWND> window_{nullptr};
  std::mutex lock_;  // guards the recogniser and the event tokens
  std::shared_ptr<platform::SpeechRecognizer> recognizer_;
  platform::EventToken stateToken_ = 0;
  platform::EventToken completedToken_ = 0, resultToken_ = 0, hypothesisToken_ = 0;
  bool sessionHandlers_ = false;
  std::atomic<bool> disposed_{false};
};

class ContinuousDictation final : public RecognizerBase {
 public:
  explicit ContinuousDictation(platform::Platform& platform);
  ~ContinuousDictation() override;
  void InitializeRecognizer(const platform::LanguageRef& language, HWND window, int initialSilence, int babble,
                            int endSilence);
  void StartRecognizer();
  void StopRecognizer();

 private:
  void reinitialize(const platform::LanguageRef& language) override;
  void onStateChanged(int state) override;
  void compiled(const std::shared_ptr<platform::SpeechRecognizer>& recognizer, const platform::Status& outcome,
                int status);
  int initialSilence_ = 0, babble_ = 0, endSilence_ = 0;
};

class ContinuousRecognizer final : public RecognizerBase {
 public:
  explicit ContinuousRecognizer(platform::Platform& platform);
  ~ContinuousRecognizer() override;
  void AddPhrase(const std::wstring& phrase, const std::wstring& tag);
  void InitializeRecognizer(const platform::LanguageRef& language, HWND window, int initialSilence, int babble,
                            int endSilence);
  void StartRecognizer();
  void StopRecognizer();

 private:
  void reinitialize(const platform::LanguageRef& language) override;
  int initialSilence_ = 0, babble_ = 0, endSilence_ = 0;
  std::map<std::wstring, std::wstring> phrases_;
};

class WebSearch final : public RecognizerBase {
 public:
  explicit WebSearch(platform::Platform& platform);
  ~WebSearch() override;
  void InitializeRecognizer(const platform::LanguageRef& language, HWND window);
  void StartRecognizer();
  void StopRecognizer();

 private:
  void reinitialize(const platform::LanguageRef& language) override;
  void onStateChanged(int state) override;
};

// The level 4 line of a single recognition whose recogniser was closed
// under it.
std::wstring disposedLine(const platform::Status& status);

// Seconds to the platform's 100-nanosecond durations, in 64-bit arithmetic:
// every int fits without wrapping.
constexpr int64_t secondsTo100ns(int seconds) { return static_cast<int64_t>(seconds) * 10000000; }

}  // namespace tellwick
