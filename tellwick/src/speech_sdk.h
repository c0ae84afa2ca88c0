// The cloud speech SDK's C interface as the cloud recogniser uses it: our
// own declarations of its functions (stdcall, undecorated names), bound by
// name from "Microsoft.CognitiveServices.Speech.core.dll" on first use.
//
// Conventions of the interface: objects are opaque handles, released by the
// matching *_release function; a call answers 0 on success or an error
// handle whose message error_get_message gives (released by error_release);
// events arrive on the SDK's own threads through callbacks that get the
// recogniser, an event handle (released by recognizer_event_handle_release)
// and the context given when the callback was set.
#pragma once

#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tellwick::sdk {

using Handle = uintptr_t;
using Result = uintptr_t;
using EventCallback = void(__stdcall*)(Handle recognizer, Handle event, void* context);

constexpr wchar_t kLibrary[] = L"Microsoft.CognitiveServices.Speech.core.dll";

// Property identifiers.
enum Property : int {
  kEndpointId = 3000,  // "DICTATION" selects dictation mode
  kRecognitionLanguage = 3001,
  kEmbeddedModelName = 3005,
  kEmbeddedModelKey = 3006,
  kInitialSilenceTimeout = 3200,
  kEndSilenceTimeout = 3201,
  kSegmentationSilenceTimeout = 10002,
};
constexpr int kProfanityRaw = 2;
constexpr int kUriQueryParameter = 0;
// Result reasons and cancellation reasons.
constexpr int kNoMatch = 0;
constexpr int kRecognizedSpeech = 3;
constexpr int kCanceledByError = 1;

#define TW_SDK_FUNCTIONS(X)                                                                                       \
  X(error_get_message, const char*, (Result error))                                                               \
  X(error_release, Result, (Result error))                                                                        \
  X(speech_config_from_subscription, Result, (Handle * config, const char* key, const char* region))              \
  X(embedded_speech_config_create, Result, (Handle * config))                                                     \
  X(embedded_speech_config_add_path, Result, (Handle config, const char* path))                                   \
  X(embedded_speech_config_get_num_speech_reco_models, Result, (Handle config, uint32_t * count))                 \
  X(embedded_speech_config_get_speech_reco_model, Result, (Handle config, uint32_t index, Handle * model))        \
  X(speech_recognition_model_get_name, const char*, (Handle model))                                               \
  X(speech_recognition_model_get_locales, const char*, (Handle model))                                            \
  X(speech_recognition_model_get_path, const char*, (Handle model))                                               \
  X(speech_recognition_model_handle_release, Result, (Handle model))                                              \
  X(speech_config_get_property_bag, Result, (Handle config, Handle * bag))                                        \
  X(property_bag_set_string, Result, (Handle bag, int id, const char* name, const char* value))                   \
  X(property_bag_release, Result, (Handle bag))                                                                   \
  X(speech_config_set_service_property, Result, (Handle config, const char* name, const char* value, int channel)) \
  X(speech_config_set_profanity, Result, (Handle config, int option))                                             \
  X(speech_config_release, Result, (Handle config))                                                               \
  X(audio_config_create_audio_input_from_default_microphone, Result, (Handle * audio))                            \
  X(audio_config_create_audio_input_from_wav_file_name, Result, (Handle * audio, const char* path))               \
  X(audio_config_release, Result, (Handle audio))                                                                 \
  X(recognizer_create_speech_recognizer_from_config, Result, (Handle * recognizer, Handle config, Handle audio))  \
  X(recognizer_handle_release, Result, (Handle recognizer))                                                       \
  X(recognizer_session_started_set_callback, Result, (Handle recognizer, EventCallback callback, void* context))  \
  X(recognizer_session_stopped_set_callback, Result, (Handle recognizer, EventCallback callback, void* context))  \
  X(recognizer_speech_end_detected_set_callback, Result,                                                          \
    (Handle recognizer, EventCallback callback, void* context))                                                   \
  X(recognizer_recognizing_set_callback, Result, (Handle recognizer, EventCallback callback, void* context))      \
  X(recognizer_recognized_set_callback, Result, (Handle recognizer, EventCallback callback, void* context))       \
  X(recognizer_canceled_set_callback, Result, (Handle recognizer, EventCallback callback, void* context))         \
  X(recognizer_start_continuous_recognition_async, Result, (Handle recognizer, Handle * async))                   \
  X(recognizer_start_continuous_recognition_async_wait_for, Result, (Handle async, uint32_t milliseconds))        \
  X(recognizer_stop_continuous_recognition_async, Result, (Handle recognizer, Handle * async))                    \
  X(recognizer_stop_continuous_recognition_async_wait_for, Result, (Handle async, uint32_t milliseconds))         \
  X(recognizer_async_handle_release, Result, (Handle async))                                                      \
  X(recognizer_recognize_once, Result, (Handle recognizer, Handle * result))                                      \
  X(recognizer_recognition_event_get_result, Result, (Handle event, Handle * result))                             \
  X(recognizer_event_handle_release, Result, (Handle event))                                                      \
  X(recognizer_result_handle_release, Result, (Handle result))                                                    \
  X(result_get_reason, Result, (Handle result, int* reason))                                                      \
  X(result_get_text, Result, (Handle result, char* buffer, uint32_t size, uint32_t* length))                      \
  X(result_get_offset, Result, (Handle result, uint64_t * offset))                                                \
  X(result_get_duration, Result, (Handle result, uint64_t * duration))                                            \
  X(result_get_reason_canceled, Result, (Handle result, int* reason))                                             \
  X(result_get_canceled_error_code, Result, (Handle result, int* code))                                           \
  X(result_get_canceled_error_details, Result, (Handle result, char* buffer, uint32_t size, uint32_t* length))

// A failure the SDK reported, with its text.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bound library. Every function throws Error for an SDK failure (and
// for a function the library lacks); none is called before load().
class Library {
 public:
  Library() = default;
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Whether the library loads at all (loaded and freed again).
  static bool available();
  bool load();
  bool loaded() const { return module_ != nullptr; }

#define TW_SDK_POINTER(name, result, params) result(__stdcall* name##_) params = nullptr;
  TW_SDK_FUNCTIONS(TW_SDK_POINTER)
#undef TW_SDK_POINTER

  // Throws Error with the SDK's text when `result` is a failure.
  void check(Result result) const;
  // A text result through the two-call form (length first).
  template <typename Fn>
  std::string text(Fn fn, Handle handle) const {
    uint32_t length = 0;
    check(fn(handle, nullptr, 0, &length));
    std::string out(length, '\0');
    if (length) check(fn(handle, out.data(), length + 1, &length));
    return out;
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace tellwick::sdk
