// Braille requests on a unit, converting between the classic and the strip
// interface where client and driver differ, and key routing to one client.
#include <algorithm>
#include <cstring>
#include <cwchar>

#include "braille_conversion.h"
#include "server.h"
#include "unit.h"
#include "zel/common/slot.h"
#include "zel/codes.h"
#include "zel/common/client_list.h"
#include "zel/common/semaphore_lock.h"

namespace zel::server {
namespace {

using E = EntryPoint;


// The four bytes go through memcpy because a key record is a plain byte array with no promised
// alignment for a 32-bit read. The result has the machine's byte order, and at least four bytes
// must be readable at p.
uint32_t first32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// Each row pairs a request code with the method that serves it; brailleRequest passes the table
// with its std::size, so a new row needs no count changed elsewhere. The two driver text requests
// at the end use handlers that the class declares among its speech requests.
const Unit::RequestEntry Unit::BRAILLE_REQUESTS[] = {
    {REQ_OPEN_BRAILLE, &Unit::openBrailleRequest},
    {REQ_CLOSE_BRAILLE, &Unit::closeBrailleRequest},
    {REQ_GET_BRAILLE_LANG_ID, &Unit::getBrailleLangId},
    {REQ_QUERY_BRAILLE, &Unit::queryBraille},
    {REQ_QUERY_BUTTON, &Unit::queryButton},
    {REQ_IS_KEY_VALID, &Unit::isKeyValid},
    {REQ_GET_BUTTON_COMBINATION, &Unit::getButtonCombination},
    {REQ_SET_DISPLAY, &Unit::setDisplay},
    {REQ_CLEAR_DISPLAY, &Unit::clearDisplayRequest},
    {REQ_SET_CURSOR, &Unit::setCursor},
    {REQ_QUERY_BRAILLE_EX, &Unit::queryBrailleEx},
    {REQ_QUERY_STRIP, &Unit::queryStrip},
    {REQ_SET_DISPLAY_STRIP, &Unit::setDisplayStrip},
    {REQ_CLEAR_DISPLAY_STRIP, &Unit::clearDisplayStrip},
    {REQ_SET_CURSOR_STRIP, &Unit::setCursorStrip},
    {REQ_QUERY_BUTTON_STRIP, &Unit::queryButtonStrip},
    {REQ_IS_KEY_VALID_STRIP, &Unit::isKeyValidStrip},
    {REQ_GET_BUTTON_COMBINATION_STRIP, &Unit::getButtonCombinationStrip},
    {REQ_GET_BUTTON_PRESSED, &Unit::getButtonPressed},
    {REQ_GET_DRIVER_NAME, &Unit::getDriverName},
    {REQ_GET_DRIVER_DESCRIPTION, &Unit::getDriverDescription},
};

int Unit::brailleRequest(int32_t offset)
{
    if (!(kind & UNIT_KIND_BRAILLE))
        return RESULT_NOT_BRAILLE_UNIT;
    return dispatch(BRAILLE_REQUESTS, std::size(BRAILLE_REQUESTS), offset);
}

// Turns a strip number into a cell count that is fit to hand to a driver. A number outside the
// table gives 0 rather than an error, and the count a driver reported is capped at half the byte
// size of the channel's data area, since the cells are read from there.
int Unit::stripCellCount(int strip) const
{
    return strip >= 0 && strip < MAX_STRIPS ? int(std::min<uint32_t>(strips[strip].count, CHANNEL_DATA_SIZE / 2)) : 0;
}

// The unit passes itself as the user pointer, which comes back as the first argument of
// ButtonCallback and is looked up there before use.
int Unit::openBrailleRequest(ClientChannel&)
{
    return addUser(OPEN_BRAILLE, brailleUsers, [&] { return driver.openBraille(driverUnit, ButtonCallback, this); });
}

// The display is blanked first, while the driver is still open for this user; after removeUser the
// driver may have been closed. The result of blanking is ignored, so closing answers RESULT_OK
// even if the driver could not clear.
int Unit::closeBrailleRequest(ClientChannel&)
{
    clearDisplay();
    removeUser(OPEN_BRAILLE, brailleUsers, brailleDeadline, [&] { driver.closeBraille(driverUnit); });
    return RESULT_OK;
}

int Unit::getBrailleLangId(ClientChannel& c)
{
    if (!driver.loaded)
        return RESULT_DRIVER_UNAVAILABLE;
    // The same field carries the question in and the answer out: its old value is passed as the
    // argument and the driver writes the language over it.
    return driver.brldGetLangId(driverUnit, c.request.value, &c.request.value);
}

// Answers a client of the classic interface and records that choice in clientInterface, which
// later decides how routeButton packs key events. A strip driver is asked for its description and
// then for each strip, and the results are merged into one classic description. The merged copy
// stays in the unit because setDisplay and setCursor take their line and cell sizes from it, so a
// client has to query before it writes.
int Unit::queryBraille(ClientChannel& c)
{
    clientInterface = BrailleInterface::Classic;
    if (!stripDriver(E::BrldQueryBrailleEx)) {
        driverInterface = BrailleInterface::Classic;
        int result = driver.queryBraille(driverUnit, &classic, c.request.language);
        if (result == RESULT_OK)
            memcpy(c.data, &classic, sizeof classic);
        return result;
    }
    driverInterface = BrailleInterface::Strip;
    stripDescription = {};
    int size = sizeof stripDescription;
    int result = driver.queryBrailleEx(driverUnit, &stripDescription, &size, c.request.language);
    if (result != RESULT_OK)
        return result;
    // The driver's strip count is bounded by our table.
    int count = int(std::min<uint32_t>(stripDescription.stripCount, MAX_STRIPS));
    int queried = 0;
    // Stops at the first strip the driver fails on. Only the strips before it enter the merge, so
    // with 5 announced and a failure on index 3 the classic description is built from strips 0 to
    // 2, and the request still succeeds.
    for (; queried < count; ++queried) {
        strips[queried] = {};
        int stripSize = sizeof(StripInfo);
        if (driver.queryStrip(driverUnit, queried, &strips[queried], &stripSize, c.request.language) != RESULT_OK)
            break;
    }
    classic = classicFromStrips(stripDescription, strips, queried, buttonsStrip);
    memcpy(c.data, &classic, sizeof classic);
    return RESULT_OK;
}

// The counterpart of queryBraille for clients of the strip interface. A strip driver's description
// is passed on as it is, and the strip table is then filled by later queryStrip requests. For a
// classic driver the whole table and buttonsStrip are built here, so queryStrip can answer from
// memory.
int Unit::queryBrailleEx(ClientChannel& c)
{
    clientInterface = BrailleInterface::Strip;
    if (stripDriver(E::BrldQueryBrailleEx)) {
        driverInterface = BrailleInterface::Strip;
        stripDescription = {};
        int size = sizeof stripDescription;
        int result = driver.queryBrailleEx(driverUnit, &stripDescription, &size, c.request.language);
        if (result == RESULT_OK)
            memcpy(c.data, &stripDescription, sizeof stripDescription);
        return result;
    }
    driverInterface = BrailleInterface::Classic;
    int result = driver.queryBraille(driverUnit, &classic, c.request.language);
    if (result != RESULT_OK)
        return result;
    // A driver may report zero lines for a single-line display. The conversion and the later
    // offset arithmetic need at least one.
    if (classic.lines == 0)
        classic.lines = 1;
    // Copies a prompt unit by unit into UTF-16. That loses nothing on Windows, where wchar_t is 16
    // bits wide.
    auto u = [&](Prompt p) {
        const std::wstring& w = server.prompt(p);
        return std::u16string(w.begin(), w.end());
    };
    stripDescription = stripsFromClassic(classic, {u(Prompt::STRIP_DISPLAY), u(Prompt::STRIP_STATUS), u(Prompt::STRIP_KEY)},
                                         strips, buttonsStrip);
    memcpy(c.data, &stripDescription, sizeof stripDescription);
    return RESULT_OK;
}

// A classic client names a button by index alone, so for a strip driver the strip is filled in
// from buttonsStrip; a negative value there means that no button strip is known. Text is null
// unless the client supplied a data area, and the length is returned through the request header
// either way.
int Unit::queryButton(ClientChannel& c)
{
    RequestHeader& r = c.request;
    WChar* text = r.hasData ? textArea(c) : nullptr;
    if (!stripDriver(E::BrldQueryButtonStrip))
        return driver.queryButton(driverUnit, r.index, text, TEXT_CAPACITY, &r.length, r.language);
    if (buttonsStrip < 0)
        return RESULT_BAD_BUTTON;
    return driver.queryButtonStrip(driverUnit, buttonsStrip, r.index, text, TEXT_CAPACITY, &r.length, r.language);
}

int Unit::isKeyValid(ClientChannel& c)
{
    RequestHeader& r = c.request;
    if (!stripDriver(E::BrldIsKeyValidStrip))
        return driver.isKeyValid(driverUnit, r.index);
    if (buttonsStrip < 0)
        return RESULT_BAD_BUTTON;
    // The record covers all keys of the strip but is never shorter than the 32-bit value copied
    // into it, nor longer than a key record may be. Zeroing it first makes every key beyond those
    // 32 bits count as not pressed.
    size_t n = std::max<size_t>(4, keyBitsSize(strips[buttonsStrip].count));
    n = std::min(n, MAX_KEY_DATA);
    memset(c.data, 0, n);
    uint32_t value = uint32_t(r.index);
    memcpy(c.data, &value, 4);
    return driver.isKeyValidStrip(driverUnit, buttonsStrip, c.data, int(n));
}

// Fetches a key combination as one 32-bit value. A strip driver writes a byte record instead, of
// which only the first four bytes fit into the classic answer.
int Unit::getButtonCombination(ClientChannel& c)
{
    RequestHeader& r = c.request;
    if (!stripDriver(E::BrldGetButtonCombinationStrip))
        return driver.getButtonCombination(driverUnit, r.index, &r.value);
    // Clears the bytes that are read back below, so a driver that writes a shorter record leaves
    // zeros and not remains of the request.
    memset(c.data, 0, 4);
    int result = driver.getButtonCombinationStrip(driverUnit, r.index, &r.strip, c.data, int(MAX_KEY_DATA));
    r.value = int32_t(first32(c.data));
    if (result != RESULT_OK)
        return result;
    // A classic client has no way to name a strip, so a combination on a strip other than the
    // button strip can't be expressed and is refused.
    return r.strip == buttonsStrip ? RESULT_OK : RESULT_NOT_SUPPORTED;
}

// The data area holds the status cells of all lines first and the display cells after them. With 2
// lines of 40 cells and 4 status cells, status takes cells 0 to 7 and the display starts at cell
// 8. That offset applies even when the client sends no status cells. A strip driver gets the same
// data cut into one piece per strip.
int Unit::setDisplay(ClientChannel& c)
{
    RequestHeader& r = c.request;
    uint32_t lines = std::max<uint32_t>(classic.lines, 1);
    // Cell counts come from the driver: bound their product by the data area.
    uint64_t statusCount = uint64_t(classic.statusCells) * lines;
    // Widened to 64 bits before multiplying, so a huge cell count can't wrap around and slip under
    // the limit tested next.
    uint64_t displayCount = uint64_t(classic.cells) * lines;
    if ((statusCount + displayCount) * sizeof(DisplayCell) > CHANNEL_DATA_SIZE)
        return RESULT_BAD_REQUEST;
    auto* area = reinterpret_cast<const DisplayCell*>(c.data);
    const DisplayCell* status = r.hasAux ? area : nullptr;
    const DisplayCell* display = r.hasData ? area + statusCount : nullptr;
    if (!stripDriver(E::BrldSetDisplayStrip))
        return driver.setDisplay(driverUnit, display, int(displayCount), status, int(statusCount));
    int count = int(std::min<uint32_t>(stripDescription.stripCount, MAX_STRIPS));
    int result = RESULT_OK;
    for (int i = 0; i < count && result == RESULT_OK; ++i) {
        if (strips[i].type == STRIP_TYPE_DISPLAY && display) {
            result = driver.setDisplayStrip(driverUnit, i, display, stripCellCount(i));
            // Each display strip takes the next line of the classic layout, so the pointer moves
            // by the classic line width and not by the strip's own count. Strips of other types
            // consume nothing.
            display += classic.cells;
        } else if (strips[i].type == STRIP_TYPE_STATUS && status) {
            result = driver.setDisplayStrip(driverUnit, i, status, stripCellCount(i));
            status += classic.statusCells;
        }
    }
    return result;
}

int Unit::clearDisplay()
{
    // Strip number -1 addresses all strips at once.
    if (stripDriver(E::BrldClearDisplayStrip))
        return driver.clearDisplayStrip(driverUnit, -1);
    return driver.clearDisplay(driverUnit);
}

int Unit::clearDisplayRequest(ClientChannel&) { return clearDisplay(); }

// A classic cursor position runs through all lines, while a strip driver wants one per strip. Each
// display strip is told either its local position or -1 for no cursor, which also removes the
// cursor from the line it was on before. With 40 cells per line, position 45 gives -1 to the first
// display strip, 5 to the second and -1 to the third.
int Unit::setCursor(ClientChannel& c)
{
    RequestHeader& r = c.request;
    if (!stripDriver(E::BrldSetCursorStrip))
        return driver.setCursor(driverUnit, r.param1, r.value & 0xFFFF, r.index);
    int p = r.param1;
    int count = int(std::min<uint32_t>(stripDescription.stripCount, MAX_STRIPS));
    int result = RESULT_OK;
    for (int i = 0; i < count && result == RESULT_OK; ++i) {
        if (strips[i].type != STRIP_TYPE_DISPLAY)
            continue;
        int cells = int(classic.cells);
        result = driver.setCursorStrip(driverUnit, i, p >= 0 && p < cells ? p : -1, r.value & 0xFFFF, r.index);
        p -= cells;
    }
    r.param1 = p;
    return result;
}

// A strip driver is asked again each time and its answer refreshes the table that other requests
// rely on. For a classic driver the table entry made by queryBrailleEx is returned.
int Unit::queryStrip(ClientChannel& c)
{
    RequestHeader& r = c.request;
    if (r.strip < 0 || r.strip >= MAX_STRIPS)
        return RESULT_BAD_STRIP;
    if (stripDriver(E::BrldQueryStrip)) {
        strips[r.strip] = {};
        int size = sizeof(StripInfo);
        int result = driver.queryStrip(driverUnit, r.strip, &strips[r.strip], &size, r.language);
        if (result != RESULT_OK)
            return result;
    }
    memcpy(c.data, &strips[r.strip], sizeof(StripInfo));
    return RESULT_OK;
}

// Writes one strip. A classic driver accepts only the full display or the full status area, so the
// unit keeps a copy of each, replaces the strip's part and sends the whole. The caller must have
// checked the strip number, since it indexes the table directly here.
int Unit::setDisplayStripCells(int strip, const DisplayCell* cells)
{
    if (stripDriver(E::BrldSetDisplayStrip))
        return driver.setDisplayStrip(driverUnit, strip, cells, stripCellCount(strip));
    const StripInfo& s = strips[strip];
    uint32_t lines = std::max<uint32_t>(classic.lines, 1);
    size_t stripCells = s.count;
    if (s.type == STRIP_TYPE_DISPLAY) {
        if (displayBuffer.empty())
            displayBuffer.resize(size_t(classic.cells) * lines);
        // Display strips are numbered from 0, one per line, so strip 1 of a display with 40 cells
        // per line covers cells 40 to 79. A strip that would reach past the buffer is refused
        // before anything is copied.
        size_t at = size_t(strip) * stripCells;
        if (at + stripCells > displayBuffer.size())
            return RESULT_BAD_STRIP;
        memcpy(displayBuffer.data() + at, cells, stripCells * sizeof(DisplayCell));
        if (!driver.loaded)
            return RESULT_DRIVER_UNAVAILABLE;
        return driver.setDisplay(driverUnit, displayBuffer.data(), int(displayBuffer.size()), nullptr, 0);
    }
    if (s.type == STRIP_TYPE_STATUS) {
        if (statusBuffer.empty())
            statusBuffer.resize(size_t(classic.statusCells) * lines);
        // Status strips are numbered after the display strips. With 2 lines of 4 status cells,
        // strip 2 is the first status strip and strip 3 starts at cell 4; a number below the line
        // count would give a negative offset.
        if (strip < int(lines))
            return RESULT_BAD_STRIP;
        size_t at = size_t(strip - int(lines)) * stripCells;
        if (at + stripCells > statusBuffer.size())
            return RESULT_BAD_STRIP;
        memcpy(statusBuffer.data() + at, cells, stripCells * sizeof(DisplayCell));
        return driver.setDisplay(driverUnit, nullptr, 0, statusBuffer.data(), int(statusBuffer.size()));
    }
    return RESULT_BAD_STRIP;
}

int Unit::setDisplayStrip(ClientChannel& c)
{
    int strip = c.request.strip;
    // Strip numbers come from the client: only the 16 of the table exist.
    if (strip < 0 || strip >= MAX_STRIPS)
        return RESULT_BAD_STRIP;
    return setDisplayStripCells(strip, reinterpret_cast<const DisplayCell*>(c.data));
}

int Unit::clearDisplayStrip(ClientChannel& c)
{
    int strip = c.request.strip;
    if (stripDriver(E::BrldClearDisplayStrip))
        return driver.clearDisplayStrip(driverUnit, strip);
    if (strip == -1) {
        // The kept copies are blanked along with the device. Otherwise the next write to a single
        // strip would send the old text of the other strips again.
        std::fill(displayBuffer.begin(), displayBuffer.end(), DisplayCell{});
        std::fill(statusBuffer.begin(), statusBuffer.end(), DisplayCell{});
        return clearDisplay();
    }
    if (strip < 0 || strip >= MAX_STRIPS)
        return RESULT_BAD_STRIP;
    // Clearing one strip is writing blank cells to it, and the channel's own data area serves as
    // the source.
    memset(c.data, 0, size_t(stripCellCount(strip)) * sizeof(DisplayCell));
    return setDisplayStripCells(strip, reinterpret_cast<const DisplayCell*>(c.data));
}

// The reverse of setCursor: for a classic driver the position within a strip becomes one that runs
// through all lines. With strips of 40 cells, position 5 on strip 1 becomes 45. Strip -1 is taken
// as strip 0, and a strip without display cells is accepted with nothing done.
int Unit::setCursorStrip(ClientChannel& c)
{
    RequestHeader& r = c.request;
    if (stripDriver(E::BrldSetCursorStrip))
        return driver.setCursorStrip(driverUnit, r.strip, r.param1, r.value & 0xFFFF, r.index);
    if (r.strip == -1)
        r.strip = 0;
    if (r.strip < 0 || r.strip >= MAX_STRIPS)
        return RESULT_BAD_STRIP;
    if (strips[r.strip].type != STRIP_TYPE_DISPLAY)
        return RESULT_OK;
    // The value -1 stands for no cursor and must reach the driver unchanged; adding the offset
    // would turn it into a real position.
    if (r.param1 != -1)
        r.param1 += r.strip * int(strips[r.strip].count);
    return driver.setCursor(driverUnit, r.param1, r.value & 0xFFFF, r.index);
}

int Unit::queryButtonStrip(ClientChannel& c)
{
    RequestHeader& r = c.request;
    WChar* text = r.hasData ? textArea(c) : nullptr;
    if (stripDriver(E::BrldQueryButtonStrip))
        return driver.queryButtonStrip(driverUnit, r.strip, r.index, text, TEXT_CAPACITY, &r.length, r.language);
    if (r.strip < 0 || r.strip >= MAX_STRIPS)
        return RESULT_BAD_STRIP;
    if (strips[r.strip].type == STRIP_TYPE_BUTTONS)
        return driver.queryButton(driverUnit, r.index, text, TEXT_CAPACITY, &r.length, r.language);
    // The other strips of a classic driver have no button names in the driver, so the server
    // supplies prompts. The valid indexes are the rows of the strip: row 0 gets the routing label,
    // later rows the auxiliary one.
    if (r.index < 0 || uint32_t(r.index) >= strips[r.strip].rows)
        return RESULT_BAD_BUTTON;
    const std::wstring& label = server.prompt(r.index == 0 ? Prompt::BUTTON_ROUTE : Prompt::BUTTON_AUXROUTE);
    if (text)
        wmemcpy(text, label.c_str(), label.size() + 1);
    // The length includes the terminating null and is set even when the client asked for no text.
    r.length = int(label.size() + 1);
    return RESULT_OK;
}

// The record in the data area goes to a strip driver as it is. For a classic driver it is reduced
// to a 32-bit key mask, and only a button strip can have valid combinations; anything else answers
// 0.
int Unit::isKeyValidStrip(ClientChannel& c)
{
    RequestHeader& r = c.request;
    if (stripDriver(E::BrldIsKeyValidStrip)) {
        int size = r.strip >= 0 && r.strip < MAX_STRIPS ? int(keyRecordSize(strips[r.strip])) : int(sizeof(RoutingKey));
        return driver.isKeyValidStrip(driverUnit, r.strip, c.data, size);
    }
    if (r.strip < 0 || r.strip >= MAX_STRIPS || strips[r.strip].type != STRIP_TYPE_BUTTONS)
        return 0;
    uint32_t keys = strips[r.strip].count;
    uint32_t v = first32(c.data);
    // Drops bits that belong to no key: 10 keys leave the mask 0x3FF. The test stops at 31 because
    // shifting a 32-bit value by 32 is undefined, and with 32 or more keys all bits are needed
    // anyway.
    if (keys <= 31)
        v &= (1u << keys) - 1;
    return driver.isKeyValid(driverUnit, int(v));
}

int Unit::getButtonCombinationStrip(ClientChannel& c)
{
    RequestHeader& r = c.request;
    if (stripDriver(E::BrldGetButtonCombinationStrip)) {
        int result = driver.getButtonCombinationStrip(driverUnit, r.index, &r.strip, c.data, int(MAX_KEY_DATA));
        if (result == RESULT_OK)
            r.length = r.strip >= 0 && r.strip < MAX_STRIPS ? int(keyRecordSize(strips[r.strip])) : int(sizeof(RoutingKey));
        return result;
    }
    // The classic driver names no strip, so the answer carries the known button strip and the size
    // of its key bits. The driver's 32-bit value is written straight into the start of the data
    // area.
    r.strip = buttonsStrip;
    r.length = buttonsStrip >= 0 ? int(keyBitsSize(strips[buttonsStrip].count)) : 0;
    return driver.getButtonCombination(driverUnit, r.index, reinterpret_cast<int*>(c.data));
}

// Hands out a key event that routeButton queued. The lock is the one routeButton holds while
// adding, so the list can't change during the walk. A request without a data area learns only
// strip and length and leaves the event queued, so a client can ask for the size first and fetch
// afterwards.
int Unit::getButtonPressed(ClientChannel& c)
{
    RequestHeader& r = c.request;
    SemaphoreLock lock(server.clientSemaphore());
    uintptr_t handle = r.context.low;
    ButtonInfo** link = &keyQueue;
    // The handle is the event's address, but it is only compared with the queued addresses and
    // never followed. A handle that was already fetched is therefore normally answered with
    // RESULT_BAD_HANDLE and not read from freed memory.
    while (*link && reinterpret_cast<uintptr_t>(*link) != handle)
        link = &(*link)->next;
    ButtonInfo* found = *link;
    if (!found)
        return RESULT_BAD_HANDLE;
    r.strip = found->strip;
    r.length = int(found->keyData.size());
    if (r.hasData) {
        memcpy(c.data, found->keyData.data(), found->keyData.size());
        // The fetched event and every older one are done with.
        *link = nullptr;
        // New events go in at the head, so everything behind the found one is older. With events
        // C, B, A queued and B fetched, B and A are freed and C stays.
        while (found) {
            ButtonInfo* next = found->next;
            delete found;
            found = next;
        }
    }
    return RESULT_OK;
}

void ZEL_STDCALL ButtonCallback(void* user, void* keyData, int third)
{
    // Only a unit that still exists and has a braille number routes keys.
    Unit* unit = g_server.findUnit(user);
    if (unit && unit->brailleNumber > 0)
        unit->routeButton(keyData, third);
}

// Sends a key from the driver to exactly one client: it finds the process with the keyboard focus,
// picks a client, packs the key in the form that client's interface expects and posts a message.
// If any step finds no match, the key is dropped.
void Unit::routeButton(const void* keyData, int third)
{
    HWND foreground = GetForegroundWindow();
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    // The foreground window may belong to another process than the control that has the focus, so
    // the focused window is preferred. Thread 0 asks for the foreground thread when no foreground
    // window was reported.
    HWND focus = GetGUIThreadInfo(foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0, &gui) && gui.hwndFocus
                     ? gui.hwndFocus
                     : foreground;
    DWORD focusProcess = 0;
    if (!focus || !GetWindowThreadProcessId(focus, &focusProcess))
        return;

    HWND targetWindow = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    {
        SemaphoreLock lock(server.clientSemaphore());
        ClientShare& share = *server.clientShare();
        int slots[MAX_CLIENTS];
        int n = collectLinkedSlots(share, slots);
        int target = -1;
        // The client that serves the focused process comes first; only if there is none does the
        // second loop take the first client in background mode.
        for (int i = 0; i < n && target < 0; ++i)
            if (share.clients[slots[i]].focusProcessId == focusProcess)
                target = slots[i];
        for (int i = 0; i < n && target < 0; ++i)
            if (share.clients[slots[i]].mode == CLIENT_MODE_BACKGROUND)
                target = slots[i];
        // The chosen client must have this braille unit open. If it has not, the key is dropped
        // and no other client is tried. The range test also protects the index into brailleOpen.
        if (target < 0 || brailleNumber < 1 || brailleNumber >= MAX_UNITS ||
            !share.clients[target].brailleOpen[brailleNumber])
            return;
        const ClientRecord& record = share.clients[target];
        WPARAM u = WPARAM(brailleNumber) << 8;
        bool stripKeys = driver.isStrip();
        int stripCount = int(std::min<uint32_t>(stripDescription.stripCount, MAX_STRIPS));
        if (clientInterface == BrailleInterface::Classic) {
            if (!stripKeys) {
                // A classic driver passes the key value in the pointer argument itself, so it is
                // forwarded as a number and never dereferenced. The unit's number sits above the
                // low byte: unit 2 with code 1 gives 0x201.
                wParam = WPARAM(third) | u;
                lParam = LPARAM(reinterpret_cast<uintptr_t>(keyData));
            } else {
                // Here keyData really points to bytes, and their number follows from the strip. An
                // unknown strip gets size 0, so nothing is claimed to be readable.
                size_t size = third >= 0 && third < stripCount ? keyRecordSize(strips[third]) : 0;
                auto key = classicFromStripKey(strips, stripCount, third, static_cast<const uint8_t*>(keyData), size);
                if (!key)
                    return;
                wParam = WPARAM(key->code) | u;
                lParam = LPARAM(key->value);
            }
        } else {
            // A strip key record can be too large for message parameters, so it is copied into an
            // event and only the event's address is posted. Until it is linked into keyQueue, each
            // early return has to delete it.
            auto* event = new ButtonInfo;
            if (!stripKeys) {
                int tableStrips = 0;
                // Counts the filled entries at the start of the table; the first strip without
                // cells ends it.
                for (int i = 0; i < MAX_STRIPS && strips[i].count; ++i)
                    tableStrips = i + 1;
                auto key = stripFromClassicKey(classic, tableStrips, third, uint32_t(reinterpret_cast<uintptr_t>(keyData)));
                if (!key) {
                    delete event;
                    return;
                }
                event->strip = key->strip;
                event->keyData = std::move(key->keyData);
            } else {
                if (third < 0 || third >= stripCount) {
                    delete event;
                    return;
                }
                // Exactly the strip's record, never more than the driver's buffer holds.
                size_t size = std::min(keyRecordSize(strips[third]), MAX_KEY_DATA);
                const auto* bytes = static_cast<const uint8_t*>(keyData);
                event->strip = third;
                event->keyData.assign(bytes, bytes + size);
            }
            // From here the queue owns the event, and getButtonPressed frees it once it or a newer
            // one has been fetched.
            event->next = keyQueue;
            keyQueue = event;
            wParam = KEY_EVENT_STRIP | u | (WPARAM(third & 0xFFFF) << 16);
            lParam = LPARAM(reinterpret_cast<uintptr_t>(event));
        }
        // Window and message number are copied out while the shared client record is still locked,
        // so the post can happen after the lock is released.
        targetWindow = fromSlot<HWND>(record.clientWindow);
        message = record.notifyMessage;
    }
    if (targetWindow)
        PostMessageW(targetWindow, message, wParam, lParam);
}

} // namespace zel::server
