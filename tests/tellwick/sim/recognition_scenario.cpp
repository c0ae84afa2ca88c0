/*
 * Turns one recogniser statement of a scenario into a change to the RecognitionScript. The result
 * says only whether the word was recognised: a misplaced event still returns true and puts its
 * message in error, so a caller must look at both. Events go to the session opened last, which is
 * why a session statement has to come first.
 */
#include "recognition_scenario.h"

#include <sstream>

#include "scenario.h"

namespace tellwick::sim {
namespace {

std::string tail(std::istringstream& in) {
  std::string text;
  std::getline(in, text);
  size_t start = text.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

bool parseRecognitionStatement(const std::string& word, const std::string& rest, RecognitionScript* script,
                               std::string* error) {
  std::istringstream in(rest);
  if (word == "compile") {
    std::string value;
    in >> value;
    // An empty compileStatus means that compilation starts but no completion follows.
    if (value == "never") script->compileStatus.reset();
    else script->compileStatus = std::stoi(value);
    return true;
  }
  if (word == "session") {
    script->sessions.emplace_back();
    return true;
  }
  static const struct {
    const char* word;
    RecognitionEvent::Kind kind;
  } kEvents[] = {{"state", RecognitionEvent::kState},         {"hypothesis", RecognitionEvent::kHypothesis},
                 {"result", RecognitionEvent::kResult},       {"completed", RecognitionEvent::kCompleted},
                 {"once", RecognitionEvent::kOnce},           {"once-fail", RecognitionEvent::kOnceFail},
                 {"wait", RecognitionEvent::kWait}};
  for (const auto& entry : kEvents) {
    if (word != entry.word) continue;
    if (script->sessions.empty()) {
      if (error) *error = word + " outside a session";
      return true;
    }
    RecognitionEvent event;
    event.kind = entry.kind;
    switch (entry.kind) {
      case RecognitionEvent::kHypothesis:
        event.text = widen(tail(in));
        break;
      case RecognitionEvent::kResult:
        in >> event.value;
        // The number is read first and the remainder is text: "1 turn on" gives value 1 and text
        // "turn on".
        event.text = widen(tail(in));
        break;
      case RecognitionEvent::kOnce:
        in >> event.value >> event.value2;
        event.text = widen(tail(in));
        break;
      case RecognitionEvent::kOnceFail: {
        std::string hr;
        in >> hr;
        // Read as unsigned, since a failure code has its top bit set: 80070005 is too large for a
        // signed 32-bit parse and becomes -2147024891 by the cast.
        event.hr = static_cast<int32_t>(std::stoul(hr, nullptr, 16));
        event.text = widen(tail(in));
        break;
      }
      // The state, completed and wait events carry a single number.
      default:
        in >> event.value;
    }
    script->sessions.back().push_back(event);
    return true;
  }
  return false;
}

}  // namespace tellwick::sim
