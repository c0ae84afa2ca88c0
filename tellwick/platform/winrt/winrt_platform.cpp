// The shipped backend: the real Windows Runtime.
#include "platform/winrt/audio_graph.h"
#include "platform/winrt/declarations.h"
#include "platform/winrt/media_capture.h"
#include "platform/winrt/media_player.h"
#include "platform/winrt/runtime.h"
#include "platform/winrt/wifi.h"
#include "platform/winrt/speech_recognizer.h"
#include "platform/winrt/speech_synthesis.h"

namespace tellwick::winrt {
namespace {

using platform::Status;

// Wraps a runtime language. createSpeechRecognizer casts back to this class to get the ILanguage,
// so a language must come from this backend to be usable there.
class Language final : public platform::Language {
 public:
  explicit Language(Ref<ILanguage> language) : language_(std::move(language)) {}
  ILanguage* get() const { return language_.get(); }
  // `out` is assigned whether or not the call succeeded, so its earlier content is lost on failure
  // too. displayName works the same way.
  Status languageTag(std::wstring* out) override {
    HString value;
    HRESULT hr = language_->get_LanguageTag(value.put());
    *out = value.text();
    return statusOf(hr);
  }
  Status displayName(std::wstring* out) override {
    HString value;
    HRESULT hr = language_->get_DisplayName(value.put());
    *out = value.text();
    return statusOf(hr);
  }

 private:
  Ref<ILanguage> language_;
};

// Both language queries start from this static interface; no recognizer object is created for
// them.
HRESULT recognizerStatics(Ref<ISpeechRecognizerStatics>* out) {
  return activationFactory(L"Windows.Media.SpeechRecognition.SpeechRecognizer",
                           winrt_ids::ISpeechRecognizerStatics, reinterpret_cast<void**>(out->put()));
}

// Joins the platform interface to the runtime code. It has no fields of its own: the apartment,
// language and elevation calls are answered here, and the rest are forwarded to free functions in
// the winrt namespace.
class RuntimePlatform final : public platform::Platform {
 public:
  // Each successful entry has to be balanced by one leaveApartment on the same thread, as the
  // runtime counts initialisations per thread.
  Status enterApartment() override { return statusOf(roInitializeMultithreaded()); }
  void leaveApartment() override { roUninitialize(); }

  // Any failure to open or read the token answers false, so the caller can't tell "not elevated"
  // from "could not find out".
  bool processElevated() override {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // The && order matters: TokenIsElevated is looked at only after the call has filled the
    // structure.
    bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) &&
                    elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
  }

  Status supportedTopicLanguages(std::vector<platform::LanguageRef>* out) override {
    Ref<ISpeechRecognizerStatics> statics;
    HRESULT hr = recognizerStatics(&statics);
    Ref<IVectorViewOfLanguage> list;
    if (SUCCEEDED(hr)) hr = statics->get_SupportedTopicLanguages(list.put());
    UINT32 size = 0;
    // A null list with a successful status leaves size at 0, and the caller gets an empty list and
    // success.
    if (SUCCEEDED(hr) && list) hr = list->get_Size(&size);
    out->clear();
    for (UINT32 i = 0; SUCCEEDED(hr) && i < size; ++i) {
      Ref<ILanguage> item;
      // An item that can't be read becomes a null entry instead of being dropped, and the status
      // stays ok. With three languages of which the second fails, `out` holds language, null,
      // language, so positions still match the runtime's list and callers must test each entry.
      if (SUCCEEDED(list->GetAt(i, item.put())) && item)
        out->push_back(std::make_shared<Language>(item));
      else
        out->push_back(nullptr);
    }
    return statusOf(hr);
  }

  // Success doesn't guarantee a language: if the runtime answers null, the status is ok and `out`
  // is null.
  Status systemSpeechLanguage(platform::LanguageRef* out) override {
    Ref<ISpeechRecognizerStatics> statics;
    HRESULT hr = recognizerStatics(&statics);
    Ref<ILanguage> language;
    if (SUCCEEDED(hr)) hr = statics->get_SystemSpeechLanguage(language.put());
    *out = SUCCEEDED(hr) && language ? std::make_shared<Language>(language) : nullptr;
    return statusOf(hr);
  }

  Status createMediaPlayer(std::shared_ptr<platform::MediaPlayer>* out) override {
    // The winrt:: qualifier is essential here and in the forwards below that share a member's
    // name: unqualified, the name would find this member first and the call would recurse.
    return winrt::createMediaPlayer(out);
  }

  Status initializeAudioCapture(std::function<void(Status)> completed) override {
    return winrt::initializeAudioCapture(std::move(completed));
  }

  Status findAllWifiAdapters(std::function<void(Status, platform::WifiAdapterList)> completed) override {
    return winrt::findAllWifiAdapters(std::move(completed));
  }

  Status createSpeechRecognizer(const platform::LanguageRef& language,
                                std::shared_ptr<platform::SpeechRecognizer>* out) override {
    // The recognizer code doesn't know the Language class, so it is given a function that unwraps
    // one. A null or foreign reference gives nullptr. The pointer is only lent, and lives as long
    // as something holds the wrapper.
    return winrt::createSpeechRecognizer(
        language,
        [](const platform::LanguageRef& ref) {
          auto* ours = dynamic_cast<Language*>(ref.get());
          return ours ? ours->get() : nullptr;
        },
        out);
  }

  Status createSpeechSynthesizer(std::shared_ptr<platform::SpeechSynthesizer>* out) override {
    return winrt::createSpeechSynthesizer(out);
  }
  Status allVoices(std::vector<platform::VoiceRef>* out) override { return winrt::allVoices(out); }
  Status defaultVoice(platform::VoiceRef* out) override { return winrt::defaultVoice(out); }
  Status createPlaybackItem(const std::shared_ptr<platform::SynthesisStream>& stream, const std::wstring& type,
                            std::shared_ptr<platform::PlaybackItem>* out) override {
    return winrt::createPlaybackItem(stream, type, out);
  }
  Status createAudioGraphAsync(const platform::GraphSettings& settings,
                               platform::Created<platform::AudioGraph> completed) override {
    return winrt::createAudioGraphAsync(settings, std::move(completed));
  }
  Status storageFileFromPathAsync(const std::wstring& path, platform::Created<platform::StorageFile> completed) override {
    return winrt::storageFileFromPathAsync(path, std::move(completed));
  }
};

}  // namespace
}  // namespace tellwick::winrt

namespace tellwick::platform {
// The link between the neutral interface and this backend: callers receive a Platform and own it,
// without seeing any runtime type.
std::unique_ptr<Platform> createPlatform() { return std::make_unique<winrt::RuntimePlatform>(); }
}  // namespace tellwick::platform
