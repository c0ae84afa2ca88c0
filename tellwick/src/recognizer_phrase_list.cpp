// ContinuousRecognizer: one list constraint per phrase, tagged; each start
// recognises one utterance and reports the matched phrase's tag.
#include <cstdio>

#include "capture_permissions.h"
#include "logging.h"
#include "names.h"
#include "recognizers.h"
#include "tellwick.h"
#include "tellwick_messages.h"

namespace tellwick {
namespace {

const std::wstring kClass = L"ContinuousRecognizer";
constexpr int kStatusCount = 11;

std::wstring statusName(int status) {
  // The name lookup is given 0 to 10 and nothing else; a status outside that range, such as -1 or
  // 11, is logged as the type's name instead.
  if (status < 0 || status >= kStatusCount) return L"Windows.Media.SpeechRecognition.SpeechRecognitionResultStatus";
  return recognitionStatusName(status);
}

}  // namespace

ContinuousRecognizer::ContinuousRecognizer(platform::Platform& platform)
    : RecognizerBase(platform, L"ContinuousRecognizer", TellwickRecognitionList) {}

ContinuousRecognizer::~ContinuousRecognizer() { Dispose(); }

void ContinuousRecognizer::AddPhrase(const std::wstring& phrase, const std::wstring& tag) {
  phrases_.emplace(phrase, tag);  // a phrase already present keeps its first tag
}

void ContinuousRecognizer::InitializeRecognizer(const platform::LanguageRef& language, HWND window,
                                                int initialSilence, int babble, int endSilence) {
  // Kept for reinitialize, which is given nothing but a language and repeats this call with the
  // same time-outs.
  initialSilence_ = initialSilence;
  babble_ = babble;
  endSilence_ = endSilence;
  const int timeouts[3] = {initialSilence, babble, endSilence};
  std::shared_ptr<platform::SpeechRecognizer> recognizer;
  platform::Status st = renewRecognizer(language, window, false, &timeouts, &recognizer);
  // One constraint per phrase lets a result carry the tag of the phrase that matched. The first
  // failure ends the loop and skips compilation; with no phrases the loop adds nothing and
  // compilation still runs.
  for (auto it = phrases_.begin(); st.ok() && it != phrases_.end(); ++it)
    st = recognizer->appendListConstraint({it->first}, it->second);
  if (st.ok()) {
    // The continuation holds a shared pointer, so the object outlives a compilation that finishes
    // after this method has returned.
    auto self = shared_from_this();
    st = recognizer->compileConstraints([self](const platform::Status& outcome, int status) {
      auto* me = static_cast<ContinuousRecognizer*>(self.get());
      if (!outcome.ok()) return me->logFailure(kClass + L"::InitializeRecognizer(1)", outcome, true);
      if (status == 0) return setWaitEvent(true);
      me->logLine(TellwickError, kClass + L"::InitializeRecognizer Grammar Compilation Failed [" + statusName(status) + L"]");
      setWaitEvent(false);
    });
  }
  if (!st.ok()) {
    wchar_t code[16];
    // The unsigned cast prints the HRESULT's bits: a negative value such as 0x80070005 comes out
    // as 80070005, and eight digits with the terminator fit in 16.
    std::swprintf(code, 16, L"%X", static_cast<uint32_t>(st.hr));
    logLine(TellwickError, kClass + L"::InitializeRecognizer Platform::Exception [" + code + L"][" + st.message + L"]");
  }
}

void ContinuousRecognizer::StartRecognizer() {
  auto self = shared_from_this();
  startSingleRecognition([self](const platform::RecognitionResult& r) {
    if (r.status != 0) return;
    // The tag is local to the callback, so the pointer sent below is good only until the callback
    // returns.
    std::wstring tag = r.hasConstraint ? r.tag : L"unknown";
    static_cast<ContinuousRecognizer*>(self.get())
        ->sendEvent(tellwick_msg::TWE_RESULT, MAKEWPARAM(r.confidence, TellwickRecognitionList),
                    reinterpret_cast<LPARAM>(tag.c_str()));
  });
}

// No entry line for this stop.
void ContinuousRecognizer::StopRecognizer() { stopSingleRecognition(); }

void ContinuousRecognizer::reinitialize(const platform::LanguageRef& language) {
  // phrases_ is untouched by a language change, so the same phrases and tags go to the new
  // recogniser.
  InitializeRecognizer(language, window_.load(), initialSilence_, babble_, endSilence_);
}

}  // namespace tellwick
