// The worker's text-to-speech requests: open and close, speaking, the
// settings, the voice list and the default voice.
#include <algorithm>

#include "tellwick_messages.h"
#include "tellwick_object.h"
#include "text_rules.h"

namespace OrvanelTellwick {
namespace {

// A speech value's address travels in wParam, so the double must live until the request is
// answered: it has to be sent, not posted.
double* valueArg(WPARAM wParam) { return reinterpret_cast<double*>(wParam); }

}  // namespace

LRESULT Tellwick::onTextToSpeechOpen(WPARAM wParam, LPARAM) {
  // 1 opens and any other value closes. Opening while an object is held answers 0 and leaves that
  // object as it is.
  if (wParam == 1) {
    if (textToSpeech_) return 0;
    textToSpeech_ = std::make_shared<tellwick::TextToSpeech>(*platform_);
    return textToSpeech_->InitializeTextToSpeech(workerWindow_.load(), audioDataCallback_.load() ? 1 : 0) ? 1 : 0;
  }
  closeTextToSpeech();
  return 0;
}

void Tellwick::closeTextToSpeech() {
  // Emptying the member first means that a request handled during the close finds no object, and a
  // second close returns at once.
  std::shared_ptr<tellwick::TextToSpeech> speech = std::move(textToSpeech_);
  if (!speech) return;
  speech->CloseTextToSpeech();
  speech->Dispose();
}

LRESULT Tellwick::onSpeak(WPARAM wParam, LPARAM lParam) {
  if (!textToSpeech_) return 1;
  // Text is appended with speakNow 1; a null text calls Speak, and only from state 0. State 1 is
  // set before the call, so of two null requests in a row the second finds 1 and starts nothing.
  if (wParam) {
    textToSpeech_->SpeakAppend(reinterpret_cast<const wchar_t*>(wParam), static_cast<int>(lParam), 1);
  } else if (speechState_ == 0) {
    speechState_ = 1;
    textToSpeech_->Speak();
  }
  return 1;
}

LRESULT Tellwick::onSpeakAppend(WPARAM wParam, LPARAM) {
  auto* request = reinterpret_cast<const tellwick_msg::SpeakRequest*>(wParam);
  if (textToSpeech_ && request) textToSpeech_->SpeakAppend(request->text, request->value, request->speakNow);
  return 0;
}

LRESULT Tellwick::onMute(WPARAM, LPARAM) {
  if (!textToSpeech_) return 1;
  // Cleared on both sides of Mute, so a state set while it runs does not outlast this request.
  speechState_ = 0;
  textToSpeech_->Mute();
  speechState_ = 0;
  return 1;
}

LRESULT Tellwick::onSetSpeechVolume(WPARAM wParam, LPARAM) {
  if (textToSpeech_ && valueArg(wParam)) textToSpeech_->SpeechVolume(*valueArg(wParam));
  return 1;
}

LRESULT Tellwick::onSetSpeechRate(WPARAM wParam, LPARAM) {
  if (textToSpeech_ && valueArg(wParam)) textToSpeech_->SpeechRate(*valueArg(wParam));
  return 1;
}

LRESULT Tellwick::onSetSpeechPitch(WPARAM wParam, LPARAM) {
  if (textToSpeech_ && valueArg(wParam)) textToSpeech_->SpeechPitch(*valueArg(wParam));
  return 1;
}

LRESULT Tellwick::onGetSpeechVolume(WPARAM wParam, LPARAM) {
  // On 0 the caller's double is left untouched, so getSpeechValue returns the 0.0 it started with.
  if (!textToSpeech_ || !valueArg(wParam)) return 0;
  *valueArg(wParam) = textToSpeech_->SpeechVolume();
  return 1;
}

LRESULT Tellwick::onGetSpeechRate(WPARAM wParam, LPARAM) {
  if (!textToSpeech_ || !valueArg(wParam)) return 0;
  *valueArg(wParam) = textToSpeech_->SpeechRate();
  return 1;
}

LRESULT Tellwick::onGetSpeechPitch(WPARAM wParam, LPARAM) {
  if (!textToSpeech_ || !valueArg(wParam)) return 0;
  *valueArg(wParam) = textToSpeech_->SpeechPitch();
  return 1;
}

LRESULT Tellwick::onDeliverAudio(WPARAM wParam, LPARAM) {
  if (textToSpeech_) textToSpeech_->DeliverAudio(static_cast<int>(wParam));
  return 1;
}

LRESULT Tellwick::onRefreshVoices(WPARAM, LPARAM) {
  // Cleared before the check, so the list is empty, not stale, when there is no text-to-speech
  // object.
  voices_.clear();
  if (!textToSpeech_) return 0;
  std::vector<VoiceRecord> records;
  for (const tellwick::platform::VoiceRef& voice : textToSpeech_->VoiceList()) {
    VoiceRecord record;
    if (voice) {
      voice->displayName(&record.name);
      voice->language(&record.language);
      voice->id(&record.id);
    }
    records.push_back(std::move(record));
  }
  // Languages sort in plain character order, de-DE before en-US; std::sort promises no order among
  // voices of one language, so their positions can differ between refreshes.
  std::sort(records.begin(), records.end(),
            [](const VoiceRecord& a, const VoiceRecord& b) { return a.language < b.language; });
  voices_ = std::move(records);
  return static_cast<LRESULT>(voices_.size());
}

LRESULT Tellwick::onSelectVoice(WPARAM wParam, LPARAM) {
  auto* id = reinterpret_cast<const wchar_t*>(wParam);
  if (!textToSpeech_ || !id) return 0;
  for (const tellwick::platform::VoiceRef& voice : textToSpeech_->VoiceList()) {
    std::wstring voiceId;
    // The id must match exactly, and the answer is 0 whether or not one did.
    if (voice && voice->id(&voiceId).ok() && voiceId == id) textToSpeech_->SelectedVoice(voice);
  }
  return 0;
}

LRESULT Tellwick::onGetDefaultVoice(WPARAM wParam, LPARAM lParam) {
  auto* buffer = reinterpret_cast<wchar_t*>(wParam);
  if (!textToSpeech_ || !buffer) return 0;
  std::optional<std::wstring> id = textToSpeech_->DefaultVoiceId();
  // The id must leave room for its terminator: with room for 200 characters an id of 199 is copied
  // whole and one of 200 is refused, leaving the buffer untouched.
  if (!id || id->size() >= static_cast<size_t>(lParam)) return 0;
  tellwick::copyTruncated(*id, buffer, id->size() + 1);
  return 1;
}

}  // namespace OrvanelTellwick
