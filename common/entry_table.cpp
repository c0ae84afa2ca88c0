#include "zel/common/entry_table.h"

#include <initializer_list>

namespace zel {

const std::array<EntryPointInfo, ENTRY_POINT_COUNT> ENTRY_POINTS = {{
    {"SyndGetCharSet", 1}, {"SyndAppend", 2}, {"SyndMute", 3}, {"SyndIndex", 4}, {"SyndSpeak", 5},
    {"SyndInitialise", 37}, {"SyndCloseDown", 38}, {"SyndControl", 39}, {"SyndOpenSynth", 7},
    {"SyndCloseSynth", 8}, {"SyndQuerySynth", 9}, {"SyndQueryParam", 10}, {"SyndQueryParamDesc", 11},
    {"SyndQueryParamValue", 12}, {"SyndQueryParamChoice", 13}, {"SyndGetLangId", 14}, {"SyndGetVoice", 15},
    {"SyndGetDefaultVoice", 16}, {"SyndOpenSynthCapture", 46}, {"SyndGetAudioFormat", 47},
    {"BrldInitialise", 40}, {"BrldControl", 42}, {"BrldOpenBraille", 17}, {"BrldCloseBraille", 18},
    {"BrldCloseDown", 41}, {"BrldGetLangId", 19},
    {"BrldQueryBraille", 20}, {"BrldSetDisplay", 24}, {"BrldClearDisplay", 25}, {"BrldSetCursor", 26},
    {"BrldQueryButton", 21}, {"BrldIsKeyValid", 22}, {"BrldGetButtonCombination", 23},
    {"BrldQueryBrailleEx", 28}, {"BrldQueryStrip", 29}, {"BrldSetDisplayStrip", 30},
    {"BrldClearDisplayStrip", 31}, {"BrldSetCursorStrip", 32}, {"BrldQueryButtonStrip", 33},
    {"BrldIsKeyValidStrip", 34}, {"BrldGetButtonCombinationStrip", 35},
    {"DrvrSetNotify", 43},
}};

namespace {

using E = EntryPoint;

constexpr E SPEECH_REQUIRED[] = {
    E::SyndGetCharSet, E::SyndAppend, E::SyndMute, E::SyndIndex, E::SyndSpeak, E::SyndInitialise,
    E::SyndCloseDown, E::SyndControl, E::SyndOpenSynth, E::SyndCloseSynth, E::SyndQuerySynth,
    E::SyndQueryParam, E::SyndQueryParamDesc, E::SyndQueryParamValue, E::SyndQueryParamChoice,
    E::SyndGetLangId, E::SyndGetVoice};
constexpr E SPEECH_OPTIONAL[] = {E::SyndGetDefaultVoice, E::SyndOpenSynthCapture, E::SyndGetAudioFormat};
constexpr E BRAILLE_REQUIRED[] = {E::BrldOpenBraille, E::BrldCloseBraille, E::BrldGetLangId,
                                  E::BrldInitialise, E::BrldCloseDown, E::BrldControl};
constexpr E CLASSIC_SET[] = {E::BrldQueryBraille, E::BrldSetDisplay, E::BrldClearDisplay, E::BrldSetCursor,
                             E::BrldQueryButton, E::BrldIsKeyValid, E::BrldGetButtonCombination};
constexpr E STRIP_SET[] = {E::BrldQueryBrailleEx, E::BrldQueryStrip, E::BrldSetDisplayStrip,
                           E::BrldClearDisplayStrip, E::BrldSetCursorStrip, E::BrldQueryButtonStrip,
                           E::BrldIsKeyValidStrip, E::BrldGetButtonCombinationStrip};

template <size_t N>
bool allPresent(const EntryPresence& present, const E (&set)[N])
{
    for (E e : set)
        if (!present[size_t(e)])
            return false;
    return true;
}

template <size_t N>
void keepSet(EntryResolution& r, const EntryPresence& present, const E (&set)[N])
{
    for (E e : set)
        r.keep[size_t(e)] = present[size_t(e)];
}

} // namespace

EntryResolution resolveEntries(const EntryPresence& present)
{
    EntryResolution r;
    if (allPresent(present, SPEECH_REQUIRED)) {
        r.typeBits |= 1;
        keepSet(r, present, SPEECH_REQUIRED);
        keepSet(r, present, SPEECH_OPTIONAL);
    }
    if (allPresent(present, BRAILLE_REQUIRED)) {
        r.classic = allPresent(present, CLASSIC_SET);
        r.strip = allPresent(present, STRIP_SET);
        if (r.classic || r.strip) {
            r.typeBits |= 2;
            keepSet(r, present, BRAILLE_REQUIRED);
            if (r.classic)
                keepSet(r, present, CLASSIC_SET);
            if (r.strip)
                keepSet(r, present, STRIP_SET);
        }
    }
    r.keep[size_t(E::DrvrSetNotify)] = present[size_t(E::DrvrSetNotify)];
    return r;
}

} // namespace zel
