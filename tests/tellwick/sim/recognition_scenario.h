// The simulated speech recogniser's part of a scenario:
//
//   compile <status>|never          (every compilation's outcome; default 0, Success)
//   session                         (the events of the next start; one block per start, in order)
//     state <n>                     (the recogniser's state becomes n; StateChanged)
//     hypothesis <text...>          (HypothesisGenerated)
//     result <confidence> <text...> (the continuous session's ResultGenerated)
//     completed <status>            (the continuous session's Completed)
//     once <status> <confidence> <text...>   (a single recognition's result; a text equal to a
//                                   listed phrase matches that list constraint)
//     once-fail <hresult> <message...>       (a single recognition that fails)
//     wait <ms>                     (before the next event)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tellwick::sim {

struct RecognitionEvent {
  enum Kind { kState, kHypothesis, kResult, kCompleted, kOnce, kOnceFail, kWait } kind = kState;
  int value = 0;   // state, confidence, status, ms
  int value2 = 0;  // once: confidence
  int32_t hr = 0;
  std::wstring text;
};

struct RecognitionScript {
  std::optional<int> compileStatus = 0;  // no value: never completes
  std::vector<std::vector<RecognitionEvent>> sessions;
};

// One statement; false when the word is not one of these.
bool parseRecognitionStatement(const std::string& word, const std::string& rest, RecognitionScript* script,
                               std::string* error);

}  // namespace tellwick::sim
