// The simulator's script: what the simulated platform holds and which of its
// calls fail. One statement a line; '#' starts a comment.
//
//   elevated 0|1
//   language <tag> <display name...>     (in order; "language null" for a null element)
//   system-language <tag> <display name...>
//   media <uri> <duration ms>            (other sources last 1000 ms; a source opens at once)
//   microphone granted|denied|no-device|never|failed <hresult>   (the capture initialisation's outcome)
//   event-delay <ms>                     (before each fired event; default 0)
//   fail <Class.Operation> <hresult> [com] [message...]
//   fail-after <n> <Class.Operation> <hresult> [com] [message...]   (the first n calls succeed)
//   wifi-...                             (adapters and networks: wifi_scenario.h)
//   and the speech recogniser's statements (recognition_scenario.h)
//   never <Class.Operation>              (its completion never comes)
//   status <Class.Operation> <n>         (the status a creation completes with; default 0)
// Text to speech:
//   voice <id> <language tag> <display name...>   (installed voices, in the platform's order)
//   default-voice <id>|none              (default: none)
//   speech-bytes <n>                     (size of every synthesized stream; default 32 per text unit)
//   speech-word-ms <ms>                  (playing time per word; default 30)
//   speech-tracks <id>[:kind][+late]...  (an item's metadata tracks; default SpeechWord:7)
// Recording:
//   quantum-ms <ms>                      (default 10)
//   quanta <n>                           (quanta processed after each start; default without end)
//   frame <sample> <sample>...           (frames a frame output gives, in turn; default silence)
//   file <path> <bytes>                  (a file of that many bytes exists at the start)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "wifi_scenario.h"
#include "recognition_scenario.h"

namespace tellwick::sim {

struct ScriptedLanguage {
  std::wstring tag;
  std::wstring name;
};

struct Failure {
  int32_t hr = 0;
  bool com = false;
  std::wstring message;
  int after = 0;
};

struct ScriptedVoice {
  std::wstring id, language, name;
};

struct ScriptedTrack {
  std::wstring id;
  int kind = 7;
  bool late = false;
};

struct Scenario {
  bool elevated = false;
  std::vector<std::optional<ScriptedLanguage>> languages;
  std::optional<ScriptedLanguage> systemLanguage;
  std::map<std::wstring, int> mediaMs;
  int eventDelayMs = 0;
  // Outcome of a media capture initialisation: 0 granted, else the failure;
  // no value means it never completes.
  std::optional<int32_t> microphone = 0;
  std::map<std::string, Failure> failures;
  WifiScenario wifi;
  RecognitionScript recognition;
  std::map<std::string, bool> never;
  std::map<std::string, int> statuses;
  std::vector<ScriptedVoice> voices;
  std::optional<std::wstring> defaultVoice;
  int speechBytes = -1;
  int speechWordMs = 30;
  std::vector<ScriptedTrack> speechTracks{ScriptedTrack{L"SpeechWord", 7, false}};
  int quantumMs = 10;
  int quanta = -1;
  std::vector<std::vector<float>> frames;
  std::map<std::string, int> files;
};

// Parses scenario text (UTF-8); unknown statements are reported in `error`.
bool parseScenario(const std::string& text, Scenario* out, std::string* error);

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

}  // namespace tellwick::sim
