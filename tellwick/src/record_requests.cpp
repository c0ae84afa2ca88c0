// The worker's recorder requests: each open replaces the recorder held.
#include "tellwick_object.h"

namespace OrvanelTellwick {

LRESULT Tellwick::onOpenAudioRecord(WPARAM wParam, LPARAM) {
  if (auto old = std::move(audioRecord_)) {
    // Closed without a stop: a recording that was not stopped stays
    // unfinalised.
    old->CloseAudioRecord();
    old->Dispose();
  }
  audioRecord_ = std::make_shared<tellwick::AudioRecord>(*platform_);
  return audioRecord_->InitializeAudioRecord(workerWindow_.load(), reinterpret_cast<const wchar_t*>(wParam)) ? 1 : 0;
}

LRESULT Tellwick::onStartAudioRecord(WPARAM, LPARAM) { return audioRecord_ ? audioRecord_->Start() : 0; }
LRESULT Tellwick::onStopAudioRecord(WPARAM, LPARAM) { return audioRecord_ ? audioRecord_->Stop() : 0; }

void Tellwick::stopAudioRecord() {
  std::shared_ptr<tellwick::AudioRecord> recorder = std::move(audioRecord_);
  if (!recorder) return;
  recorder->Stop();
  recorder->Dispose();
}

}  // namespace OrvanelTellwick
