/*
 * Turns the numbers carried by log lines into words through constant tables indexed by value. Each
 * public function passes its own table to one shared template, which falls back to the decimal
 * number.
 */
#include "names.h"

#include <iterator>

namespace tellwick {
namespace {

// The position is the value, so an entry inserted in the middle renames all that follow; new names
// belong at the end.
constexpr const wchar_t* kFeatures[] = {L"Dictation",   L"WebSearch", L"RecognistionList", L"Permissions",
                                        L"SpeechToText", L"Unknown",  L"Azura",            L"Wifi",
                                        L"AudioPlayer", L"AudioRecord"};
// Error stands at index 3, the level failure lines are sent with.
constexpr const wchar_t* kLevels[] = {L"Emergency", L"Alert",  L"Critical",    L"Error",
                                      L"Warning",   L"Notice", L"Information", L"Debug"};
// Seven entries, 0 to 6: state 6 prints as "Paused", state 7 as "7".
constexpr const wchar_t* kStates[] = {L"Idle",        L"Capturing",      L"Processing", L"SoundStarted",
                                      L"SoundEnded", L"SpeechDetected", L"Paused"};
constexpr const wchar_t* kConfidences[] = {L"High", L"Medium", L"Low", L"Rejected"};
constexpr const wchar_t* kStatuses[] = {L"Success",
                                        L"TopicLanguageNotSupported",
                                        L"GrammarLanguageMismatch",
                                        L"GrammarCompilationFailure",
                                        L"AudioQualityFailure",
                                        L"UserCanceled",
                                        L"Unknown",
                                        L"TimeoutExceeded",
                                        L"PauseLimitExceeded",
                                        L"NetworkFailure",
                                        L"MicrophoneUnavailable"};

// N is deduced from the array itself, so a table can grow without a bound to update here.
template <size_t N>
std::wstring lookup(const wchar_t* const (&table)[N], int value) {
  // The sign is tested before the cast to the unsigned size_t; -1 fails here and prints as "-1".
  if (value >= 0 && static_cast<size_t>(value) < N) return table[value];
  return std::to_wstring(value);
}

}  // namespace

std::wstring featureName(int feature) { return lookup(kFeatures, feature); }
std::wstring levelName(int level) { return lookup(kLevels, level); }
std::wstring recognizerStateName(int state) { return lookup(kStates, state); }
std::wstring confidenceName(int confidence) { return lookup(kConfidences, confidence); }
std::wstring recognitionStatusName(int status) { return lookup(kStatuses, status); }

}  // namespace tellwick
