// TellwickWndProc: requests and component events looked up in two tables,
// WM_COPYDATA with synthesized audio, and the timers.
#include <array>
#include <cstring>

#include "capture_permissions.h"
#include "logging.h"
#include "names.h"
#include "tellwick_messages.h"
#include "tellwick_object.h"
#include "text_rules.h"

using namespace tellwick_msg;

namespace OrvanelTellwick {
namespace {

struct Route {
  unsigned message;
  Tellwick::Handler handler;
};

// A null text becomes an empty one, so the handlers can build strings from it and host callbacks
// get a valid pointer.
const wchar_t* textArg(WPARAM wParam) {
  const wchar_t* text = reinterpret_cast<const wchar_t*>(wParam);
  return text ? text : L"";
}

}  // namespace

// Runs the call at once, so lambdas may capture the handler's locals by reference. A swallowed
// exception does not change what the handler answers.
template <typename Fn>
void Tellwick::callHost(Fn call) {
  // A host callback that throws must not unwind through the window
  // procedure.
  try {
    call();
  } catch (...) {
  }
}

// The routes reach the object's private handlers.
struct WindowRoutes {
  // The sizes are written here and again at the definitions, and both must change when a route is
  // added. Too many rows do not compile, while too few leave empty rows with a null handler.
  static const Route requests[54];
  static const Route events[11];
};

// Requests. Features whose objects this build does not make answer as a
// request does when its feature object is absent.
const Route WindowRoutes::requests[54] = {
    {TWM_REQUEST_MIC_PERMISSION, &Tellwick::onRequestMicPermission},
    {TWM_INIT_DICTATION, &Tellwick::onInitDictation},
    {TWM_START_DICTATION, &Tellwick::onStartDictation},
    {TWM_INIT_WEB_SEARCH, &Tellwick::onInitWebSearch},
    {TWM_START_WEB_SEARCH, &Tellwick::onStartWebSearch},
    {TWM_ADD_PHRASE, &Tellwick::onAddPhrase},
    {TWM_INIT_RECOGNITION_LIST, &Tellwick::onInitRecognitionList},
    {TWM_START_RECOGNITION_LIST, &Tellwick::onStartRecognitionList},
    {TWM_REFRESH_LANGUAGES, &Tellwick::onRefreshLanguages},
    {TWM_GET_LANGUAGE_NAME, &Tellwick::onGetLanguageName},
    {TWM_GET_LANGUAGE_TAG, &Tellwick::onGetLanguageTag},
    {TWM_CHANGE_LANGUAGE, &Tellwick::onChangeLanguage},
    {TWM_STOP_WEB_SEARCH, &Tellwick::onStopWebSearch},
    {TWM_STOP_RECOGNITION_LIST, &Tellwick::onStopRecognitionList},
    {TWM_STOP_DICTATION, &Tellwick::onStopDictation},
    {TWM_TEXT_TO_SPEECH_OPEN, &Tellwick::onTextToSpeechOpen},
    {TWM_SPEAK, &Tellwick::onSpeak},
    {TWM_SPEAK_APPEND, &Tellwick::onSpeakAppend},
    {TWM_MUTE, &Tellwick::onMute},
    {TWM_GET_VOICE, &Tellwick::onGetVoice},
    {TWM_REFRESH_VOICES, &Tellwick::onRefreshVoices},
    {TWM_SELECT_VOICE, &Tellwick::onSelectVoice},
    {TWM_SET_SPEECH_VOLUME, &Tellwick::onSetSpeechVolume},
    {TWM_GET_SPEECH_VOLUME, &Tellwick::onGetSpeechVolume},
    {TWM_SET_SPEECH_RATE, &Tellwick::onSetSpeechRate},
    {TWM_GET_SPEECH_RATE, &Tellwick::onGetSpeechRate},
    {TWM_GET_SPEECH_PITCH, &Tellwick::onGetSpeechPitch},
    {TWM_SET_SPEECH_PITCH, &Tellwick::onSetSpeechPitch},
    {TWM_DELIVER_AUDIO, &Tellwick::onDeliverAudio},
    {TWM_CONFIGURE_AZURE, &Tellwick::onConfigureAzure},
    {TWM_NULL_REQUEST, &Tellwick::onNullRequest},
    {TWM_PAUSE_AZURE, &Tellwick::onPauseAzure},
    {TWM_WIFI_OPEN, &Tellwick::onWifiOpen},
    {TWM_FIND_WIFI_ADAPTERS, &Tellwick::onFindWifiAdapters},
    {TWM_GET_WIFI_ADAPTER_COUNT, &Tellwick::onGetWifiAdapterCount},
    {TWM_SCAN_WIFI, &Tellwick::onScanWifi},
    {TWM_LIST_WIFI_NETWORKS, &Tellwick::onListWifiNetworks},
    {TWM_DISCONNECT_WIFI, &Tellwick::onDisconnectWifi},
    {TWM_CONNECT_WIFI, &Tellwick::onConnectWifi},
    {TWM_LOAD_AUDIO_FILE, &Tellwick::onLoadAudioFile},
    {TWM_PLAY_AUDIO, &Tellwick::onPlayAudio},
    {TWM_PAUSE_AUDIO, &Tellwick::onPauseAudio},
    {TWM_STOP_AUDIO, &Tellwick::onStopAudio},
    {TWM_CLOSE_AUDIO, &Tellwick::onCloseAudio},
    {TWM_SET_AUDIO_VOLUME, &Tellwick::onSetAudioVolume},
    {TWM_SET_AUDIO_SPEED, &Tellwick::onSetAudioSpeed},
    {TWM_OPEN_AUDIO_RECORD, &Tellwick::onOpenAudioRecord},
    {TWM_START_AUDIO_RECORD, &Tellwick::onStartAudioRecord},
    {TWM_STOP_AUDIO_RECORD, &Tellwick::onStopAudioRecord},
    {TWM_SET_AZURE_EMBEDDED_MODEL, &Tellwick::onSetAzureEmbeddedModel},
    {TWM_GET_AZURE_MODEL_COUNT, &Tellwick::onGetAzureModelCount},
    {TWM_GET_AZURE_MODEL, &Tellwick::onGetAzureModel},
    {TWM_SET_AZURE_SPEECH_FILE, &Tellwick::onSetAzureSpeechFile},
    {TWM_GET_DEFAULT_VOICE, &Tellwick::onGetDefaultVoice},
};

// Searched only for messages outside the TWM_FIRST to TWM_LAST range, so a component event
// numbered inside that range would never reach its row here.
const Route WindowRoutes::events[11] = {
    {TWE_RECOGNIZER_STATE, &Tellwick::onRecognizerState},
    {TWE_HYPOTHESIS, &Tellwick::onHypothesis},
    {TWE_SESSION_COMPLETED, &Tellwick::onSessionCompleted},
    {TWE_RESULT, &Tellwick::onResult},
    {TWE_LOG, &Tellwick::onLog},
    {TWE_SPEECH_STATE, &Tellwick::onSpeechState},
    {TWE_WORD_BOUNDARY, &Tellwick::onWordBoundary},
    {TWE_PLAYER_EVENT, &Tellwick::onPlayerEvent},
    {TWE_AUDIO_LEVEL, &Tellwick::onAudioLevel},
    {TWE_NETWORK_REPORT, &Tellwick::onNetworkReport},
    {TWE_CONNECTION_CHANGED, &Tellwick::onConnectionChanged},
};

namespace {

// A linear search in which the first matching row wins, so row order matters only if a message is
// listed twice. Null tells dispatch that the message has no route.
template <size_t N>
Tellwick::Handler find(const Route (&routes)[N], unsigned message) {
  for (const Route& route : routes)
    if (route.message == message) return route.handler;
  return nullptr;
}

}  // namespace

// WM_CREATE ties the window to the object passed as the creation parameter, and later messages
// find it in the window's user data. Messages that Windows sends before WM_CREATE, such as
// WM_NCCREATE, find no object there and get the default handling. After an exception the sender
// gets 0, which looks the same as a handler's own 0.
LRESULT CALLBACK Tellwick::TellwickWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // No failure on the worker may unwind into the system's frames.
  try {
    if (message == WM_CREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 1;
    }
    auto* self = reinterpret_cast<Tellwick*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) return self->dispatch(window, message, wParam, lParam);
  } catch (...) {
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A message in the request range is looked up among the requests only, any other among the events
// only. Whatever has no route goes on to the switch, and what the switch does not answer goes to
// DefWindowProcW.
LRESULT Tellwick::dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= TWM_FIRST && message <= TWM_LAST) {
    if (Handler handler = find(WindowRoutes::requests, message)) return (this->*handler)(wParam, lParam);
  } else if (Handler handler = find(WindowRoutes::events, message)) {
    return (this->*handler)(wParam, lParam);
  }
  switch (message) {
    case WM_CLOSE:
      // DestroyWindow sends WM_DESTROY before it returns, and that case posts the quit message
      // which ends the thread's message loop. Only the thread that created the window may destroy
      // it, which is why closing goes through a message.
      DestroyWindow(window);
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 1;
    case WM_COPYDATA: {
      auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      // Copied once, so the test and the call use the same pointer even if the host replaces the
      // callback in between. The block's data is valid only while this message is handled, so a
      // host that needs it longer must copy it.
      AudioDataCallback callback = audioDataCallback_;
      if (block && callback) callHost([&] { callback(block->lpData, block->cbData); });
      return 0;
    }
    case WM_TIMER:
      onTimer(wParam);
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// These three ignore their arguments and give fixed answers, so they can stand in the request
// table for any request that needs a constant result.
LRESULT Tellwick::onAbsentFeature(WPARAM, LPARAM) { return 0; }
LRESULT Tellwick::onAbsentFeatureOne(WPARAM, LPARAM) { return 1; }
LRESULT Tellwick::onNullRequest(WPARAM, LPARAM) { return 0; }

LRESULT Tellwick::onRequestMicPermission(WPARAM, LPARAM) {
  tellwick::RequestMicrophonePermissionAsync(*platform_, workerWindow_.load());
  return 1;
}

// A null entry within the list stands for the system speech language, which is asked for anew each
// time. Null comes back for an index outside the list, or when the system gives no language.
tellwick::platform::LanguageRef Tellwick::languageAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= languages_.size()) return nullptr;
  if (languages_[index]) return languages_[index];
  tellwick::platform::LanguageRef system;
  platform_->systemSpeechLanguage(&system);
  return system;
}

LRESULT Tellwick::onRefreshLanguages(WPARAM, LPARAM) {
  languageNames_.clear();
  for (size_t i = 0; i < languages_.size(); ++i) {
    std::wstring name;
    if (auto language = languageAt(static_cast<int>(i))) language->displayName(&name);
    // Stored even when the name could not be read. Names thus keep the same indexes as languages_,
    // and the count answered equals the length of that list.
    languageNames_[static_cast<int>(i)] = name;
  }
  return static_cast<LRESULT>(languageNames_.size());
}

LRESULT Tellwick::onGetLanguageName(WPARAM wParam, LPARAM lParam) {
  // The low 32 bits of wParam pack both the index and the buffer's size. Names come only from the
  // map filled by onRefreshLanguages, so until that has run every index answers 0.
  auto it = languageNames_.find(tellwick::packedIndex(static_cast<uint32_t>(wParam)));
  auto* buffer = reinterpret_cast<wchar_t*>(lParam);
  if (it == languageNames_.end() || !buffer) return 0;
  tellwick::copyTruncated(it->second, buffer, tellwick::packedSize(static_cast<uint32_t>(wParam)));
  return 1;
}

LRESULT Tellwick::onGetLanguageTag(WPARAM wParam, LPARAM lParam) {
  // An index outside the list copies nothing and fails.
  tellwick::platform::LanguageRef language = languageAt(tellwick::packedIndex(static_cast<uint32_t>(wParam)));
  auto* buffer = reinterpret_cast<wchar_t*>(lParam);
  if (!language || !buffer) return 0;
  std::wstring tag;
  // Read from the language itself, so unlike the names this needs no earlier refresh. The status
  // is not checked: if the read leaves the tag empty, the caller gets an empty text and still 1.
  language->languageTag(&tag);
  tellwick::copyTruncated(tag, buffer, tellwick::packedSize(static_cast<uint32_t>(wParam)));
  return 1;
}

LRESULT Tellwick::onGetVoice(WPARAM wParam, LPARAM lParam) {
  int index = static_cast<int>(wParam);
  auto* out = reinterpret_cast<VoiceInfo*>(lParam);
  if (!out || index < 0 || static_cast<size_t>(index) >= voices_.size()) return 0;
  const VoiceRecord& voice = voices_[index];
  // An empty field is skipped and not written as an empty text, so the caller's structure keeps
  // what it held there. A caller that reuses or does not zero it would read old contents.
  if (!voice.name.empty()) tellwick::copyTruncated(voice.name, out->name, std::size(out->name));
  if (!voice.language.empty()) tellwick::copyTruncated(voice.language, out->language, std::size(out->language));
  if (!voice.id.empty()) tellwick::copyTruncated(voice.id, out->id, std::size(out->id));
  return 1;
}

// Component events.
LRESULT Tellwick::onRecognizerState(WPARAM wParam, LPARAM lParam) {
  int state = static_cast<int>(wParam), feature = static_cast<int>(lParam);
  AppendLogLine(L"SpeechRecognizer State [" + tellwick::recognizerStateName(state) + L"] [" +
                tellwick::featureName(feature) + L"]");
  // The callback is loaded once into a local, so the pointer tested is the one called even if the
  // host changes it from another thread. Logging comes first and so happens with or without a
  // callback.
  if (auto callback = stateCallback_.load()) callHost([&] { callback(state, feature); });
  return 1;
}

LRESULT Tellwick::onHypothesis(WPARAM wParam, LPARAM lParam) {
  // The text is borrowed from the sender and is passed to the host without a copy, so it has to
  // stay valid until this handler returns.
  const wchar_t* text = textArg(wParam);
  int feature = static_cast<int>(lParam);
  AppendLogLine(L"SpeechRecognizer Hypothesis [" + std::wstring(text) + L"] [" + tellwick::featureName(feature) +
                L"]");
  if (auto callback = hypothesisCallback_.load()) callHost([&] { callback(text, feature); });
  return 1;
}

LRESULT Tellwick::onSessionCompleted(WPARAM wParam, LPARAM lParam) {
  int status = static_cast<int>(wParam), feature = static_cast<int>(lParam);
  AppendLogLine(L"Continuous Recognition Session Completed [" + tellwick::recognitionStatusName(status) + L"] [" +
                tellwick::featureName(feature) + L"]");
  if (auto callback = sessionCompletedCallback_.load()) callHost([&] { callback(status, feature); });
  return 1;
}

LRESULT Tellwick::onResult(WPARAM wParam, LPARAM lParam) {
  // wParam packs two 16-bit values: 0x00010002 gives confidence 2 and feature 1. The text pointer
  // therefore travels in lParam, unlike in the other text events.
  int confidence = LOWORD(wParam), feature = HIWORD(wParam);
  const wchar_t* text = reinterpret_cast<const wchar_t*>(lParam);
  if (!text) text = L"";
  AppendLogLine(L"Continuous Recognition Session Result Generated [" + tellwick::confidenceName(confidence) +
                L"] [" + text + L"] [" + tellwick::featureName(feature) + L"]");
  if (auto callback = resultCallback_.load()) callHost([&] { callback(confidence, text, feature); });
  return 1;
}

LRESULT Tellwick::onLog(WPARAM wParam, LPARAM lParam) {
  std::wstring text = textArg(wParam);
  // Here the packed values are in lParam, with the feature in the low word: 0x00020003 gives
  // feature 3 and level 2.
  int feature = LOWORD(lParam), level = HIWORD(lParam);
  AppendLogLine(L"TellwickMessageLog [" + tellwick::featureName(feature) + L"] [" + tellwick::levelName(level) +
                L"] [" + text + L"]");
  if (auto callback = logCallback_.load()) callHost([&] { callback(text.c_str(), feature, level); });
  return 1;
}

LRESULT Tellwick::onSpeechState(WPARAM wParam, LPARAM) {
  // Stored before the host is called, so the new state is already in place during the callback,
  // and it is kept when no callback is set.
  speechState_ = static_cast<int>(wParam);
  if (auto callback = speechStateCallback_.load()) callHost([&] { callback(static_cast<int>(wParam)); });
  return 0;
}

LRESULT Tellwick::onWordBoundary(WPARAM wParam, LPARAM lParam) {
  // As with the speech state, the index is recorded first and does not depend on a callback being
  // set.
  wordIndex_ = static_cast<int>(wParam);
  if (auto callback = wordCallback_.load())
    callHost([&] { callback(static_cast<int>(wParam), static_cast<int>(lParam)); });
  return 0;
}

LRESULT Tellwick::onPlayerEvent(WPARAM wParam, LPARAM lParam) {
  const wchar_t* name = textArg(wParam);
  if (auto callback = playerCallback_.load()) callHost([&] { callback(name, static_cast<int>(lParam)); });
  return 0;
}

LRESULT Tellwick::onAudioLevel(WPARAM wParam, LPARAM) {
  if (auto callback = audioLevelCallback_.load()) callHost([&] { callback(static_cast<int>(wParam)); });
  return 0;
}

LRESULT Tellwick::onNetworkReport(WPARAM wParam, LPARAM lParam) {
  // wParam points to a record on the sender's stack and lParam is its size in bytes. The pointer
  // is good only during this message, while GetNetworkReportCount waits in SendMessageW.
  networks_.add(reinterpret_cast<const NetworkReport*>(wParam), static_cast<uint32_t>(lParam));
  return 0;
}

LRESULT Tellwick::onConnectionChanged(WPARAM wParam, LPARAM) {
  // wParam holds the signal bars posted by the Wi-Fi helper's CheckConnection. They arrive through
  // the message queue, so this runs after that check has ended.
  if (auto callback = wifiCallback_.load()) callHost([&] { callback(static_cast<int>(wParam)); });
  return 0;
}

// The Wi-Fi check has a fixed id, which is tested first. Any other id is looked up among the
// players' timers, and its expiry stops that player through the same handler as a stop request. An
// id found in neither place is ignored.
void Tellwick::onTimer(UINT_PTR id) {
  if (id == WIFI_CHECK_TIMER) {
    onWifiCheckTimer();
    return;
  }
  for (const auto& [name, timer] : playerTimers_) {
    if (timer == id) {
      // The name is copied because stopping may change playerTimers_, and a pointer into the map's
      // own key could then dangle. Returning straight afterwards keeps the loop from stepping on
      // through a changed map.
      std::wstring copy = name;
      onStopAudio(reinterpret_cast<WPARAM>(copy.c_str()), 0);
      return;
    }
  }
}

}  // namespace OrvanelTellwick
