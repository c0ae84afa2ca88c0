/*
 * Holds the state of one braille device and turns it into cells going out and key reports coming
 * in. SetDisplay and SetCursor only store their input; Refresh composes pattern, blink and cursor
 * for the strips with cells and calls the driver's WriteDisplay, and GetCell reads the result
 * through the dot table. Key events gather in a button strip until the chord is released or
 * flushed, then go to the callback given to Open. FindLanguages has to run before SetupStrip,
 * because a strip's label arrays are sized by the language count of that moment.
 */
#include "zel/driver/braille_unit.h"

#include <algorithm>
#include <cstring>

#include "zel/codes.h"
#include "zel/common/guarded_copy.h"
#include "zel/driver/comms.h"
#include "zel/driver/driver.h"
#include "zel/driver/key_labels.h"

namespace zel::driver {
namespace {

bool anySet(const std::vector<uint8_t>& bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
}

// Default label of each strip type when the label file has none.
struct LabelDefault {
    uint32_t type;
    const WChar* single;
    // Used by strips with more than one row; button strips take the single form whatever their
    // rows.
    const WChar* numbered;
};
constexpr LabelDefault LABEL_DEFAULTS[] = {
    {STRIP_TYPE_DISPLAY, ZT("Display Routing"), ZT("Display Routing %d")},
    {STRIP_TYPE_STATUS, ZT("Status Routing"), ZT("Status Routing %d")},
    {STRIP_TYPE_AUX_ROUTING, ZT("Auxiliary Routing"), ZT("Auxiliary Routing %d")},
    {STRIP_TYPE_BUTTONS, ZT("Button%d"), ZT("Button%d")},
    {STRIP_TYPE_OTHER_KEYS, ZT("%d"), ZT("%d")},
};

} // namespace

CBrailleUnit::CBrailleUnit(CZelDriver& driver, int unitIndex, CZelComms* connection, WStringView iniPrefix,
                           WStringView modelName, std::string_view modelId, uint32_t stripCount)
    : driver(driver), unitIndex(unitIndex), iniPrefix(iniPrefix), connection(connection)
{
    copyText(info.modelName, 128, modelName);
    // The id is copied as raw bytes, cut to the field's size, with no terminator added.
    size_t idLength = std::min<size_t>(modelId.size(), sizeof info.modelId);
    std::memcpy(info.modelId, modelId.data(), idLength);
    stripCount = std::min<uint32_t>(stripCount, MAX_DEVICE_STRIPS);
    info.stripCount = stripCount;
    info.cursorBlinkSteps = CURSOR_BLINK_STEPS;
    info.flags = 0;
    info.languageCount = 1;
    for (uint32_t i = 0; i < stripCount; ++i)
        strips.push_back(std::make_unique<CZelStrip>());
    // Starts as the identity, so cells go out unchanged until SetDotOrder sets another wiring.
    for (int v = 0; v < 256; ++v)
        dotTable[size_t(v)] = uint8_t(v);
}

CBrailleUnit::~CBrailleUnit() = default;

CZelStrip* CBrailleUnit::StripAt(int strip) const
{
    // The cast turns a negative index into a huge one, so one comparison rejects both ends.
    return uint32_t(strip) < strips.size() ? strips[size_t(strip)].get() : nullptr;
}

CZelStrip* CBrailleUnit::ButtonsStrip(int strip) const
{
    CZelStrip* s = StripAt(strip);
    return s && s->isButtons() ? s : nullptr;
}

// Resets the strip before sizing its buffers by type, so a repeated call drops its cells, key
// state, cursor and loaded labels.
void CBrailleUnit::SetupStrip(int index, WStringView name, uint32_t type, uint32_t count, uint32_t rows,
                              uint32_t actionLimit, uint32_t actionKinds, uint32_t flags)
{
    CZelStrip* s = StripAt(index);
    if (!s)
        return;
    *s = CZelStrip{};
    copyText(s->info.name, 128, name);
    s->info.type = type;
    s->info.count = count;
    s->info.rows = rows;
    s->info.actionLimit = actionLimit;
    s->info.actionKinds = actionKinds;
    s->info.flags = flags;
    s->languageCount = info.languageCount;
    switch (type) {
    case STRIP_TYPE_BUTTONS:
        s->labelCount = count;
        // Both sets hold one bit per key: pressedKeys gathers the chord, heldKeys follows what is
        // still down.
        s->keyBytes = keyBitsSize(count);
        s->pressedKeys.assign(s->keyBytes, 0);
        s->heldKeys.assign(s->keyBytes, 0);
        break;
    case STRIP_TYPE_OTHER_KEYS:
        // Above 256 rows the strip gets no labels, and QueryButton rejects every key on it.
        s->labelCount = rows <= 256 ? rows : 0;
        break;
    case STRIP_TYPE_DISPLAY:
    case STRIP_TYPE_STATUS:
    case STRIP_TYPE_AUX_ROUTING:
        s->labelCount = rows;
        if (count > 0) {
            s->cellData.assign(count, DisplayCell{});
            s->composed.assign(count, 0);
            s->lastSent.assign(count, 0);
        }
        break;
    default:
        break;
    }
    if (s->labelCount > 0) {
        // Labels lie language after language: with 3 labels, label 2 of language 1 is at 2 + 1 * 3
        // = 5.
        s->labels.assign(size_t(s->labelCount) * s->languageCount, WString());
        s->labelsLoaded.assign(s->languageCount, false);
    }
}

// Stores the key data in the same layout the callback receives for that strip, so the strip must
// be set up first: its type and key count decide the form. A second call for a function replaces
// the first.
void CBrailleUnit::AddCombination(int function, int strip, int k1, int k2, int k3, int k4, int k5, int k6, int k7,
                                  int k8)
{
    if (uint32_t(function) >= MAX_COMBINATIONS)
        return;
    CZelStrip* s = StripAt(strip);
    auto action = std::make_unique<CBrailleAction>();
    action->strip = strip;
    if (s && s->isButtons()) {
        action->size = s->keyBytes;
        action->data.assign(s->keyBytes, 0);
        // -1 marks an unused slot. Key 10 sets bit 2 of byte 1, as 10 / 8 = 1 and 10 % 8 = 2.
        for (int k : {k1, k2, k3, k4, k5, k6, k7, k8})
            if (k != -1 && uint32_t(k) < s->info.count)
                action->data[size_t(k) / 8] |= uint8_t(1u << (k % 8));
    } else {
        // For routing the first three values are cell, row and action, and the rest are ignored.
        RoutingKey key{k1, k2, k3};
        action->size = sizeof key;
        action->data.resize(sizeof key);
        std::memcpy(action->data.data(), &key, sizeof key);
    }
    actions[size_t(function)] = std::move(action);
}

// Precomputes the output byte for all 256 patterns, so GetCell needs one lookup. With b0 = 3 and
// b2 = 1, pattern 5 (bits 0 and 2) becomes 8 | 2 = 10.
void CBrailleUnit::SetDotOrder(int b0, int b1, int b2, int b3, int b4, int b5, int b6, int b7)
{
    const int bits[8] = {b0, b1, b2, b3, b4, b5, b6, b7};
    for (int v = 0; v < 256; ++v) {
        uint8_t out = 0;
        for (int j = 0; j < 8; ++j)
            if (v & (1 << j))
                out |= uint8_t(1u << (bits[j] & 7));
        dotTable[size_t(v)] = out;
    }
}

// One call is one blink step, so the blink speed depends on how often the driver's timer fires.
void CBrailleUnit::Refresh(uint32_t)
{
    if (!isOpen)
        return;
    for (auto& sp : strips) {
        CZelStrip& s = *sp;
        if (!s.hasCells())
            continue;
        // With a period of 8, counts 0 to 3 flip the blink dots and 4 to 7 show the plain pattern.
        // A period of 0 makes half 0, so nothing blinks.
        uint32_t half = s.blinkPeriod / 2;
        bool firstHalf = s.blinkCounter < half;
        for (size_t i = 0; i < s.cellData.size(); ++i) {
            uint8_t cell = s.cellData[i].pattern;
            if (firstHalf)
                cell ^= s.cellData[i].blinkMask;
            if (int32_t(i) == s.cursorPosition) {
                uint8_t dots = cursorDots(s.cursorShape);
                if (firstHalf)
                    dots ^= cursorBlinkDots(s.cursorShape);
                // The cursor is added to the text's dots rather than replacing them, so the
                // character stays readable by touch.
                cell |= dots;
            }
            s.composed[i] = cell;
        }
        // With no period the counter only counts.
        if (++s.blinkCounter == s.blinkPeriod)
            s.blinkCounter = 0;
    }
    // Called once after all strips are composed, even if nothing changed; CellsChanged tells
    // whether a strip needs sending.
    driver.WriteDisplay(this);
}

void CBrailleUnit::ReportKeys(int strip, CZelStrip& s, bool clearHeld)
{
    // The chord is copied and cleared before the callback runs, because the callback may close or
    // replace this unit; the strip is not touched afterwards.
    std::vector<uint8_t> snapshot = s.pressedKeys;
    std::fill(s.pressedKeys.begin(), s.pressedKeys.end(), uint8_t(0));
    if (clearHeld)
        std::fill(s.heldKeys.begin(), s.heldKeys.end(), uint8_t(0));
    if (keyCallback)
        keyCallback(keyUser, snapshot.data(), strip);
    // The data were valid only during the call.
    std::fill(snapshot.begin(), snapshot.end(), uint8_t(0));
}

void CBrailleUnit::ReportRouting(int strip, int cell, int row, int action)
{
    RoutingKey key{cell, row, action};
    if (keyCallback)
        keyCallback(keyUser, &key, strip);
}

// Sets both key sets and reports nothing; the chord goes out when its last key is released.
void CBrailleUnit::KeyDown(int strip, int key)
{
    CZelStrip* s = ButtonsStrip(strip);
    if (!s || uint32_t(key) >= s->info.count)
        return;
    s->pressedKeys[size_t(key) / 8] |= uint8_t(1u << (key % 8));
    s->heldKeys[size_t(key) / 8] |= uint8_t(1u << (key % 8));
}

// Clears only the held bit, so the chord keeps the key. With keys 0 and 3 down, releasing 3
// reports nothing; releasing 0 then reports both as 0x09.
void CBrailleUnit::KeyUp(int strip, int key)
{
    CZelStrip* s = ButtonsStrip(strip);
    if (!s || uint32_t(key) >= s->info.count)
        return;
    s->heldKeys[size_t(key) / 8] &= uint8_t(~(1u << (key % 8)));
    CheckRelease(strip);
}

// Bit 0 of the mask stands for firstKey, not for key 0: with firstKey 8, key 10 is read from bit 2
// of mask[0]. The mask must cover the range up to lastKey or the strip's last key, whichever comes
// first.
void CBrailleUnit::SetKeyBits(int strip, const uint8_t* mask, int firstKey, int lastKey)
{
    CZelStrip* s = ButtonsStrip(strip);
    if (!s || !mask || firstKey < 0)
        return;
    for (int k = firstKey; k <= lastKey && uint32_t(k) < s->info.count; ++k) {
        int bit = k - firstKey;
        uint8_t b = uint8_t(1u << (k % 8));
        if (mask[bit / 8] & (1u << (bit % 8))) {
            s->pressedKeys[size_t(k) / 8] |= b;
            s->heldKeys[size_t(k) / 8] |= b;
        } else {
            s->heldKeys[size_t(k) / 8] &= uint8_t(~b);
        }
    }
    // Checked only after the whole range is applied, so moving from one key to another within one
    // mask is not taken for a full release.
    CheckRelease(strip);
}

void CBrailleUnit::CheckRelease(int strip)
{
    CZelStrip* s = ButtonsStrip(strip);
    // Without the second test, a release with no chord gathered would send an empty report.
    if (!s || anySet(s->heldKeys) || !anySet(s->pressedKeys))
        return;
    ReportKeys(strip, *s, true);
}

// For devices that send the complete key state each time: bytes must hold keyBytes bytes. Downs
// are added to the chord, and an all-zero state ends it; heldKeys plays no part here.
void CBrailleUnit::UpdateKeyBytes(int strip, const uint8_t* bytes)
{
    CZelStrip* s = ButtonsStrip(strip);
    if (!s || !bytes)
        return;
    bool anyDown = false;
    for (uint32_t i = 0; i < s->keyBytes; ++i) {
        s->pressedKeys[i] |= bytes[i];
        anyDown |= bytes[i] != 0;
    }
    if (anyDown || !anySet(s->pressedKeys))
        return;
    ReportKeys(strip, *s, false);
}

// Reports the chord without waiting for release. Since the held keys are cleared too, later KeyUp
// calls for it find nothing to report.
void CBrailleUnit::FlushKeys(int strip)
{
    CZelStrip* s = ButtonsStrip(strip);
    if (!s || !anySet(s->pressedKeys))
        return;
    ReportKeys(strip, *s, true);
}

// A true result also records the cells as sent, so the caller has to send them then; the next call
// answers false until the cells change again.
bool CBrailleUnit::CellsChanged(int strip)
{
    CZelStrip* s = StripAt(strip);
    if (!s || !s->hasCells() || s->composed == s->lastSent)
        return false;
    s->lastSent = s->composed;
    return true;
}

// Gives 0 for a missing strip, an index past the end or a strip without cells.
uint8_t CBrailleUnit::GetCell(int strip, uint32_t i) const
{
    CZelStrip* s = StripAt(strip);
    return s && i < s->composed.size() ? dotTable[s->composed[i]] : 0;
}

uint32_t CBrailleUnit::GetCellCount(int strip) const
{
    CZelStrip* s = StripAt(strip);
    return s ? s->info.count : 0;
}

void CBrailleUnit::FindLanguages()
{
    DriverEnvironment& env = driver.environment();
    languages = languageList(env.listLabelFiles(driver.moduleFolder, iniPrefix), iniPrefix);
    info.languageCount = uint32_t(languages.size());
}

// The position returned here is also the language index into a strip's labels; -1 means the id was
// not found.
int CBrailleUnit::FindLanguage(int32_t id) const
{
    for (size_t i = 0; i < languages.size(); ++i)
        if (int32_t(languages[i]) == id)
            return int(i);
    return -1;
}

void CBrailleUnit::LoadKeyLabels(int strip, int languageIndex)
{
    CZelStrip* s = StripAt(strip);
    // Both limits are needed: the strip keeps the language count from its setup, while the list
    // may have been reloaded since.
    if (!s || uint32_t(languageIndex) >= s->languageCount || uint32_t(languageIndex) >= languages.size() ||
        s->labelCount == 0)
        return;
    const LabelDefault* defaults = nullptr;
    for (const LabelDefault& d : LABEL_DEFAULTS)
        if (d.type == s->info.type)
            defaults = &d;
    if (!defaults)
        return;
    WString file = labelFilePath(driver.moduleFolder, iniPrefix, languages[size_t(languageIndex)]);
    WString section(s->info.name);
    bool buttons = s->isButtons();
    const WChar* key = buttons ? ZT("B%02d") : ZT("C%02d");
    const WChar* def = buttons || s->info.rows <= 1 ? defaults->single : defaults->numbered;
    for (uint32_t k = 0; k < s->labelCount; ++k)
        s->labels[k + size_t(languageIndex) * s->labelCount] =
            readIniValue(driver.environment(), file, section, key, int(k), def);
    // Set even when defaults were used, so the file is read once per language and later edits need
    // a new SetupStrip.
    s->labelsLoaded[size_t(languageIndex)] = true;
}

size_t CBrailleUnit::Describe(WChar* buffer, size_t size) const
{
    if (!buffer || size < 3)
        return 0;
    WString text = WString(info.modelName) + ZT(" on ");
    // Three units stay free for CR, LF and the terminator: a buffer of 10 takes at most 7 units of
    // text.
    if (text.size() > size - 3)
        text.resize(size - 3);
    size_t used = text.size();
    copyText(buffer, size, text);
    if (connection && used + 2 < size)
        used += connection->GetName(buffer + used, size - 2 - used);
    buffer[used++] = '\r';
    buffer[used++] = '\n';
    if (used < size)
        buffer[used] = 0;
    // The count includes CR and LF but not the terminator, so the caller can append the text
    // directly.
    return used;
}

int CBrailleUnit::GetLangId(int index, int* langId) const
{
    if (uint32_t(index) >= info.languageCount || uint32_t(index) >= languages.size())
        return RESULT_NOT_SUPPORTED;
    int32_t id = int32_t(languages[size_t(index)]);
    return guardedCopy(langId, &id, sizeof id) ? RESULT_OK : RESULT_BAD_BUFFER;
}

int CBrailleUnit::Open(KeyCallback callback, void* user)
{
    if (isOpen)
        return RESULT_ALREADY_OPEN;
    if (!connection || !connection->Open())
        return RESULT_CANNOT_OPEN;
    if (!driver.StartSession(connection)) {
        // The connection was opened just above, so it is closed again; a failed Open leaves isOpen
        // false and the callback unset.
        connection->Close();
        return RESULT_DRIVER_UNAVAILABLE;
    }
    keyCallback = callback;
    keyUser = user;
    isOpen = true;
    return RESULT_OK;
}

int CBrailleUnit::Close()
{
    if (!isOpen)
        return RESULT_BAD_UNIT;
    // The blank cells have to be sent while isOpen is still true and the connection open, as
    // ClearDisplay and Refresh do nothing on a closed unit.
    ClearDisplay(-1);
    Refresh(0);
    isOpen = false;
    if (connection)
        connection->Close();
    return RESULT_OK;
}

// The size is written before the data and out may be null, so a caller can ask for the size first.
// The incoming size is not read; out must have room for a whole BrailleInfoEx.
int CBrailleUnit::QueryDescription(BrailleInfoEx* out, int* size, int langId) const
{
    if (FindLanguage(langId) < 0)
        return RESULT_BAD_LANGUAGE;
    int32_t n = sizeof(BrailleInfoEx);
    if (!guardedCopy(size, &n, sizeof n))
        return RESULT_BAD_BUFFER;
    if (out && !guardedCopy(out, &info, sizeof info))
        return RESULT_BAD_BUFFER;
    return RESULT_OK;
}

int CBrailleUnit::QueryStrip(int strip, StripInfo* out, int* size, int langId) const
{
    CZelStrip* s = StripAt(strip);
    if (!s)
        return RESULT_BAD_STRIP;
    if (FindLanguage(langId) < 0)
        return RESULT_BAD_LANGUAGE;
    int32_t n = sizeof(StripInfo);
    if (!guardedCopy(size, &n, sizeof n))
        return RESULT_BAD_BUFFER;
    if (out && !guardedCopy(out, &s->info, sizeof s->info))
        return RESULT_BAD_BUFFER;
    return RESULT_OK;
}

// Reads as many cells as the strip has, so the array must be that long; null changes nothing and
// still succeeds. The cells become visible at the next Refresh.
int CBrailleUnit::SetDisplay(int strip, const DisplayCell* cells)
{
    if (!isOpen)
        return RESULT_NOT_OPEN;
    CZelStrip* s = StripAt(strip);
    if (!s || !s->hasCells())
        return RESULT_BAD_STRIP;
    if (!cells)
        return RESULT_OK;
    // Copied whole into a scratch first: a fault half-way leaves the strip as it was.
    std::vector<DisplayCell> incoming(s->cellData.size());
    if (!guardedCopy(incoming.data(), cells, incoming.size() * sizeof(DisplayCell)))
        return RESULT_BAD_BUFFER;
    s->cellData = std::move(incoming);
    return RESULT_OK;
}

int CBrailleUnit::ClearDisplay(int strip)
{
    if (!isOpen)
        return RESULT_NOT_OPEN;
    if (strip != -1 && !StripAt(strip))
        return RESULT_BAD_STRIP;
    for (size_t i = 0; i < strips.size(); ++i) {
        CZelStrip& s = *strips[i];
        // With -1, strips without cells are skipped; a strip named directly is accepted even if it
        // has none.
        if ((strip == -1 && s.hasCells()) || int(i) == strip) {
            std::fill(s.cellData.begin(), s.cellData.end(), DisplayCell{});
            s.cursorPosition = -1;
        }
    }
    return RESULT_OK;
}

int CBrailleUnit::SetCursor(int strip, int position, int shape, int blinkRate)
{
    if (!isOpen)
        return RESULT_NOT_OPEN;
    CZelStrip* s = StripAt(strip);
    if (!s || !s->hasCells())
        return RESULT_BAD_STRIP;
    // The casts also reject negative values, apart from position -1, which hides the cursor.
    if ((position != -1 && uint32_t(position) >= s->info.count) || uint32_t(blinkRate) > info.cursorBlinkSteps)
        return RESULT_NOT_SUPPORTED;
    s->cursorPosition = position;
    s->cursorShape = uint16_t(shape & 0xFFFF);
    // A higher rate gives a shorter period: the top rate gives 4 steps, one below it 8. Rate 0
    // stops the blinking.
    s->blinkPeriod = blinkRate == 0 ? 0 : (info.cursorBlinkSteps - uint32_t(blinkRate)) * 4 + 4;
    // Refresh wraps the counter only when it equals the period, so a counter already past a
    // shortened period would run on without wrapping.
    if (s->blinkCounter >= s->blinkPeriod)
        s->blinkCounter = 0;
    return RESULT_OK;
}

int CBrailleUnit::QueryButton(int strip, int key, WChar* text, int* length, int langId)
{
    CZelStrip* s = StripAt(strip);
    if (!s)
        return RESULT_BAD_STRIP;
    if (uint32_t(key) >= s->labelCount)
        return RESULT_BAD_BUTTON;
    int language = FindLanguage(langId);
    if (language < 0 || uint32_t(language) >= s->languageCount)
        return RESULT_BAD_LANGUAGE;
    // Labels are read on first use, one language at a time.
    if (!s->labelsLoaded[size_t(language)])
        LoadKeyLabels(strip, language);
    const WString& label = s->labels[size_t(key) + size_t(language) * s->labelCount];
    // The length counts the terminator: a label of 7 units reports 8. It is written even when text
    // is null.
    int32_t n = int32_t(label.size() + 1);
    if (!guardedCopy(length, &n, sizeof n))
        return RESULT_BAD_BUFFER;
    if (text && !guardedCopy(text, label.c_str(), size_t(n) * sizeof(WChar)))
        return RESULT_BAD_BUFFER;
    return RESULT_OK;
}

int CBrailleUnit::IsKeyValid(int strip, const void* keyData) const
{
    CZelStrip* s = StripAt(strip);
    if (!s || !keyData)
        return 0;
    if (s->isButtons()) {
        std::vector<uint8_t> bits(s->keyBytes);
        if (!guardedCopy(bits.data(), keyData, bits.size()))
            return 0;
        // Spare bits after the last key are ignored: with 10 keys, the upper six bits of byte 1 do
        // not count.
        for (uint32_t k = 0; k < s->info.count; ++k)
            if (bits[k / 8] & (1u << (k % 8)))
                return 1;
        return 0;
    }
    RoutingKey key{};
    if (!guardedCopy(&key, keyData, sizeof key))
        return 0;
    if (key.action == 0)
        return 0;
    return uint32_t(key.cell) < s->info.count || uint32_t(key.row) < s->info.rows ||
                   uint32_t(key.action) <= s->info.actionLimit
               ? 1
               : 0;
}

// The data length depends on the strip: a key bit set for buttons, a RoutingKey otherwise. The
// strip number may already be written when the data copy fails.
int CBrailleUnit::GetButtonCombination(int function, int* strip, void* keyData) const
{
    if (uint32_t(function) >= MAX_COMBINATIONS || !actions[size_t(function)])
        return RESULT_NOT_SUPPORTED;
    const CBrailleAction& a = *actions[size_t(function)];
    int32_t s = a.strip;
    if (!guardedCopy(strip, &s, sizeof s) || !guardedCopy(keyData, a.data.data(), a.data.size()))
        return RESULT_BAD_BUFFER;
    return RESULT_OK;
}

} // namespace zel::driver
