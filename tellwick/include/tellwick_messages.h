// The worker window's messages: requests the operations send or post to
// "TellwickWnd", and component events the feature objects send back. Hosts
// only need these to drive or observe the window from outside.
#pragma once

#include <cstdint>

namespace tellwick_msg {

// Windows' WM_USER value, where message numbers private to a window class begin. Requests count up
// from kUser + 1001 and events from kUser + 2001, so TWM_REQUEST_MIC_PERMISSION is 1024 + 1001 =
// 2025 and TWE_RECOGNIZER_STATE is 1024 + 2001 = 3025.
constexpr unsigned kUser = 0x0400;

// Each number is written out, so adding a request does not shift the others, which hosts may have
// compiled in. kUser + 1038 has no name here although it lies between TWM_FIRST and TWM_LAST, so
// passing a range check does not prove that a number is a named request.
enum Request : unsigned {
  TWM_REQUEST_MIC_PERMISSION = kUser + 1001,
  TWM_INIT_DICTATION = kUser + 1002,
  TWM_START_DICTATION = kUser + 1003,
  TWM_INIT_WEB_SEARCH = kUser + 1004,
  TWM_START_WEB_SEARCH = kUser + 1005,
  TWM_ADD_PHRASE = kUser + 1006,
  TWM_INIT_RECOGNITION_LIST = kUser + 1007,
  TWM_START_RECOGNITION_LIST = kUser + 1008,
  TWM_REFRESH_LANGUAGES = kUser + 1009,
  TWM_GET_LANGUAGE_NAME = kUser + 1010,
  TWM_GET_LANGUAGE_TAG = kUser + 1011,
  TWM_CHANGE_LANGUAGE = kUser + 1012,
  TWM_STOP_WEB_SEARCH = kUser + 1013,
  TWM_STOP_RECOGNITION_LIST = kUser + 1014,
  TWM_STOP_DICTATION = kUser + 1015,
  TWM_TEXT_TO_SPEECH_OPEN = kUser + 1016,
  TWM_SPEAK = kUser + 1017,
  TWM_SPEAK_APPEND = kUser + 1018,
  TWM_MUTE = kUser + 1019,
  TWM_GET_VOICE = kUser + 1020,
  TWM_REFRESH_VOICES = kUser + 1021,
  TWM_SELECT_VOICE = kUser + 1022,
  TWM_SET_SPEECH_VOLUME = kUser + 1023,
  TWM_GET_SPEECH_VOLUME = kUser + 1024,
  TWM_SET_SPEECH_RATE = kUser + 1025,
  TWM_GET_SPEECH_RATE = kUser + 1026,
  TWM_GET_SPEECH_PITCH = kUser + 1027,
  TWM_SET_SPEECH_PITCH = kUser + 1028,
  TWM_DELIVER_AUDIO = kUser + 1029,
  TWM_CONFIGURE_AZURE = kUser + 1030,
  TWM_NULL_REQUEST = kUser + 1031,
  TWM_PAUSE_AZURE = kUser + 1032,
  TWM_WIFI_OPEN = kUser + 1033,
  TWM_FIND_WIFI_ADAPTERS = kUser + 1034,
  TWM_GET_WIFI_ADAPTER_COUNT = kUser + 1035,
  TWM_SCAN_WIFI = kUser + 1036,
  TWM_LIST_WIFI_NETWORKS = kUser + 1037,
  TWM_DISCONNECT_WIFI = kUser + 1039,
  TWM_CONNECT_WIFI = kUser + 1040,
  TWM_LOAD_AUDIO_FILE = kUser + 1041,
  TWM_PLAY_AUDIO = kUser + 1042,
  TWM_PAUSE_AUDIO = kUser + 1043,
  TWM_STOP_AUDIO = kUser + 1044,
  TWM_CLOSE_AUDIO = kUser + 1045,
  TWM_SET_AUDIO_VOLUME = kUser + 1046,
  TWM_SET_AUDIO_SPEED = kUser + 1047,
  TWM_OPEN_AUDIO_RECORD = kUser + 1048,
  TWM_START_AUDIO_RECORD = kUser + 1049,
  TWM_STOP_AUDIO_RECORD = kUser + 1050,
  TWM_SET_AZURE_EMBEDDED_MODEL = kUser + 1051,
  TWM_GET_AZURE_MODEL_COUNT = kUser + 1052,
  TWM_GET_AZURE_MODEL = kUser + 1053,
  TWM_SET_AZURE_SPEECH_FILE = kUser + 1054,
  TWM_GET_DEFAULT_VOICE = kUser + 1055,
  // Aliases for the ends of the range, 2025 and 2079. A request numbered above kUser + 1055 must
  // also move TWM_LAST, or range checks would miss it.
  TWM_FIRST = TWM_REQUEST_MIC_PERMISSION,
  TWM_LAST = TWM_GET_DEFAULT_VOICE,
};

enum Event : unsigned {
  TWE_RECOGNIZER_STATE = kUser + 2001,
  TWE_HYPOTHESIS = kUser + 2002,
  TWE_SESSION_COMPLETED = kUser + 2003,
  TWE_RESULT = kUser + 2004,
  TWE_LOG = kUser + 2006,
  TWE_SPEECH_STATE = kUser + 2007,
  TWE_WORD_BOUNDARY = kUser + 2008,
  TWE_PLAYER_EVENT = kUser + 2010,
  TWE_AUDIO_LEVEL = kUser + 2011,
  TWE_NETWORK_REPORT = kUser + 2012,
  TWE_CONNECT_RESULT = kUser + 2013,
  TWE_CONNECTION_CHANGED = kUser + 2014,
};

// Window timers.
constexpr unsigned WIFI_CHECK_TIMER = 10001;
// Lies above WIFI_CHECK_TIMER, so ids counted upwards from here cannot meet that timer's id.
constexpr unsigned PLAYER_TIMER_FIRST = 20001;

// Session-wide named events.
inline constexpr wchar_t kWaitEventYes[] = L"KOLVEVENT_WAIT_EVENT_YES";
inline constexpr wchar_t kWaitEventNo[] = L"KOLVEVENT_WAIT_EVENT_NO";
// Named without a Global prefix, so Windows looks these events up in the caller's session, and
// processes there that use the same name share one object.
inline constexpr wchar_t kStartupEvent[] = L"TELLWICK_THREAD_STARTUP_COMPLETE";
inline constexpr wchar_t kShutdownEvent[] = L"TELLWICK_THREAD_SHUTDOWN_COMPLETE";
inline constexpr wchar_t kWindowClass[] = L"TellwickClass";
inline constexpr wchar_t kWindowName[] = L"TellwickWnd";

// Records passed by pointer with requests.
struct SpeakRequest {
  int value;
  // Borrowed, as the record holds only the address. Windows does not marshal pointers in messages
  // from WM_USER up, so record and text must be readable in the receiver's process until it has
  // finished with them.
  const wchar_t* text;
  int speakNow;
};
struct WifiConnectRequest {
  int adapterIndex;
  int networkIndex;
  int autoReconnect;
  int wait;
  // Held inside the record, so a copy of the record also copies the password. There is room for
  // 255 UTF-16 units and the terminator.
  wchar_t password[256];
};
struct PlayRequest {
  int loop;
  int maxSeconds;
};
struct EmbeddedModelRequest {
  const char* path;
  const char* name;
  const char* key;
};
struct AzureModelQuery {
  char* name;
  // Passed by address, as are the other two sizes, so the receiver can both read a size and write
  // one back.
  unsigned* nameSize;
  char* locales;
  unsigned* localesSize;
  char* path;
  unsigned* pathSize;
};

constexpr uint32_t kNetworkReportSize = 2128;

}  // namespace tellwick_msg
