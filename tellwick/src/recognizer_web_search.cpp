// WebSearch: the web-search topic; each start recognises one utterance and
// reports its text, or the status of a recognition that did not succeed.
#include "capture_permissions.h"
#include "logging.h"
#include "recognizers.h"
#include "tellwick.h"
#include "tellwick_messages.h"

namespace tellwick {

namespace {

constexpr int kWebSearchScenario = 0;
const std::wstring kClass = L"WebSearch";

}  // namespace

WebSearch::WebSearch(platform::Platform& platform) : RecognizerBase(platform, L"WebSearch", TellwickWebSearch) {}

WebSearch::~WebSearch() { Dispose(); }

void WebSearch::InitializeRecognizer(const platform::LanguageRef& language, HWND window) {
  std::shared_ptr<platform::SpeechRecognizer> recognizer;
  // No time-outs are given, so renewRecognizer sets none on this recogniser.
  platform::Status st = renewRecognizer(language, window, false, nullptr, &recognizer);
  // Each step runs just when the one before it succeeded, so st reaches the last line holding the
  // first failure.
  if (st.ok()) st = recognizer->appendTopicConstraint(kWebSearchScenario, L"webSearch");
  if (st.ok()) {
    auto self = shared_from_this();
    st = recognizer->compileConstraints([self](const platform::Status& outcome, int status) {
      auto* me = static_cast<WebSearch*>(self.get());
      if (!outcome.ok()) return me->logFailure(kClass + L"::InitializeRecognizer(1)", outcome, true);
      // The status itself goes no further: whoever waits learns yes for 0 and no for anything
      // else.
      setWaitEvent(status == 0);
    });
  }
  // Marked (2) for a failure up to the start of compilation; (1) above marks one handed to the
  // continuation.
  if (!st.ok()) logFailure(kClass + L"::InitializeRecognizer(2)", st, true);
}

void WebSearch::onStateChanged(int state) {
  DebugPrint(L"WebSearch::SpeechRecognizer_StateChanged\n");
  RecognizerBase::onStateChanged(state);
}

void WebSearch::StartRecognizer() {
  auto self = shared_from_this();
  startSingleRecognition([self](const platform::RecognitionResult& r) {
    auto* me = static_cast<WebSearch*>(self.get());
    // Both outcomes are reported, and the feature's place depends on the event: the high word of
    // wParam for a result, where lParam is taken by the text, and the whole of lParam for a
    // completion, where wParam is the status.
    if (r.status == 0) {
      me->sendEvent(tellwick_msg::TWE_RESULT, MAKEWPARAM(r.confidence, TellwickWebSearch),
                    reinterpret_cast<LPARAM>(r.text.c_str()));
    } else {
      me->sendEvent(tellwick_msg::TWE_SESSION_COMPLETED, static_cast<WPARAM>(r.status), TellwickWebSearch);
    }
  });
}

void WebSearch::StopRecognizer() {
  logEntry(L"StopRecognizer");
  stopSingleRecognition();
}

void WebSearch::reinitialize(const platform::LanguageRef& language) { InitializeRecognizer(language, window_.load()); }

}  // namespace tellwick
