// Tellwick: speech recognition, text to speech, audio recording and playback
// and Wi-Fi helpers for an outside host program, through one object made by
// the library's only export, Create_Tellwick.
//
// The operations are virtual member functions in a fixed slot order (the host
// calls them through the vtable, so nothing may be added, removed or moved);
// host callbacks are plain cdecl functions; texts are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(_WIN32)
#ifndef TELLWICK_EXPORT
// Code using the library imports the function by default. Defining the macro before this header is
// included replaces that, as a build of the library itself needs.
#define TELLWICK_EXPORT __declspec(dllimport)
#endif
#else
// Native builds of the component's platform-free parts only.
#define TELLWICK_EXPORT
#define __cdecl
#define __stdcall
#endif

// {7CFDD011-F0E9-477E-B9A7-FE26F4DD7382}
struct TellwickGuid {
  // The fields take 4, 2, 2 and 8 bytes without padding, 16 in all, which is the layout of a
  // Windows GUID.
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
inline constexpr TellwickGuid IID_TellwickAPI = {
    0x7CFDD011, 0xF0E9, 0x477E, {0xB9, 0xA7, 0xFE, 0x26, 0xF4, 0xDD, 0x73, 0x82}};

// Feature numbers carried by log lines and events.
enum TellwickFeature : int {
  // Callbacks hand these to the host as plain int, so the written values are part of the interface
  // and must not be renumbered.
  TellwickDictation = 0,
  TellwickWebSearch = 1,
  TellwickRecognitionList = 2,
  TellwickPermissions = 3,
  TellwickSpeechToText = 4,
  TellwickUnknown = 5,
  TellwickAzura = 6,
  TellwickWifi = 7,
  TellwickAudioPlayer = 8,
  TellwickAudioRecord = 9,
};

// Log levels, in the order of the system-log severities.
enum TellwickLogLevel : int {
  // A smaller number is more severe. A host that wants warnings and worse keeps the levels up to
  // 4.
  TellwickEmergency = 0,
  TellwickAlert = 1,
  TellwickCritical = 2,
  TellwickError = 3,
  TellwickWarning = 4,
  TellwickNotice = 5,
  TellwickInformation = 6,
  TellwickDebug = 7,
};

// None of the callbacks takes a context pointer, so a host has to reach its own state through
// something global. The cdecl convention is part of each type and matters in 32-bit builds.
typedef void(__cdecl* RecognizerStateCallback)(int state, int feature);
// The text comes as a bare pointer with no promise of how long it lasts, so a host should copy
// what it wants to keep after returning.
typedef void(__cdecl* HypothesisCallback)(const wchar_t* text, int feature);
typedef void(__cdecl* SessionCompletedCallback)(int status, int feature);
typedef void(__cdecl* RecognitionResultCallback)(int confidence, const wchar_t* text, int feature);
typedef void(__cdecl* LogCallback)(const wchar_t* text, int feature, int level);
// This has the same type as the Wi-Fi connection and audio level callbacks. The compiler therefore
// accepts one in place of another, and handing it to the wrong setter goes unnoticed.
typedef void(__cdecl* SpeechStateCallback)(int speaking);
typedef void(__cdecl* WordBoundaryCallback)(int word, int isEnd);
// The size comes with the pointer because raw audio has no terminator to stop at.
typedef void(__cdecl* AudioDataCallback)(const void* data, unsigned size);
typedef void(__cdecl* WifiConnectionCallback)(int value);
typedef void(__cdecl* PlayerEventCallback)(const wchar_t* name, int value);
typedef void(__cdecl* AudioLevelCallback)(int value);

// One installed voice, filled in by GetVoice; each field zero-terminated.
struct VoiceInfo {
  // Each array includes the terminator, so a name has at most 255 characters, a language 99 and an
  // id 511. With 2-byte wchar_t the record takes 1,736 bytes, which the caller of GetVoice must
  // provide.
  wchar_t name[256];
  wchar_t language[100];
  wchar_t id[512];
};

// One Wi-Fi network, 2,128 bytes, little-endian.
#pragma pack(push, 4)
struct NetworkReport {
  int32_t index;           // position in the component's network list
  int32_t authentication;  // network authentication type
  int32_t encryption;      // network encryption type
  int32_t kind;            // Wi-Fi network kind
  // The four integers before it take 16 bytes and this array 2,048, which puts bssid at 2,064.
  wchar_t ssid[1024];
  // A hardware address written as six pairs with separators has 17 characters, so it fits with its
  // terminator.
  wchar_t bssid[20];
  uint8_t signalBars;
  // Fills offsets 2,105 to 2,107, so that the next integer starts at 2,108 with the gap visible in
  // the record.
  uint8_t reserved1[3];
  int32_t channelFrequency;  // kHz
  int32_t connected;
  // Without these bytes the 4-byte packing would put rssi at 2,116. They move it to 2,120, a
  // multiple of 8, and have to stay even though they carry nothing.
  uint8_t reserved2[4];
  double rssi;  // dBm
};
#pragma pack(pop)
#if defined(_WIN32)
// Checked on Windows only, because the numbers depend on a 2-byte wchar_t; where it has 4 bytes
// the arrays are twice as large.
static_assert(sizeof(NetworkReport) == 2128, "NetworkReport is a fixed record");
static_assert(offsetof(NetworkReport, bssid) == 2064 && offsetof(NetworkReport, signalBars) == 2104 &&
                  offsetof(NetworkReport, channelFrequency) == 2108 &&
                  offsetof(NetworkReport, connected) == 2112 && offsetof(NetworkReport, rssi) == 2120,
              "NetworkReport field offsets");
#endif

// The number after each method is its vtable slot. Slot 17 lies 136 bytes into the table in a
// 64-bit build and 68 in a 32-bit one, so inserting a method would make existing hosts call the
// wrong one. A virtual destructor would take up table space too, which is why none can be added.
class TellwickAPI {
 public:
  // The reference counting pair starts at slot 0, where a COM interface has QueryInterface, so the
  // object must not be handled as an IUnknown.
  virtual long AddRef() = 0;                                                         // 0
  // This is how a host gives up the object. Using delete on the pointer would be wrong, as the
  // class has no virtual destructor and the library made the object.
  virtual long Release() = 0;                                                        // 1
  virtual int Initialize(int initialSilence, int babble, int endSilence) = 0;        // 2
  virtual int GetLanguageCount() = 0;                                                // 3
  // The host supplies the buffer and its size, so no memory has to be freed across the library
  // boundary.
  virtual int GetLanguageName(int index, wchar_t* buffer, int size) = 0;             // 4
  virtual int GetLanguageTag(int index, wchar_t* buffer, int size) = 0;              // 5
  virtual int ChangeLanguage(int index) = 0;                                         // 6
  virtual int RequestMicrophonePermission() = 0;                                     // 7
  // Dictation, web search and the recognition list each have their own initialize, start and stop
  // slots in the same order: 8 to 10, 11 to 13 and 14 to 16.
  virtual int InitializeDictation(int languageIndex) = 0;                            // 8
  virtual int StartDictation() = 0;                                                  // 9
  virtual int StopDictation() = 0;                                                   // 10
  virtual int InitializeWebSearch(int languageIndex) = 0;                            // 11
  virtual int StartWebSearch() = 0;                                                  // 12
  virtual int StopWebSearch() = 0;                                                   // 13
  // The phrases arrive as one string, not as an array with a count.
  virtual int InitializeRecognitionList(int languageIndex, const wchar_t* phrases) = 0;  // 14
  virtual int StartRecognitionList() = 0;                                            // 15
  virtual int StopRecognitionList() = 0;                                             // 16
  virtual int InitializeTextToSpeech() = 0;                                          // 17
  virtual int CloseTextToSpeech() = 0;                                               // 18
  virtual int Speak(const wchar_t* text, int value) = 0;                             // 19
  // Returns nothing, unlike Speak, so a host cannot learn from the call itself whether the text
  // was taken.
  virtual void SpeakAppend(const wchar_t* text, int value, int speakNow) = 0;        // 20
  virtual int Mute() = 0;                                                            // 21
  // Each setter takes one function pointer and offers no way to read the current one back. A host
  // that wants to restore an earlier callback has to remember it.
  virtual void SetStateCallback(RecognizerStateCallback callback) = 0;               // 22
  virtual void SetHypothesisCallback(HypothesisCallback callback) = 0;               // 23
  virtual void SetSessionCompletedCallback(SessionCompletedCallback callback) = 0;   // 24
  virtual void SetResultCallback(RecognitionResultCallback callback) = 0;            // 25
  virtual void SetLogCallback(LogCallback callback) = 0;                             // 26
  virtual void SetSpeechStateCallback(SpeechStateCallback callback) = 0;             // 27
  virtual void SetWordCallback(WordBoundaryCallback callback) = 0;                   // 28
  virtual int SetAudioDataCallback(AudioDataCallback callback) = 0;                  // 29
  virtual int ShowLogWindow(int show) = 0;                                           // 30
  virtual int GetVoiceCount() = 0;                                                   // 31
  virtual int GetVoice(int index, VoiceInfo* out) = 0;                               // 32
  virtual int SelectVoice(const wchar_t* voiceId) = 0;                               // 33
  virtual int SetSpeechVolume(double volume) = 0;                                    // 34
  virtual double GetSpeechVolume() = 0;                                              // 35
  virtual int SetSpeechRate(double rate) = 0;                                        // 36
  virtual double GetSpeechRate() = 0;                                                // 37
  virtual int SetSpeechPitch(double pitch) = 0;                                      // 38
  virtual double GetSpeechPitch() = 0;                                               // 39
  // Returns a C++ string by value, so the host needs a compiler and runtime library compatible
  // with the component's: the string's layout must agree, and its memory is freed on the host's
  // side.
  virtual std::wstring GetDefaultVoice() = 0;                                        // 40
  virtual int GetSpeechState() = 0;                                                  // 41
  virtual int GetWordIndex() = 0;                                                    // 42
  virtual int NullRequest(int value) = 0;                                            // 43
  // The Azure calls take narrow strings, while the other texts here are wide. All three parameters
  // have one type, so a swapped order compiles without complaint.
  virtual int SetAzureCredentials(const char* key, const char* region, const char* language) = 0;  // 44
  virtual int PauseAzureRecognizer(int pause) = 0;                                   // 45
  virtual void SetWifiConnectionCallback(WifiConnectionCallback callback) = 0;       // 46
  virtual int InitializeWifi() = 0;                                                  // 47
  virtual int CloseWifi() = 0;                                                       // 48
  virtual int FindWifiAdapters() = 0;                                                // 49
  virtual int ScanWifiNetworks(int adapterIndex, int wait) = 0;                      // 50
  virtual int GetNetworkCount(int adapterIndex) = 0;                                 // 51
  // Fills a record the host owns, while the next slot returns a pointer to one the host did not
  // provide and must not free. The slots for the connected network come as the same pair.
  virtual int GetNetworkReport(int index, NetworkReport* out) = 0;                   // 52
  virtual NetworkReport* GetNetworkReportPointer(int index) = 0;                     // 53
  virtual int GetConnectedNetwork(int adapterIndex, NetworkReport* out) = 0;         // 54
  virtual NetworkReport* GetConnectedNetworkPointer(int adapterIndex) = 0;           // 55
  virtual int DisconnectWifi(int adapterIndex) = 0;                                  // 56
  virtual int ConnectWifiBySsid(int adapterIndex, const wchar_t* ssid, const wchar_t* password,
                                int autoReconnect, int wait) = 0;                    // 57
  // Has its own name instead of overloading the SSID form. MSVC groups overloaded virtual
  // functions in the vtable, so sharing a name could move slots.
  virtual int ConnectWifi(int adapterIndex, int networkIndex, const wchar_t* password, int autoReconnect,
                          int wait) = 0;                                             // 58
  virtual int SetWifiConnectionCheck(int adapterIndex, int on) = 0;                  // 59
  // The player calls from here to slot 66 have no handle: each is given the name again to say
  // which audio it means.
  virtual int LoadAudioFile(const wchar_t* name, const wchar_t* path) = 0;           // 60
  virtual int PlayAudio(const wchar_t* name, int loop, int maxSeconds) = 0;          // 61
  virtual int PauseAudio(const wchar_t* name) = 0;                                   // 62
  virtual int StopAudio(const wchar_t* name) = 0;                                    // 63
  virtual int CloseAudio(const wchar_t* name) = 0;                                   // 64
  // Volume and speed are whole percentages here, whereas the speech settings in slots 34 to 39 use
  // double.
  virtual int SetAudioVolume(const wchar_t* name, int percent) = 0;                  // 65
  virtual int SetAudioSpeed(const wchar_t* name, int percent) = 0;                   // 66
  virtual void SetPlayerEventCallback(PlayerEventCallback callback) = 0;             // 67
  virtual int OpenAudioRecord(const wchar_t* path) = 0;                              // 68
  virtual int StartAudioRecord() = 0;                                                // 69
  virtual int StopAudioRecord() = 0;                                                 // 70
  virtual void SetAudioLevelCallback(AudioLevelCallback callback) = 0;               // 71
  // More Azure settings follow here, apart from slots 44 and 45. Moving them together would shift
  // the slots between.
  virtual void SetAzurePunctuation(int value) = 0;                                   // 72
  virtual int SetAzureEmbeddedModel(const char* path, const char* name, const char* key) = 0;  // 73
  virtual int GetAzureModelCount() = 0;                                              // 74
  // The three sizes are passed by pointer, so the call can write them as well as read them; a host
  // should set each one again before the next call.
  virtual int GetAzureModel(int index, char* name, unsigned* nameSize, char* locales, unsigned* localesSize,
                            char* path, unsigned* pathSize) = 0;                     // 75
  virtual int SetAzureSpeechFile(const char* wavPath) = 0;                           // 76
};

// C linkage keeps C++ name mangling out of the export, so a host can look it up by name. In a
// 32-bit build the stdcall function removes its two pointers, 8 bytes, from the stack, so a host's
// declaration must match. The object comes back through out, and the return value is separate from
// it.
extern "C" TELLWICK_EXPORT long __stdcall Create_Tellwick(const TellwickGuid* iid, TellwickAPI** out);
