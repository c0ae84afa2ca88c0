// The driver entry points, looked up by name, with the request code that
// calls each one; and the completeness rules that decide what a driver is.
// Shared by the server and the driver host. Platform-free.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace zel {

enum class EntryPoint : uint8_t {
    SyndGetCharSet, SyndAppend, SyndMute, SyndIndex, SyndSpeak, SyndInitialise, SyndCloseDown,
    SyndControl, SyndOpenSynth, SyndCloseSynth, SyndQuerySynth, SyndQueryParam, SyndQueryParamDesc,
    SyndQueryParamValue, SyndQueryParamChoice, SyndGetLangId, SyndGetVoice, SyndGetDefaultVoice,
    SyndOpenSynthCapture, SyndGetAudioFormat,
    BrldInitialise, BrldControl, BrldOpenBraille, BrldCloseBraille, BrldCloseDown, BrldGetLangId,
    BrldQueryBraille, BrldSetDisplay, BrldClearDisplay, BrldSetCursor, BrldQueryButton, BrldIsKeyValid,
    BrldGetButtonCombination,
    BrldQueryBrailleEx, BrldQueryStrip, BrldSetDisplayStrip, BrldClearDisplayStrip, BrldSetCursorStrip,
    BrldQueryButtonStrip, BrldIsKeyValidStrip, BrldGetButtonCombinationStrip,
    DrvrSetNotify,
    Count
};
constexpr size_t ENTRY_POINT_COUNT = size_t(EntryPoint::Count);

struct EntryPointInfo {
    const char* name;
    int32_t requestCode;   // the RequestCode whose capability byte reports this entry
};

// Indexed by EntryPoint.
extern const std::array<EntryPointInfo, ENTRY_POINT_COUNT> ENTRY_POINTS;

constexpr const EntryPointInfo& entryInfo(EntryPoint e) { return ENTRY_POINTS[size_t(e)]; }

using EntryPresence = std::array<bool, ENTRY_POINT_COUNT>;

struct EntryResolution {
    int32_t typeBits = 0;      // 1 speech, 2 braille
    bool classic = false;      // the complete classic braille set
    bool strip = false;        // the complete strip braille set
    EntryPresence keep{};      // the entries that may be called
};

// A driver is speech when it has all the required Synd entries, braille when
// it has the six base Brld entries and a complete classic or strip set. A set
// that is not complete is dropped whole, so nothing is ever called through a
// missing entry.
EntryResolution resolveEntries(const EntryPresence& present);

} // namespace zel
