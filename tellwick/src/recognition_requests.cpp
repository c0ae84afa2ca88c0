// The worker window's requests for the three Windows recognisers (and, with
// cloud credentials set, the cloud recogniser's start and stop).
#include "tellwick_messages.h"
#include "tellwick_object.h"
#include "text_rules.h"

namespace OrvanelTellwick {

// An index outside the supported topic languages fails the request at once
// (its operation then does not wait).
bool Tellwick::validLanguageIndex(WPARAM index) const {
  int i = static_cast<int>(index);
  return i >= 0 && static_cast<size_t>(i) < languages_.size();
}

LRESULT Tellwick::onInitDictation(WPARAM wParam, LPARAM) {
  if (dictation_) return 1;
  if (languages_.empty()) {
    dictation_ = std::make_shared<tellwick::ContinuousDictation>(*platform_);
    return 0;
  }
  if (!validLanguageIndex(wParam)) return 1;
  dictation_ = std::make_shared<tellwick::ContinuousDictation>(*platform_);
  dictation_->InitializeRecognizer(languageAt(static_cast<int>(wParam)), workerWindow_.load(), initialSilence_,
                                   babble_, endSilence_);
  return 0;
}

// With cloud credentials set (and the cloud recogniser made), dictation and
// web search go through the cloud; otherwise through the Windows recognisers.
LRESULT Tellwick::onStartDictation(WPARAM, LPARAM) {
  if (cloudFlag_ == 1 && cloud_)
    cloud_->StartRecognizer(1, punctuation_);
  else if (dictation_)
    dictation_->StartRecognizer();
  return 1;
}

LRESULT Tellwick::onStopDictation(WPARAM, LPARAM) {
  if (cloudFlag_ && cloud_)
    cloud_->StopRecognizer();
  else if (dictation_)
    dictation_->StopRecognizer();
  return 1;
}

LRESULT Tellwick::onInitWebSearch(WPARAM wParam, LPARAM) {
  if (webSearch_) return 1;
  if (!validLanguageIndex(wParam)) return 1;
  webSearch_ = std::make_shared<tellwick::WebSearch>(*platform_);
  webSearch_->InitializeRecognizer(languageAt(static_cast<int>(wParam)), workerWindow_.load());
  return 0;
}

LRESULT Tellwick::onStartWebSearch(WPARAM, LPARAM) {
  if (cloudFlag_ && cloud_) {
    cloud_->StartRecognizer(0, punctuation_);
    return 1;
  }
  if (!webSearch_) return 1;
  webSearch_->StartRecognizer();
  return 0;
}

LRESULT Tellwick::onStopWebSearch(WPARAM, LPARAM) {
  if (cloudFlag_ == 0 && webSearch_) webSearch_->StopRecognizer();
  return 1;
}

LRESULT Tellwick::onAddPhrase(WPARAM wParam, LPARAM lParam) {
  if (!phraseList_) phraseList_ = std::make_shared<tellwick::ContinuousRecognizer>(*platform_);
  phraseList_->AddPhrase(tellwick::textOrEmpty(reinterpret_cast<const wchar_t*>(wParam)),
                         tellwick::textOrEmpty(reinterpret_cast<const wchar_t*>(lParam)));
  return 1;
}

LRESULT Tellwick::onInitRecognitionList(WPARAM wParam, LPARAM) {
  if (!phraseList_ || !validLanguageIndex(wParam)) return 1;
  phraseList_->InitializeRecognizer(languageAt(static_cast<int>(wParam)), workerWindow_.load(), initialSilence_,
                                    babble_, endSilence_);
  return 0;
}

LRESULT Tellwick::onStartRecognitionList(WPARAM, LPARAM) {
  if (phraseList_) phraseList_->StartRecognizer();
  return 1;
}

LRESULT Tellwick::onStopRecognitionList(WPARAM, LPARAM) {
  if (phraseList_) phraseList_->StopRecognizer();
  return 1;
}

LRESULT Tellwick::onChangeLanguage(WPARAM wParam, LPARAM) {
  // A null element changes nothing; the cloud recogniser keeps its own.
  if (!validLanguageIndex(wParam) || !languages_[wParam]) return 0;
  const tellwick::platform::LanguageRef& language = languages_[wParam];
  if (dictation_) dictation_->ChangeLanguage(language);
  if (phraseList_) phraseList_->ChangeLanguage(language);
  if (webSearch_) webSearch_->ChangeLanguage(language);
  return 0;
}

}  // namespace OrvanelTellwick
