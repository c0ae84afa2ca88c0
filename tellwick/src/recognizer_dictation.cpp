// ContinuousDictation: the dictation topic on a continuous session; state,
// hypothesis, result and completion events go to the worker window.
#include "capture_permissions.h"
#include "logging.h"
#include "recognizers.h"
#include "tellwick.h"
#include "tellwick_messages.h"

namespace tellwick {
namespace {

constexpr int kDictationScenario = 1;
const std::wstring kClass = L"ContinuousDictation";

}  // namespace

ContinuousDictation::ContinuousDictation(platform::Platform& platform)
    : RecognizerBase(platform, L"ContinuousDictation", TellwickDictation) {}

// By now weak references to the object have expired, so an event arriving during destruction is
// dropped by its handler.
ContinuousDictation::~ContinuousDictation() { Dispose(); }

// Runs in two stages: recogniser, timeouts and topic are set here, then compileConstraints hands
// over to compiled(), which registers the session events. Returning therefore does not mean that
// dictation is ready. Failures of the first stage are logged with "(2)", those of the second with
// "(1)".
void ContinuousDictation::InitializeRecognizer(const platform::LanguageRef& language, HWND window,
                                               int initialSilence, int babble, int endSilence) {
  // Kept for reinitialize(), which has only a language to go by.
  initialSilence_ = initialSilence;
  babble_ = babble;
  endSilence_ = endSilence;
  const int timeouts[3] = {initialSilence, babble, endSilence};
  std::shared_ptr<platform::SpeechRecognizer> recognizer;
  // True has the old recogniser's session handlers removed as well, provided compiled() had
  // registered them.
  platform::Status st = renewRecognizer(language, window, true, &timeouts, &recognizer);
  if (st.ok()) st = recognizer->appendTopicConstraint(kDictationScenario, L"dictation");
  if (st.ok()) {
    // The continuation holds the object until it has run.
    auto self = std::static_pointer_cast<ContinuousDictation>(shared_from_this());
    st = recognizer->compileConstraints([self, recognizer](const platform::Status& outcome, int status) {
      self->compiled(recognizer, outcome, status);
    });
  }
  if (!st.ok()) logFailure(kClass + L"::InitializeRecognizer(2)", st, true);
}

// Second stage of the initialisation. It gets the recogniser it was started for as an argument,
// since recognizer_ may hold another one by now.
void ContinuousDictation::compiled(const std::shared_ptr<platform::SpeechRecognizer>& recognizer,
                                   const platform::Status& outcome, int status) {
  if (!outcome.ok()) return logFailure(kClass + L"::InitializeRecognizer(1)", outcome, true);
  // Status 0 is "Success" in the name table; with any other, no session event is registered.
  if (status != 0) return setWaitEvent(false);
  std::weak_ptr<RecognizerBase> weak = weak_from_this();
  // Each handler turns the weak reference into a strong one for the length of its call, or returns
  // if the object is gone. A strong capture would let the recogniser and this object keep each
  // other alive.
  auto lockSelf = [weak]() { return std::static_pointer_cast<ContinuousDictation>(weak.lock()); };
  platform::EventToken completed = 0, result = 0, hypothesis = 0;
  platform::Status st = recognizer->addSessionCompleted(
      [lockSelf](int completion) {
        auto self = lockSelf();
        if (!self) return;
        DebugPrint(L"ContinuousDictation::ContinuousRecognitionSession_Completed\n");
        self->sendEvent(tellwick_msg::TWE_SESSION_COMPLETED, static_cast<WPARAM>(completion), TellwickDictation);
      },
      &completed);
  // Each registration needs the one before to have succeeded; the first failure skips the rest and
  // is logged below.
  if (st.ok())
    st = recognizer->addResultGenerated(
        [lockSelf](const platform::RecognitionResult& r) {
          auto self = lockSelf();
          if (!self) return;
          DebugPrint(L"ContinuousDictation::ContinuousRecognitionSession_ResultGenerated\n");
          // Confidence in the low word, feature in the high one. The text is only borrowed from
          // the event, which works because sendEvent waits for the window.
          self->sendEvent(tellwick_msg::TWE_RESULT, MAKEWPARAM(r.confidence, TellwickDictation),
                          reinterpret_cast<LPARAM>(r.text.c_str()));
        },
        &result);
  if (st.ok())
    st = recognizer->addHypothesisGenerated(
        [lockSelf](const std::wstring& text) {
          auto self = lockSelf();
          if (!self) return;
          DebugPrint(L"ContinuousDictation::SpeechRecognizer_HypothesisGenerated\n");
          // Here the text travels in wParam and the feature in lParam, unlike the result message.
          self->sendEvent(tellwick_msg::TWE_HYPOTHESIS, reinterpret_cast<WPARAM>(text.c_str()), TellwickDictation);
        },
        &hypothesis);
  if (!st.ok()) return logFailure(kClass + L"::InitializeRecognizer(1)", st, true);
  {
    // The worker may have replaced the recogniser meanwhile: the tokens
    // belong to the one they were registered on.
    std::lock_guard<std::mutex> hold(lock_);
    // The flag is set together with the three tokens under the lock, so dropRecognizer never sees
    // it true with only some of them stored.
    if (recognizer_ == recognizer) {
      completedToken_ = completed;
      resultToken_ = result;
      hypothesisToken_ = hypothesis;
      sessionHandlers_ = true;
    }
  }
  // Signalled last, when the handlers are in place and their tokens have been dealt with.
  setWaitEvent(true);
}

void ContinuousDictation::onStateChanged(int state) {
  DebugPrint(L"ContinuousDictation::SpeechRecognizer_StateChanged\n");
  RecognizerBase::onStateChanged(state);
}

// Starts only from the idle state; a call while a session runs changes nothing and logs no
// failure.
void ContinuousDictation::StartRecognizer() {
  logEntry(L"StartRecognizer");
  auto recognizer = current();
  if (!recognizer) return;
  platform::Status st;
  if (isIdle(*recognizer, &st)) {
    auto self = std::static_pointer_cast<ContinuousDictation>(shared_from_this());
    // The strong reference keeps the object alive until the start has reported its outcome.
    st = recognizer->startContinuous([self](const platform::Status& outcome) {
      if (!outcome.ok()) self->logFailure(kClass + L"::StartRecognizer(1)", outcome, true);
    });
  }
  if (!st.ok()) logFailure(kClass + L"::StartRecognizer(2)", st, true);
}

void ContinuousDictation::StopRecognizer() {
  logEntry(L"StopRecognizer");
  auto recognizer = current();
  if (!recognizer) return;
  platform::Status st;
  // A session is stopped only if the state was read and is not idle; a failed read goes to the log
  // instead.
  if (!isIdle(*recognizer, &st) && st.ok()) st = recognizer->stopContinuous();
  if (!st.ok()) logFailure(kClass + L"::StopRecognizer(2)", st, true);
}

// Called by ChangeLanguage for a language that differs; the window and the three timeouts stay as
// last set, while the recogniser is replaced.
void ContinuousDictation::reinitialize(const platform::LanguageRef& language) {
  InitializeRecognizer(language, window_.load(), initialSilence_, babble_, endSilence_);
}

}  // namespace tellwick
