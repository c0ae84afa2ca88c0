/*
 * Holds the table of entry point names and request codes, and decides from a presence map which
 * entries of a driver may be called. resolveEntries tests the sets below one after the other:
 * speech stands alone, while braille needs its base set plus the classic or the strip set. An
 * entry is marked in keep only after its whole required set has been found, so a caller that obeys
 * keep never meets a half-complete set. The result depends only on the presence map; nothing is
 * stored between calls.
 */
#include "zel/common/entry_table.h"

#include <initializer_list>

#include "zel/codes.h"

namespace zel {

// Rows must stay in the order of the EntryPoint enum, because the enum value is the index. A row
// too few still compiles and leaves a null name at the end.
const std::array<EntryPointInfo, ENTRY_POINT_COUNT> ENTRY_POINTS = {{
    {"SyndGetCharSet", REQ_GET_CHAR_SET},
    {"SyndAppend", REQ_APPEND},
    {"SyndMute", REQ_MUTE},
    {"SyndIndex", REQ_INDEX},
    {"SyndSpeak", REQ_SPEAK},
    {"SyndInitialise", REQ_SYND_INITIALISE},
    {"SyndCloseDown", REQ_SYND_CLOSE_DOWN},
    {"SyndControl", REQ_SYND_CONTROL},
    {"SyndOpenSynth", REQ_OPEN_SYNTH},
    {"SyndCloseSynth", REQ_CLOSE_SYNTH},
    {"SyndQuerySynth", REQ_QUERY_SYNTH},
    {"SyndQueryParam", REQ_QUERY_PARAM},
    {"SyndQueryParamDesc", REQ_QUERY_PARAM_DESC},
    {"SyndQueryParamValue", REQ_QUERY_PARAM_VALUE},
    {"SyndQueryParamChoice", REQ_QUERY_PARAM_CHOICE},
    {"SyndGetLangId", REQ_GET_LANG_ID},
    {"SyndGetVoice", REQ_GET_VOICE},
    {"SyndGetDefaultVoice", REQ_GET_DEFAULT_VOICE},
    {"SyndOpenSynthCapture", REQ_OPEN_SYNTH_CAPTURE},
    {"SyndGetAudioFormat", REQ_GET_AUDIO_FORMAT},
    {"BrldInitialise", REQ_BRLD_INITIALISE},
    {"BrldControl", REQ_BRLD_CONTROL},
    {"BrldOpenBraille", REQ_OPEN_BRAILLE},
    {"BrldCloseBraille", REQ_CLOSE_BRAILLE},
    {"BrldCloseDown", REQ_BRLD_CLOSE_DOWN},
    {"BrldGetLangId", REQ_GET_BRAILLE_LANG_ID},
    {"BrldQueryBraille", REQ_QUERY_BRAILLE},
    {"BrldSetDisplay", REQ_SET_DISPLAY},
    {"BrldClearDisplay", REQ_CLEAR_DISPLAY},
    {"BrldSetCursor", REQ_SET_CURSOR},
    {"BrldQueryButton", REQ_QUERY_BUTTON},
    {"BrldIsKeyValid", REQ_IS_KEY_VALID},
    {"BrldGetButtonCombination", REQ_GET_BUTTON_COMBINATION},
    {"BrldQueryBrailleEx", REQ_QUERY_BRAILLE_EX},
    {"BrldQueryStrip", REQ_QUERY_STRIP},
    {"BrldSetDisplayStrip", REQ_SET_DISPLAY_STRIP},
    {"BrldClearDisplayStrip", REQ_CLEAR_DISPLAY_STRIP},
    {"BrldSetCursorStrip", REQ_SET_CURSOR_STRIP},
    {"BrldQueryButtonStrip", REQ_QUERY_BUTTON_STRIP},
    {"BrldIsKeyValidStrip", REQ_IS_KEY_VALID_STRIP},
    {"BrldGetButtonCombinationStrip", REQ_GET_BUTTON_COMBINATION_STRIP},
    {"DrvrSetNotify", REQ_SET_NOTIFY},
}};

namespace {

using E = EntryPoint;

constexpr E SPEECH_REQUIRED[] = {
    E::SyndGetCharSet, E::SyndAppend, E::SyndMute, E::SyndIndex, E::SyndSpeak, E::SyndInitialise,
    E::SyndCloseDown, E::SyndControl, E::SyndOpenSynth, E::SyndCloseSynth, E::SyndQuerySynth,
    E::SyndQueryParam, E::SyndQueryParamDesc, E::SyndQueryParamValue, E::SyndQueryParamChoice,
    E::SyndGetLangId, E::SyndGetVoice};
// Their absence does not stop a driver from counting as speech; each is kept on its own if
// present.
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
    // Copies presence instead of writing true, so the same helper serves the optional set, where
    // some entries may be missing.
    for (E e : set)
        r.keep[size_t(e)] = present[size_t(e)];
}

} // namespace

EntryResolution resolveEntries(const EntryPresence& present)
{
    // Every keep flag starts false, so a set that is skipped below stays dropped even where the
    // driver exports some of its entries.
    EntryResolution r;
    if (allPresent(present, SPEECH_REQUIRED)) {
        r.typeBits |= 1;
        keepSet(r, present, SPEECH_REQUIRED);
        keepSet(r, present, SPEECH_OPTIONAL);
    }
    // Example: the six base entries, all seven classic ones and seven of the eight strip ones give
    // classic true, strip false and type bit 2. The 13 base and classic entries are kept and the
    // seven strip entries are not. With neither set complete, the base entries are dropped too.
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
    // Belongs to no set: it is kept whenever exported and does not affect the type bits.
    r.keep[size_t(E::DrvrSetNotify)] = present[size_t(E::DrvrSetNotify)];
    return r;
}

} // namespace zel
