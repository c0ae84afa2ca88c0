// The platform's speech recogniser as the three Windows recognisers use it:
// one recogniser for a language, its constraints, their compilation, a
// continuous session and single recognitions. Events and completions arrive
// on the backend's threads; every call answers a Status and none throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tellwick::platform {

struct Status;
class Language;
using EventToken = int64_t;

// The runtime's status of a recogniser that was closed under a pending
// operation (its ObjectDisposedException).
constexpr int32_t kObjectClosed = static_cast<int32_t>(0x80000013);

struct RecognitionResult {
  int status = 0;      // SpeechRecognitionResultStatus
  int confidence = 0;  // SpeechRecognitionConfidence
  std::wstring text;
  bool hasConstraint = false;  // whether a constraint matched
  std::wstring tag;            // that constraint's tag
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  // Whether the recogniser's current language is this very language object.
  virtual Status isCurrentLanguage(const std::shared_ptr<Language>& language, bool* same) = 0;
  virtual Status state(int* out) = 0;
  // Durations in 100-nanosecond units, set in the order of the arguments.
  virtual Status setTimeouts(int64_t initialSilence, int64_t babble, int64_t endSilence) = 0;

  virtual Status addStateChanged(std::function<void(int state)> handler, EventToken* token) = 0;
  virtual Status removeStateChanged(EventToken token) = 0;
  virtual Status addHypothesisGenerated(std::function<void(const std::wstring& text)> handler,
                                        EventToken* token) = 0;
  virtual Status removeHypothesisGenerated(EventToken token) = 0;
  // On the recogniser's continuous recognition session.
  virtual Status addSessionCompleted(std::function<void(int status)> handler, EventToken* token) = 0;
  virtual Status removeSessionCompleted(EventToken token) = 0;
  virtual Status addResultGenerated(std::function<void(const RecognitionResult&)> handler, EventToken* token) = 0;
  virtual Status removeResultGenerated(EventToken token) = 0;

  // A topic constraint (scenario, hint) or a list constraint (commands, tag),
  // made and appended to the recogniser's constraints.
  virtual Status appendTopicConstraint(int scenario, const std::wstring& topicHint) = 0;
  virtual Status appendListConstraint(const std::vector<std::wstring>& commands, const std::wstring& tag) = 0;
  // `completed` gets the operation's outcome and the compilation status.
  virtual Status compileConstraints(std::function<void(const Status&, int status)> completed) = 0;

  // The continuous session in its default mode; `completed` gets the start's
  // outcome. The stop is requested and not awaited.
  virtual Status startContinuous(std::function<void(const Status&)> completed) = 0;
  virtual Status stopContinuous() = 0;
  // One recognition; its stop request is not awaited either.
  virtual Status recognizeOnce(std::function<void(const Status&, const RecognitionResult&)> completed) = 0;
  virtual Status stopRecognition() = 0;
  virtual Status close() = 0;
};

}  // namespace tellwick::platform
