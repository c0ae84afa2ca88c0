// The 77 operations as the host sees them: slot, name, argument kinds and
// result kind. Written from the published slot order, independently of the
// library's header, so calling through this table checks the vtable layout.
//
// Argument kinds: i int, d double, w wide text, a narrow text, b wide buffer
// (its size is the next int argument), v VoiceInfo*, n NetworkReport*,
// c the host's callback for this slot, z null pointer, m a narrow buffer and
// a pointer to its size in bytes (the next token; "null" for two null pointers).
// Result kinds: i int, d double, p NetworkReport*, v none, s wide string.
#pragma once

struct Operation {
  int slot;
  const char* name;
  const char* args;
  char result;
};

inline constexpr Operation kOperations[] = {
    {0, "AddRef", "", 'i'},
    {1, "Release", "", 'i'},
    {2, "Initialize", "iii", 'i'},
    {3, "GetLanguageCount", "", 'i'},
    {4, "GetLanguageName", "ibi", 'i'},
    {5, "GetLanguageTag", "ibi", 'i'},
    {6, "ChangeLanguage", "i", 'i'},
    {7, "RequestMicrophonePermission", "", 'i'},
    {8, "InitializeDictation", "i", 'i'},
    {9, "StartDictation", "", 'i'},
    {10, "StopDictation", "", 'i'},
    {11, "InitializeWebSearch", "i", 'i'},
    {12, "StartWebSearch", "", 'i'},
    {13, "StopWebSearch", "", 'i'},
    {14, "InitializeRecognitionList", "iw", 'i'},
    {15, "StartRecognitionList", "", 'i'},
    {16, "StopRecognitionList", "", 'i'},
    {17, "InitializeTextToSpeech", "", 'i'},
    {18, "CloseTextToSpeech", "", 'i'},
    {19, "Speak", "wi", 'i'},
    {20, "SpeakAppend", "wii", 'v'},
    {21, "Mute", "", 'i'},
    {22, "SetStateCallback", "c", 'v'},
    {23, "SetHypothesisCallback", "c", 'v'},
    {24, "SetSessionCompletedCallback", "c", 'v'},
    {25, "SetResultCallback", "c", 'v'},
    {26, "SetLogCallback", "c", 'v'},
    {27, "SetSpeechStateCallback", "c", 'v'},
    {28, "SetWordCallback", "c", 'v'},
    {29, "SetAudioDataCallback", "c", 'i'},
    {30, "ShowLogWindow", "i", 'i'},
    {31, "GetVoiceCount", "", 'i'},
    {32, "GetVoice", "iv", 'i'},
    {33, "SelectVoice", "w", 'i'},
    {34, "SetSpeechVolume", "d", 'i'},
    {35, "GetSpeechVolume", "", 'd'},
    {36, "SetSpeechRate", "d", 'i'},
    {37, "GetSpeechRate", "", 'd'},
    {38, "SetSpeechPitch", "d", 'i'},
    {39, "GetSpeechPitch", "", 'd'},
    {40, "GetDefaultVoice", "", 's'},
    {41, "GetSpeechState", "", 'i'},
    {42, "GetWordIndex", "", 'i'},
    {43, "NullRequest", "i", 'i'},
    {44, "SetAzureCredentials", "aaa", 'i'},
    {45, "PauseAzureRecognizer", "i", 'i'},
    {46, "SetWifiConnectionCallback", "c", 'v'},
    {47, "InitializeWifi", "", 'i'},
    {48, "CloseWifi", "", 'i'},
    {49, "FindWifiAdapters", "", 'i'},
    {50, "ScanWifiNetworks", "ii", 'i'},
    {51, "GetNetworkCount", "i", 'i'},
    {52, "GetNetworkReport", "in", 'i'},
    {53, "GetNetworkReportPointer", "i", 'p'},
    {54, "GetConnectedNetwork", "in", 'i'},
    {55, "GetConnectedNetworkPointer", "i", 'p'},
    {56, "DisconnectWifi", "i", 'i'},
    {57, "ConnectWifiBySsid", "iwwii", 'i'},
    {58, "ConnectWifi", "iiwii", 'i'},
    {59, "SetWifiConnectionCheck", "ii", 'i'},
    {60, "LoadAudioFile", "ww", 'i'},
    {61, "PlayAudio", "wii", 'i'},
    {62, "PauseAudio", "w", 'i'},
    {63, "StopAudio", "w", 'i'},
    {64, "CloseAudio", "w", 'i'},
    {65, "SetAudioVolume", "wi", 'i'},
    {66, "SetAudioSpeed", "wi", 'i'},
    {67, "SetPlayerEventCallback", "c", 'v'},
    {68, "OpenAudioRecord", "w", 'i'},
    {69, "StartAudioRecord", "", 'i'},
    {70, "StopAudioRecord", "", 'i'},
    {71, "SetAudioLevelCallback", "c", 'v'},
    {72, "SetAzurePunctuation", "i", 'v'},
    {73, "SetAzureEmbeddedModel", "aaa", 'i'},
    {74, "GetAzureModelCount", "", 'i'},
    {75, "GetAzureModel", "immm", 'i'},
    {76, "SetAzureSpeechFile", "a", 'i'},
};
static_assert(sizeof(kOperations) / sizeof(kOperations[0]) == 77);
