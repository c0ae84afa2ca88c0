/*
 * Holds what the Windows recognisers share: replacing the platform recogniser, running a single
 * recognition, changing language and reporting to the worker window. A renewal drops the old
 * recogniser, makes a new one, hooks its state event and sets its timeouts, stopping at the first
 * failure. The recogniser and its event tokens are shared between threads under lock_; operations
 * take their own reference first and then call the platform without the lock. Failures travel as
 * Status values and end as log lines.
 */
#include "capture_permissions.h"
#include "logging.h"
#include "recognizers.h"
#include "tellwick.h"
#include "tellwick_messages.h"

namespace tellwick {

RecognizerBase::RecognizerBase(platform::Platform& platform, const wchar_t* className, int feature)
    : platform_(platform), className_(className), feature_(feature) {}

// The returned reference keeps the recogniser object alive even if another thread drops it
// meanwhile; it may then be closed, and calls on it can fail.
std::shared_ptr<platform::SpeechRecognizer> RecognizerBase::current() {
  std::lock_guard<std::mutex> hold(lock_);
  return recognizer_;
}

platform::Status RecognizerBase::dropRecognizer(bool sessionHandlersToo) {
  std::shared_ptr<platform::SpeechRecognizer> old;
  platform::EventToken state = 0, completed = 0, result = 0, hypothesis = 0;
  bool session = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The swap gives the old recogniser to one caller only; a second drop finds null and returns
    // success.
    old.swap(recognizer_);
    state = stateToken_;
    completed = completedToken_;
    result = resultToken_;
    hypothesis = hypothesisToken_;
    // Session handlers are removed only if they were registered and the caller asks for it. The
    // flag is cleared either way, as the tokens die with this recogniser.
    session = sessionHandlers_ && sessionHandlersToo;
    sessionHandlers_ = false;
  }
  if (!old) return platform::success();
  platform::Status st = old->removeStateChanged(state);
  if (st.ok() && session) st = old->removeSessionCompleted(completed);
  if (st.ok() && session) st = old->removeResultGenerated(result);
  if (st.ok() && session) st = old->removeHypothesisGenerated(hypothesis);
  // Closing is tried even after a failed removal, but the first error is the one returned.
  platform::Status closed = old->close();
  return st.ok() ? closed : st;
}

// Publishes the new recogniser before hooking its state event, so current() can already return it
// while the handler is being registered.
platform::Status RecognizerBase::makeRecognizer(const platform::LanguageRef& language,
                                                std::shared_ptr<platform::SpeechRecognizer>* made) {
  platform::Status st = platform_.createSpeechRecognizer(language, made);
  if (!st.ok() || !*made) return st;
  {
    std::lock_guard<std::mutex> hold(lock_);
    recognizer_ = *made;
  }
  // The handler holds the object weakly: an event never keeps it alive.
  std::weak_ptr<RecognizerBase> weak = weak_from_this();
  platform::EventToken token = 0;
  st = (*made)->addStateChanged(
      [weak](int state) {
        if (auto self = weak.lock()) self->onStateChanged(state);
      },
      &token);
  if (st.ok()) {
    std::lock_guard<std::mutex> hold(lock_);
    // If the recogniser was replaced during registration, this token belongs to the old one and
    // must not overwrite the new one's.
    if (recognizer_ == *made) stateToken_ = token;
  }
  return st;
}

platform::Status RecognizerBase::renewRecognizer(const platform::LanguageRef& language, HWND window,
                                                 bool sessionHandlers, const int (*timeouts)[3],
                                                 std::shared_ptr<platform::SpeechRecognizer>* made) {
  window_ = window;
  logEntry(L"InitializeRecognizer");
  // A re-initialisation ends a running session with its recogniser.
  platform::Status st = dropRecognizer(sessionHandlers);
  if (st.ok()) st = makeRecognizer(language, made);
  // Success without an object becomes a failure here, so callers may use `*made` whenever the
  // status is ok.
  if (st.ok() && !*made) st.hr = E_POINTER;
  if (st.ok() && timeouts)
    st = (*made)->setTimeouts(secondsTo100ns((*timeouts)[0]), secondsTo100ns((*timeouts)[1]),
                              secondsTo100ns((*timeouts)[2]));
  return st;
}

// Failures before the recognition runs are logged with "(2)", those reported by its completion
// with "(1)". A recogniser that is busy is left alone without a log line.
void RecognizerBase::startSingleRecognition(std::function<void(const platform::RecognitionResult&)> deliver) {
  logEntry(L"StartRecognizer");
  auto recognizer = current();
  if (!recognizer) return;
  const std::wstring where = std::wstring(className_) + L"::StartRecognizer";
  platform::Status st;
  if (isIdle(*recognizer, &st)) {
    // The completion holds a strong reference, so the object lives until the outcome has been
    // delivered.
    auto self = shared_from_this();
    st = recognizer->recognizeOnce(
        [self, deliver, where](const platform::Status& outcome, const platform::RecognitionResult& r) {
          if (outcome.ok()) return deliver(r);
          // A recogniser closed under the recognition only warns.
          if (outcome.hr == platform::kObjectClosed) return self->logLine(TellwickWarning, disposedLine(outcome));
          self->logFailure(where + L"(1)", outcome, false);
        });
  }
  if (!st.ok()) logFailure(where + L"(2)", st, true);
}

void RecognizerBase::stopSingleRecognition() {
  auto recognizer = current();
  if (!recognizer) return;
  platform::Status st;
  // isIdle is also false when the state could not be read; the st.ok() test then prevents a stop
  // and keeps that error for the log.
  if (!isIdle(*recognizer, &st) && st.ok()) st = recognizer->stopRecognition();
  if (!st.ok()) logFailure(std::wstring(className_) + L"::StopRecognizer", st, true);
}

std::wstring disposedLine(const platform::Status& status) {
  return L"ObjectDisposedException caught while recognition in progress (can be ignored): [" + status.message + L"]";
}

// False has two meanings, busy or unreadable, so callers must look at `failed` to tell them apart.
bool RecognizerBase::isIdle(platform::SpeechRecognizer& recognizer, platform::Status* failed) {
  int state = 0;
  *failed = recognizer.state(&state);
  return failed->ok() && state == 0;
}

void RecognizerBase::onStateChanged(int state) {
  sendEvent(tellwick_msg::TWE_RECOGNIZER_STATE, static_cast<WPARAM>(state), feature_);
}

// Returns 1 once a reinitialisation was started, not whether it succeeded; 0 means no recogniser,
// a failed check or the same language.
int RecognizerBase::ChangeLanguage(const platform::LanguageRef& language) {
  auto recognizer = current();
  if (!recognizer) return 0;
  bool same = false;
  platform::Status st = recognizer->isCurrentLanguage(language, &same);
  if (!st.ok()) {
    logFailure(std::wstring(className_) + L"::ChangeLanguage", st, false);
    return 0;
  }
  if (same) return 0;
  reinitialize(language);
  return 1;
}

void RecognizerBase::DeleteRecognizer() {
  logEntry(L"DeleteRecognizer");
  // A failing platform call here only loses the recogniser.
  dropRecognizer(false);
}

void RecognizerBase::Dispose() {
  // The atomic exchange lets just one caller through, so an explicit Dispose followed by the
  // destructor's deletes once.
  if (!disposed_.exchange(true)) DeleteRecognizer();
}

void RecognizerBase::logEntry(const wchar_t* operation) {
  logLine(TellwickInformation, std::wstring(className_) + L"::" + operation);
}

void RecognizerBase::logLine(int level, const std::wstring& text) { logText(window_.load(), feature_, level, text); }

void RecognizerBase::logFailure(const std::wstring& where, const platform::Status& status, bool comForm) {
  tellwick::logFailure(window_.load(), feature_, where, status, comForm);
}

// Synchronous: it returns after the window has handled the message, so handlers may pass pointers
// to texts they only borrow. Without a window it returns 0.
LRESULT RecognizerBase::sendEvent(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = window_.load();
  return window ? SendMessageW(window, message, wParam, lParam) : 0;
}

}  // namespace tellwick
