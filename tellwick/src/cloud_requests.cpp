// The worker window's requests for the cloud recogniser.
#include "tellwick_messages.h"
#include "tellwick_object.h"

namespace OrvanelTellwick {
namespace {

std::string narrowOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

LRESULT Tellwick::onConfigureAzure(WPARAM, LPARAM) {
  if (cloudFlag_ == 0) return 0;
  if (cloud_) {
    // Key and region stay as they were.
    cloud_->ChangeLanguage(cloudLanguage_);
    return 1;
  }
  auto made = std::make_unique<AzuraSpeechRecognizer>();
  // Without the speech SDK the Windows recognisers stay in use; a later
  // configuration tries again.
  if (!made->InitializeRecognizer(cloudLanguage_, workerWindow_.load(), cloudKey_, cloudRegion_)) return 0;
  made->SetTimeouts(initialSilence_, babble_, endSilence_);
  // The callbacks as they are now: later changes do not reach it.
  made->logCallback = logCallback_.load();
  made->stateCallback = stateCallback_.load();
  made->hypothesisCallback = hypothesisCallback_.load();
  made->sessionCompletedCallback = sessionCompletedCallback_.load();
  made->resultCallback = resultCallback_.load();
  cloud_ = std::move(made);
  return 1;
}

LRESULT Tellwick::onPauseAzure(WPARAM wParam, LPARAM) {
  if (cloudFlag_ && cloud_) cloud_->PauseRecognizer(static_cast<int>(wParam));
  return 1;
}

LRESULT Tellwick::onSetAzureEmbeddedModel(WPARAM wParam, LPARAM) {
  auto* request = reinterpret_cast<const tellwick_msg::EmbeddedModelRequest*>(wParam);
  if (request && cloud_ && request->path)
    cloud_->SetEmbeddedSpeechData(request->path, narrowOrEmpty(request->name), narrowOrEmpty(request->key));
  return 0;
}

LRESULT Tellwick::onGetAzureModelCount(WPARAM, LPARAM) { return cloud_ ? cloud_->GetEmbeddedDataCount() : 0; }

LRESULT Tellwick::onGetAzureModel(WPARAM wParam, LPARAM lParam) {
  auto* query = reinterpret_cast<const tellwick_msg::AzureModelQuery*>(lParam);
  if (!query || !cloud_) return 0;
  return cloud_->GetEmbeddedData(static_cast<int>(wParam), query->name, query->nameSize, query->locales,
                                 query->localesSize, query->path, query->pathSize);
}

LRESULT Tellwick::onSetAzureSpeechFile(WPARAM wParam, LPARAM) {
  if (cloud_) cloud_->SetSpeechFile(narrowOrEmpty(reinterpret_cast<const char*>(wParam)));
  return 0;
}

}  // namespace OrvanelTellwick
