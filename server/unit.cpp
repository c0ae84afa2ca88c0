// Units: creation, start, idle closing, close, the unit window and speech requests.
#include "unit.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>

#include "braille_conversion.h"
#include "monitor_window.h"
#include "server.h"
#include "zel/codes.h"
#include "zel/common/debug_output.h"
#include "zel/driver_records.h"
#include "zel/names.h"

namespace zel::server {
namespace {

// Runs one unit of a speech or braille driver, from the first query to the closing. unitThread
// queries and may open the driver, createWindow makes the window that receives requests, start
// sets the idle timer and speaks the announcement, and close takes it down again. A request
// message carries the offset of a client's channel; dispatch picks the handler by the code found
// there, and handlers leave their answers in that same channel. openBits tells which sides of the
// driver are open, while user counts and deadlines decide when a side closes.
constexpr UINT_PTR IDLE_TIMER = 3;

// Tick deadlines compare by difference, so they survive the tick counter wrapping.
bool passed(DWORD deadline) { return int32_t(GetTickCount() - deadline) >= 0; }

} // namespace

Unit::Unit(Server& s, Driver& d, int unitNumber, int unitKind, List** head)
    : List(head), server(s), driver(d), driverUnit(unitNumber), kind(unitKind)
{
    dprintf(L"ZEL: Unit::Unit (%ls, %d)\n", driver.baseName.c_str(), driverUnit);
}

// The key queue is emptied last, because the driver holds this unit as its callback context until
// close has shut the braille side.
Unit::~Unit()
{
    if (monitor)
        monitor->close();
    close();
    clearKeyQueue();
}

void Unit::clearKeyQueue()
{
    while (keyQueue) {
        // The link is read before the delete, since it lies in the entry being freed.
        ButtonInfo* next = keyQueue->next;
        delete keyQueue;
        keyQueue = next;
    }
}

// Bounds what the driver reports, so that the count can be used as a copy length for a client's
// aux area. A report of -3 gives 0.
int Unit::parameterCount() const
{
    return std::clamp(synthDescription.parameterCount, 0, MAX_SYNTH_PARAMETERS);
}

std::vector<int> Unit::voiceBuffer() const
{
    // An in-process driver reads and writes as many values as it says it has
    // parameters, which may be more than a client's record holds.
    constexpr int LIMIT = 1 << 16;
    // Never smaller than a client's record and never above 65536 values: a report of 70000 gives
    // 65536 zeros. Callers still pass parameterCount() to the driver; the extra room serves a
    // driver that goes by its own figure.
    return std::vector<int>(size_t(std::clamp(synthDescription.parameterCount, MAX_SYNTH_PARAMETERS, LIMIT)), 0);
}

int32_t Unit::synthFlags() const { return int32_t(synthDescription.flags); }
// A negative report becomes 0, so loops over the voices do not run at all.
int32_t Unit::voiceCount() const { return std::max(synthDescription.voiceCount, 0); }

// Runs straight through once. A side is opened here only if its query succeeded and the driver has
// a close time; otherwise the first user opens it through addUser. Opening here counts no user, so
// the idle timer may close the side again.
void Unit::unitThread()
{
    const wchar_t* name = driver.baseName.c_str();
    openBits = 0;
    synthUsers = brailleUsers = 0;
    dprintf(L"ZEL: UnitThread(%ls,%d) entry \n", name, driverUnit);
    if (kind & UNIT_KIND_SYNTH) {
        dprintf(L"ZEL: UnitThread SyndQuerySynth(%ls, %d)\n", name, driverUnit);
        if (driver.querySynth(driverUnit, &synthDescription, 44) == RESULT_OK) {
            dprintf(L"ZEL: UnitThread Completed Query (%ls, %d)\n", name, driverUnit);
            if (driver.closeTimeMs) {
                dprintf(L"ZEL: UnitThread SyndOpenSynth(%ls,%d)\n", name, driverUnit);
                if (driver.openSynth(driverUnit) == RESULT_OK)
                    openBits |= OPEN_SYNTH;
            }
        }
    }
    if (kind & UNIT_KIND_BRAILLE) {
        // Stays in force for a driver that is neither classic nor strip, so that nothing is
        // described or opened for it.
        int result = RESULT_INCOMPATIBLE;
        if (driver.isClassic()) {
            dprintf(L"ZEL: UnitThread BrldQueryBraille(%ls, %d)\n", name, driverUnit);
            result = driver.queryBraille(driverUnit, &classic, 44);
        }
        // For a driver that is both kinds this query comes second, and its result decides whether
        // the braille side is used.
        if (driver.isStrip()) {
            dprintf(L"ZEL: UnitThread BrldQueryBrailleEx(%ls, %d)\n", name, driverUnit);
            // The contract takes a pointer to the size.
            int size = sizeof stripDescription;
            result = driver.queryBrailleEx(driverUnit, &stripDescription, &size, 44);
        }
        if (result == RESULT_OK) {
            dprintf(L"ZEL: UnitThread Completed Query (%ls, %d)\n", name, driverUnit);
            describeBothWays();
            if (driver.closeTimeMs) {
                dprintf(L"ZEL: UnitThread BrldOpenBraille(%ls, %d)\n", name, driverUnit);
                // The driver receives this unit's address for its key callback, so the unit must
                // live until closeBraille.
                if (driver.openBraille(driverUnit, ButtonCallback, this) == RESULT_OK)
                    openBits |= OPEN_BRAILLE;
            }
        }
    }
    dprintf(L"ZEL: UnitThread entering message loop(%ls, %d)\n", name, driverUnit);
}

// The driver has described itself in at least one of two forms; the other is derived here, so that
// clients of both kinds can be served. A strip driver's own strip table is the source whenever
// there is one.
void Unit::describeBothWays()
{
    // Key events are converted and bounded by the strip table, so it is
    // filled now, before any key can arrive.
    if (driver.isStrip()) {
        int count = int(std::min<uint32_t>(stripDescription.stripCount, MAX_STRIPS));
        int queried = 0;
        for (; queried < count; ++queried) {
            // Set afresh for each strip, because the driver gets a pointer to it and may change
            // it.
            int size = sizeof(StripInfo);
            if (driver.queryStrip(driverUnit, queried, &strips[queried], &size, 44) != RESULT_OK)
                break;
        }
        // Only strips read without a gap are used: if a driver reports 5 and the query for index 3
        // fails, queried is 3 and strips 0 to 2 count.
        classic = classicFromStrips(stripDescription, strips, queried, buttonsStrip);
    } else {
        if (classic.lines == 0)
            classic.lines = 1;
        auto u = [&](Prompt p) {
            const std::wstring& w = server.prompt(p);
            // Wide characters are 16 bits on Windows, so the text can be copied unit by unit.
            return std::u16string(w.begin(), w.end());
        };
        stripDescription = stripsFromClassic(classic, {u(Prompt::STRIP_DISPLAY), u(Prompt::STRIP_STATUS), u(Prompt::STRIP_KEY)},
                                             strips, buttonsStrip);
    }
}

// The unit's address is stored once the window exists, so messages sent during creation find 0
// there.
bool Unit::createWindow(HINSTANCE instance)
{
    window = CreateWindowExW(0, names::UNIT_CLASS, L"", 0, 0, 0, 100, 100, nullptr, nullptr, instance, nullptr);
    if (window)
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
    return window != nullptr;
}

// Needs the window from createWindow, since the idle timer belongs to it.
void Unit::start()
{
    // A side that unitThread opened has no user yet, so its waiting time begins here.
    synthDeadline = brailleDeadline = GetTickCount() + DWORD(driver.closeTimeMs);
    // Deadlines are looked at every 10 seconds, so a side can stay open a little longer: with a
    // close time of 25 seconds it closes at the tick after 30.
    if (driver.closeTimeMs)
        idleTimer = SetTimer(window, IDLE_TIMER, 10000, nullptr);
    // Silent mode leaves out the announcement and the clearing of the display, but keeps the idle
    // timer set above.
    if (server.silent())
        return;
    if (openBits & OPEN_SYNTH) {
        driver.mute(driverUnit);
        dprintf(L"ZEL: UnitThread SyndAppend(%ls, %d, Zel Installed)\n", driver.baseName.c_str(), driverUnit);
        std::vector<int> voice = voiceBuffer();
        int count = parameterCount();
        // Voice 0 supplies the starting values; the loop below replaces at most its language.
        driver.getVoice(driverUnit, 0, voice.data(), count);
        // The announcement speaks in the installation's language when the synthesiser has it.
        for (int p = 0; p < count; ++p) {
            ParamDescription description{};
            if (driver.queryParam(driverUnit, p, &description) != RESULT_OK)
                continue;
            if (description.type != PARAM_TYPE_LANGUAGE)
                continue;
            int values = description.valueCount;
            // If no listed value equals the server's language, the language of voice 0 stays.
            for (int j = 0; j < values; ++j) {
                int value = 0;
                if (driver.queryParamValue(driverUnit, p, j, &value) == RESULT_OK && value == server.language())
                    voice[p] = value;
            }
            break;
        }
        const std::wstring& text = server.prompt(Prompt::ZELINSTALLED);
        // The length includes the terminator: a text of 5 characters is passed as 6.
        driver.append(driverUnit, text.c_str(), int(text.size() + 1), 0, voice.data(), count, 0);
        dprintf(L"ZEL: UnitThread SyndSpeak(%ls, %d)\n", driver.baseName.c_str(), driverUnit);
        driver.speak(driverUnit, 0, 0);
    }
    if (openBits & OPEN_BRAILLE) {
        dprintf(L"ZEL: UnitThread BrldClearDisplay(%ls, %d)\n", driver.baseName.c_str(), driverUnit);
        clearDisplay();
    }
}

// The work depends on the window, so a second call does nothing. Speech is stopped and the display
// cleared while the driver is still open, and the driver closes only after the window has gone.
void Unit::close()
{
    const wchar_t* name = driver.baseName.c_str();
    if (window) {
        dprintf(L"ZEL: UnitThread exited message loop(%ls, %d)\n", name, driverUnit);
        if (idleTimer)
            KillTimer(window, idleTimer);
        idleTimer = 0;
        // Cut off first, so that messages during the destruction no longer lead to this unit.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (openBits & OPEN_SYNTH)
            driver.mute(driverUnit);
        if (openBits & OPEN_BRAILLE)
            clearDisplay();
        DestroyWindow(window);
        window = nullptr;
        dprintf(L"ZEL: UnitThread Closing driver(%ls, %d)\n", name, driverUnit);
        if (openBits & OPEN_SYNTH)
            driver.closeSynth(driverUnit);
        if (openBits & OPEN_BRAILLE)
            driver.closeBraille(driverUnit);
        openBits = 0;
        dprintf(L"ZEL: UnitThread exit(%ls, %d)\n", name, driverUnit);
    }
}

LRESULT Unit::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_TIMER:
        if (wParam == IDLE_TIMER) {
            // All three must hold: no user, side open, deadline passed. Clearing the bit
            // afterwards makes the next addUser open the driver again.
            if (synthUsers == 0 && (openBits & OPEN_SYNTH) && passed(synthDeadline)) {
                driver.closeSynth(driverUnit);
                openBits &= ~OPEN_SYNTH;
            }
            if (brailleUsers == 0 && (openBits & OPEN_BRAILLE) && passed(brailleDeadline)) {
                driver.closeBraille(driverUnit);
                openBits &= ~OPEN_BRAILLE;
            }
        }
        return 0;
    case WM_CONFIGURATION_REQUEST: {
        bool speech = wParam == CTL_CONFIGURE_SYNTH && (kind & UNIT_KIND_SYNTH);
        bool braille = wParam == CTL_CONFIGURE_BRAILLE && (kind & UNIT_KIND_BRAILLE);
        // The requested side must belong to this unit. The flag sits on the driver, so one of its
        // units also keeps its others from opening a second dialog.
        if ((!speech && !braille) || driver.configuring)
            return 0;
        driver.configuring = true;
        // The driver's dialog serves the server thread's messages: no unit may
        // be rebuilt under it.
        BusyScope busy(server);
        // The language goes into the upper 16 bits beside the command: 0x0409 is shifted to
        // 0x04090000.
        int setLanguage = DRIVER_CONTROL_SET_LANGUAGE | (server.language() << 16);
        int change;
        if (speech) {
            driver.syndControl(setLanguage);
            change = driver.syndControl(DRIVER_CONTROL_CONFIGURE);
        } else {
            driver.brldControl(setLanguage);
            change = driver.brldControl(DRIVER_CONTROL_CONFIGURE);
        }
        driver.configuring = false;
        // A nonzero answer is the change code for the server. It is posted, so the change does not
        // start inside this handler, where the driver is still in use.
        if (change != 0)
            PostMessageW(server.serverWindow(), WM_HARDWARE_CHANGE, WPARAM(change), LPARAM(&driver));
        return 0;
    }
    case WM_DRIVER_REQUEST:
        return speechRequest(int32_t(lParam));
    case WM_BRAILLE_REQUEST:
        return brailleRequest(int32_t(lParam));
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The result goes both into the channel and back as the message's result. A code missing from the
// table gives RESULT_BAD_REQUEST; an offset without a channel gives only the returned
// RESULT_BAD_CLIENT, as there is no header to write to.
int Unit::dispatch(const RequestEntry* table, size_t count, int32_t offset)
{
    ClientChannel* channel = server.clientTable().channelOf(offset);
    if (!channel)
        return RESULT_BAD_CLIENT;
    // Copied once, so the search and both monitor calls use the same code even if the header
    // changes in between.
    int32_t code = channel->request.code;
    int result = RESULT_BAD_REQUEST;
    for (size_t i = 0; i < count; ++i) {
        if (table[i].code == code) {
            // An open monitor sees the request as the client sent it, and
            // after the handler (which may have closed the monitor) what it changed.
            if (monitor)
                monitor->beforeRequest(code, *channel);
            result = (this->*table[i].handler)(*channel);
            if (monitor)
                monitor->afterRequest(code, *channel);
            break;
        }
    }
    channel->request.result = result;
    return result;
}

// --- speech ---------------------------------------------------------------

const Unit::RequestEntry Unit::SPEECH_REQUESTS[] = {
    {REQ_GET_CHAR_SET, &Unit::getCharSet},
    {REQ_APPEND, &Unit::appendText},
    {REQ_MUTE, &Unit::muteRequest},
    {REQ_INDEX, &Unit::indexRequest},
    {REQ_SPEAK, &Unit::speakRequest},
    {REQ_OPEN_SYNTH, &Unit::openSynthRequest},
    {REQ_CLOSE_SYNTH, &Unit::closeSynthRequest},
    {REQ_QUERY_SYNTH, &Unit::querySynth},
    {REQ_QUERY_PARAM, &Unit::queryParam},
    {REQ_QUERY_PARAM_DESC, &Unit::queryParamDesc},
    {REQ_QUERY_PARAM_VALUE, &Unit::queryParamValue},
    {REQ_QUERY_PARAM_CHOICE, &Unit::queryParamChoice},
    {REQ_GET_LANG_ID, &Unit::getLangId},
    {REQ_GET_VOICE, &Unit::getVoice},
    {REQ_GET_DEFAULT_VOICE, &Unit::getDefaultVoice},
    {REQ_GET_DRIVER_NAME, &Unit::getDriverName},
    {REQ_GET_AUDIO_FORMAT, &Unit::getAudioFormat},
    {REQ_GET_DRIVER_DESCRIPTION, &Unit::getDriverDescription},
};

int Unit::speechRequest(int32_t offset)
{
    // Refused before dispatch, so this result is only returned and the channel stays untouched.
    if (!(kind & UNIT_KIND_SYNTH))
        return RESULT_NOT_SPEECH_UNIT;
    return dispatch(SPEECH_REQUESTS, std::size(SPEECH_REQUESTS), offset);
}


int Unit::getCharSet(ClientChannel& c)
{
    RequestHeader& r = c.request;
    // The driver writes the length straight into the request header; without hasData it gets no
    // buffer for the text.
    return driver.getCharSet(driverUnit, r.value, r.hasData ? c.data : nullptr, &r.length, r.language);
}

int Unit::appendText(ClientChannel& c)
{
    RequestHeader& r = c.request;
    // With bit 0x10 in param2 and no 0x40 among the synthesiser's flags, the text is dropped and
    // the client is told that all went well.
    if ((r.param2 & 0x10) && !(synthFlags() & 0x40))
        return RESULT_OK;
    // A length of 0 asks for the text to be measured: "abc" gives n = 3 and a length of 4.
    if (r.length == 0) {
        // Up to and including the terminator, which must lie inside the data area.
        const WChar* text = textArea(c);
        size_t n = 0;
        while (n < CHANNEL_DATA_UNITS && text[n])
            ++n;
        if (n == CHANNEL_DATA_UNITS)
            return RESULT_NOT_SUPPORTED;
        r.length = int(n + 1);
    }
    // The sign is tested first, because a negative length would turn into a huge number in the
    // unsigned comparison.
    if (r.length < 0 || size_t(r.length) > CHANNEL_DATA_UNITS)
        return RESULT_NOT_SUPPORTED;
    // The driver reads one value per parameter: give it a record of that
    // size, not the client's aux area, which holds at most 128.
    std::vector<int> voice = voiceBuffer();
    int count = parameterCount();
    // count is bounded by parameterCount(), so the copy stays within the aux area and the buffer.
    // Without aux the driver gets a null voice.
    if (r.hasAux)
        memcpy(voice.data(), c.aux, size_t(count) * sizeof(int32_t));
    return driver.append(driverUnit, textArea(c), r.length, r.param1, r.hasAux ? voice.data() : nullptr, count,
                         r.param2);
}

// Also used when a client closes speech. The monitor is told even when the driver is not loaded.
void Unit::mute()
{
    if (monitor)
        monitor->muted();
    if (driver.loaded)
        driver.mute(driverUnit);
}

int Unit::muteRequest(ClientChannel&)
{
    mute();
    return RESULT_OK;
}

// The driver puts its answers into param1 and param2. If it is not loaded, they stay as the client
// sent them and the result is still RESULT_OK.
int Unit::indexRequest(ClientChannel& c)
{
    if (driver.loaded)
        driver.index(driverUnit, &c.request.param1, &c.request.param2);
    return RESULT_OK;
}

int Unit::speakRequest(ClientChannel& c)
{
    return driver.speak(driverUnit, c.request.param1, c.request.param2);
}

// A failed open changes neither the bit nor the count, so a later request can try again. A side
// still open from its idle time is taken over without a new open.
int Unit::addUser(int openBit, int& users, const std::function<int()>& open)
{
    // The driver's side is opened by the first user only.
    if (!(openBits & openBit)) {
        if (open() != RESULT_OK)
            return RESULT_DRIVER_UNAVAILABLE;
        openBits |= openBit;
    }
    ++users;
    return RESULT_OK;
}

// The count stops at 0, so a surplus close request cannot drive it negative. With two users the
// first to leave only lowers it to 1.
void Unit::removeUser(int openBit, int& users, DWORD& deadline, const std::function<void()>& close)
{
    users = std::max(users - 1, 0);
    if (users > 0)
        return;
    // With a close time the idle timer closes it later; otherwise now.
    if (driver.closeTimeMs) {
        deadline = GetTickCount() + DWORD(driver.closeTimeMs);
    } else if (openBits & openBit) {
        close();
        openBits &= ~openBit;
    }
}

int Unit::openSynthRequest(ClientChannel&)
{
    return addUser(OPEN_SYNTH, synthUsers, [&] { return driver.openSynth(driverUnit); });
}

int Unit::closeSynthRequest(ClientChannel&)
{
    // Speech stops at every close request, even while other users remain, and before the
    // synthesiser may be closed.
    mute();
    removeUser(OPEN_SYNTH, synthUsers, synthDeadline, [&] { driver.closeSynth(driverUnit); });
    return RESULT_OK;
}

// The description goes only to the client; the unit keeps the one unitThread read, on which
// parameterCount() and voiceBuffer() rest.
int Unit::querySynth(ClientChannel& c) { return driver.querySynth(driverUnit, reinterpret_cast<SynthDescription*>(c.data), c.request.language); }

int Unit::queryParam(ClientChannel& c) { return driver.queryParam(driverUnit, c.request.index, reinterpret_cast<ParamDescription*>(c.data)); }

int Unit::queryParamDesc(ClientChannel& c)
{
    RequestHeader& r = c.request;
    return driver.queryParamDesc(driverUnit, r.index, r.language, r.hasData ? textArea(c) : nullptr, TEXT_CAPACITY,
                                 &r.length);
}

int Unit::queryParamValue(ClientChannel& c)
{
    RequestHeader& r = c.request;
    // value serves both ways: it carries the position in the parameter's list to the driver and
    // brings back the value found there.
    return driver.queryParamValue(driverUnit, r.index, r.value, &r.value);
}

int Unit::queryParamChoice(ClientChannel& c)
{
    RequestHeader& r = c.request;
    // Here value is only read; the answer is the text and its length, or the length alone when the
    // client gave no data area.
    return driver.queryParamChoice(driverUnit, r.index, r.value, r.language, r.hasData ? textArea(c) : nullptr,
                                   TEXT_CAPACITY, &r.length);
}

int Unit::getLangId(ClientChannel& c) { return driver.getLangId(driverUnit, c.request.value, &c.request.value); }

// The driver fills a buffer of its own size, of which only count values reach the aux area. The
// copy is made on failure too, and gives zeros where the driver wrote nothing.
int Unit::getVoice(ClientChannel& c)
{
    std::vector<int> voice = voiceBuffer();
    int count = parameterCount();
    int result = driver.getVoice(driverUnit, c.request.value, voice.data(), count);
    memcpy(c.aux, voice.data(), size_t(count) * sizeof(int32_t));
    return result;
}

int Unit::getDefaultVoice(ClientChannel& c)
{
    std::vector<int> voice = voiceBuffer();
    int* values = voice.data();
    int count = parameterCount();
    int value = c.request.value;
    int result;
    if (driver.has(EntryPoint::SyndGetDefaultVoice)) {
        result = driver.getDefaultVoice(driverUnit, value, values, count);
    } else {
        // Without it: the first voice whose language parameter has the value.
        int languageParameter = -1;
        // Stops at the first language parameter, or at the first failed query, which leaves -1 and
        // makes the voice search below run zero times.
        for (int p = 0; p < count && languageParameter < 0; ++p) {
            ParamDescription description{};
            if (driver.queryParam(driverUnit, p, &description) != RESULT_OK)
                break;
            if (description.type == PARAM_TYPE_LANGUAGE)
                languageParameter = p;
        }
        // Marks that no voice was found yet, and sends the code to voice 0 if that stays so.
        result = -1;
        for (int v = 0; languageParameter >= 0 && v < voiceCount(); ++v) {
            // On a match the buffer already holds the wanted voice. With languages 1033, 1031,
            // 1031 and a wanted 1031, the search ends at voice 1.
            if (driver.getVoice(driverUnit, v, values, count) == RESULT_OK && values[languageParameter] == value) {
                result = RESULT_OK;
                break;
            }
        }
        // Reads voice 0 over whatever the last voice tried has left in the buffer, and its result
        // becomes the answer.
        if (result != RESULT_OK)
            result = driver.getVoice(driverUnit, 0, values, count);
    }
    memcpy(c.aux, values, size_t(count) * sizeof(int32_t));
    return result;
}

int Unit::getDriverName(ClientChannel& c)
{
    // Cut to 127 characters, so that with the terminator at most 128 units are written; the length
    // returned counts the terminator.
    std::wstring name = driver.name.substr(0, 127);
    wmemcpy(textArea(c), name.c_str(), name.size() + 1);
    c.request.length = int(name.size() + 1);
    c.request.hasData = 1;
    return RESULT_OK;
}

int Unit::getAudioFormat(ClientChannel& c)
{
    // The entry point is optional, so a driver without it is answered here and not called.
    if (!driver.has(EntryPoint::SyndGetAudioFormat))
        return RESULT_NOT_SUPPORTED;
    return driver.getAudioFormat(driverUnit, reinterpret_cast<AudioFormat*>(c.data));
}

int Unit::getDriverDescription(ClientChannel& c)
{
    // Starts zeroed, and both texts are cut to leave room for a final zero, so they end properly
    // even at full length; a path of 300 characters keeps 259.
    DriverDescription d{};
    d.kind = kind;
    d.driverUnit = driverUnit;
    size_t n = std::min<size_t>(driver.dllPath.size(), 259);
    wmemcpy(d.dllPath, driver.dllPath.c_str(), n);
    strncpy(d.registryPath, driver.settingsKeyPath.c_str(), sizeof d.registryPath - 1);
    using E = EntryPoint;
    // Each bit follows from one entry point the driver has, independently of the unit's kind.
    d.capabilities = (driver.has(E::SyndGetCharSet) ? CAP_SPEECH : 0u) |
                     (driver.has(E::SyndGetDefaultVoice) ? CAP_DEFAULT_VOICE : 0u) |
                     (driver.has(E::SyndOpenSynthCapture) ? CAP_SYNTH_CAPTURE : 0u) |
                     (driver.has(E::BrldQueryBraille) ? CAP_BRAILLE_CLASSIC : 0u) |
                     (driver.has(E::BrldQueryBrailleEx) ? CAP_BRAILLE_STRIP : 0u);
    memcpy(c.data, &d, sizeof d);
    return RESULT_OK;
}

} // namespace zel::server
