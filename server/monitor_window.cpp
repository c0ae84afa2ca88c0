// The monitor window's Windows side: the top-level window, its rich-edit
// control, the pop-up menu, and the feeding from the unit's requests.
#include "monitor_window.h"

#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "server.h"
#include "server_ids.h"
#include "unit.h"
#include "zel/codes.h"

namespace zel::server {
namespace {

// Far above the control's default of 32,767 characters, and above the
// view's cap, so the control never stops taking text.
constexpr LPARAM TEXT_LIMIT = 1 << 22;
constexpr int CHAR_SET_CAPACITY = int(CHANNEL_DATA_SIZE / sizeof(WChar));

std::u16string u16(const WChar* text, size_t capacity)
{
    size_t n = 0;
    while (n < capacity && text[n])
        ++n;
    return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}

MonitorWindow* fromWindow(HWND window)
{
    return reinterpret_cast<MonitorWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace

ATOM registerMonitorWindowClass(HINSTANCE instance)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;   // each window's own procedure is set when it is made
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = MONITOR_WINDOW_CLASS;
    return RegisterClassW(&wc);
}

MonitorWindow::MonitorWindow(Unit& unit) : unit_(unit), view_(*this) {}

MonitorWindow* MonitorWindow::show(Unit& unit, HINSTANCE instance)
{
    if (unit.monitor) {
        ShowWindow(unit.monitor->window_, SW_SHOWNORMAL);
        SetForegroundWindow(unit.monitor->window_);
        return unit.monitor;
    }
    auto* monitor = new MonitorWindow(unit);
    if (!monitor->create(instance)) {
        monitor->close();
        return nullptr;
    }
    return monitor;
}

bool MonitorWindow::create(HINSTANCE instance)
{
    if (!unit_.server.monitorsAvailable())
        return false;
    window_ = CreateWindowExW(0, MONITOR_WINDOW_CLASS, L"Monitor Window", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                              CW_USEDEFAULT, CW_USEDEFAULT, 600, 200, nullptr, nullptr, instance, nullptr);
    if (!window_)
        return false;
    SetWindowLongPtrW(window_, GWLP_USERDATA, LONG_PTR(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, LONG_PTR(windowProc));
    unit_.monitor = this;
    int iconId = (unit_.kind & UNIT_KIND_BRAILLE) ? ICON_MONITOR_DISPLAY : ICON_MONITOR_SPEECH;
    icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, LPARAM(icon_));
    updateTitle();
    RECT client{};
    GetClientRect(window_, &client);
    edit_ = CreateWindowExW(0, L"RichEdit20W", L"",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY,
                            0, 0, client.right, client.bottom, window_, nullptr, instance, nullptr);
    if (!edit_)
        return false;
    SendMessageW(edit_, EM_EXLIMITTEXT, 0, TEXT_LIMIT);
    // Lines are not wrapped: a long utterance stays one line instead of
    // being laid out again with every piece added to it.
    SendMessageW(edit_, EM_SETTARGETDEVICE, 0, 1);
    SetWindowLongPtrW(edit_, GWLP_USERDATA, LONG_PTR(this));
    previousEditProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit_, GWLP_WNDPROC, LONG_PTR(editProc)));
    if (unit_.kind & UNIT_KIND_BRAILLE)
        buildStrips();
    if (unit_.kind & UNIT_KIND_SYNTH)
        buildParameters();
    return true;
}

void MonitorWindow::close()
{
    if (unit_.monitor == this)
        unit_.monitor = nullptr;
    if (edit_ && previousEditProc_)
        SetWindowLongPtrW(edit_, GWLP_WNDPROC, LONG_PTR(previousEditProc_));
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (icon_)
        DestroyIcon(icon_);
    delete this;
}

void MonitorWindow::updateTitle()
{
    std::u16string display, synth;
    bool braille = unit_.kind & UNIT_KIND_BRAILLE, speech = unit_.kind & UNIT_KIND_SYNTH;
    if (braille)
        display = u16(unit_.classic.modelName, std::size(unit_.classic.modelName));
    if (speech)
        synth = u16(reinterpret_cast<const WChar*>(unit_.synthDescription), 128);
    std::u16string title = monitorTitle(braille ? &display : nullptr, unit_.brailleUsers, speech ? &synth : nullptr,
                                        unit_.synthUsers);
    SetWindowTextW(window_, reinterpret_cast<const wchar_t*>(title.c_str()));
}

void MonitorWindow::buildStrips()
{
    view_.buildStrips(unit_.strips, int(std::min<uint32_t>(unit_.stripDescription.stripCount, MAX_STRIPS)));
}

void MonitorWindow::buildParameters()
{
    view_.buildParameters(*this, unit_.parameterCount());
}

// ---------------------------------------------------------------- feeding

void MonitorWindow::beforeRequest(int32_t code, ClientChannel& c)
{
    const RequestHeader& r = c.request;
    auto* cells = reinterpret_cast<const DisplayCell*>(c.data);
    switch (code) {
    case REQ_APPEND: {
        const auto* text = reinterpret_cast<const char16_t*>(c.data);
        size_t limit = r.length > 0 ? std::min<size_t>(size_t(r.length), CHANNEL_DATA_UNITS) : CHANNEL_DATA_UNITS;
        size_t n = 0;
        while (n < limit && text[n])
            ++n;
        view_.showSpeech(std::u16string_view(text, n), r.param2,
                         r.hasAux ? reinterpret_cast<const int32_t*>(c.aux) : nullptr, *this);
        break;
    }
    case REQ_SPEAK:
        view_.speak();
        break;
    case REQ_SET_DISPLAY: {
        uint32_t lines = std::max<uint32_t>(unit_.classic.lines, 1);
        uint64_t statusCount = uint64_t(unit_.classic.statusCells) * lines;
        uint64_t displayCount = uint64_t(unit_.classic.cells) * lines;
        if ((statusCount + displayCount) * sizeof(DisplayCell) > CHANNEL_DATA_SIZE)
            break;
        view_.showDisplay(r.hasData ? cells + statusCount : nullptr, int(unit_.classic.cells),
                          r.hasAux ? cells : nullptr, int(unit_.classic.statusCells));
        break;
    }
    case REQ_SET_DISPLAY_STRIP:
        if (r.strip >= 0 && r.strip < MAX_STRIPS)
            view_.showStrip(r.strip, cells, int(std::min<uint32_t>(unit_.strips[r.strip].count, CHANNEL_DATA_SIZE / 2)));
        break;
    case REQ_CLEAR_DISPLAY:
    case REQ_CLOSE_BRAILLE:
        view_.clearAll();
        break;
    case REQ_CLEAR_DISPLAY_STRIP:
        view_.clearStrip(r.strip);
        break;
    case REQ_SET_CURSOR:
        view_.setDisplayCursor(r.param1);
        break;
    case REQ_SET_CURSOR_STRIP:
        // A classic driver's unit takes -1 as its first strip.
        view_.setStripCursor(r.strip == -1 && !unit_.driver.isStrip() ? 0 : r.strip, r.param1);
        break;
    default:
        break;
    }
}

void MonitorWindow::afterRequest(int32_t code, ClientChannel&)
{
    switch (code) {
    case REQ_OPEN_SYNTH:
        updateTitle();
        buildParameters();
        break;
    case REQ_CLOSE_SYNTH:
        updateTitle();
        view_.freeParameters();
        view_.lineBreak();
        break;
    case REQ_OPEN_BRAILLE:
        updateTitle();
        buildStrips();
        break;
    case REQ_CLOSE_BRAILLE:
        updateTitle();
        view_.freeStrips();
        view_.lineBreak();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- source

int MonitorWindow::parameterType(int parameter)
{
    uint8_t description[12] = {};
    if (unit_.driver.queryParam(unit_.driverUnit, parameter, description) != RESULT_OK)
        return -1;
    uint16_t type;
    memcpy(&type, description + 10, sizeof type);
    return type;
}

std::u16string MonitorWindow::parameterName(int parameter)
{
    int length = 0;
    if (unit_.driver.queryParamDesc(unit_.driverUnit, parameter, 44, nullptr, 0, &length) != RESULT_OK || length <= 0)
        return {};
    std::vector<WChar> text(size_t(std::min(length, 4096)) + 1, 0);
    if (unit_.driver.queryParamDesc(unit_.driverUnit, parameter, 44, text.data(), int(text.size()), &length) != RESULT_OK)
        return {};
    return u16(text.data(), text.size());
}

std::u16string MonitorWindow::charSet(int kind)
{
    // As large as the data area the driver would write into for a client.
    std::vector<WChar> entries(size_t(CHAR_SET_CAPACITY), 0);
    int count = 0;
    if (unit_.driver.getCharSet(unit_.driverUnit, kind, nullptr, &count, 44) != RESULT_OK || count <= 0)
        return {};
    count = std::min(count, CHAR_SET_CAPACITY);
    if (unit_.driver.getCharSet(unit_.driverUnit, kind, entries.data(), &count, 44) != RESULT_OK)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(entries.data()), size_t(std::clamp(count, 0, CHAR_SET_CAPACITY)));
}

// ---------------------------------------------------------------- sink

void MonitorWindow::select(long start, long end) const
{
    CHARRANGE range{start, end};
    SendMessageW(edit_, EM_EXSETSEL, 0, LPARAM(&range));
}

void MonitorWindow::format(const TextLook& look) const
{
    CHARFORMAT2W f{};
    f.cbSize = sizeof f;
    f.dwMask = CFM_COLOR | CFM_BACKCOLOR | CFM_FACE | CFM_UNDERLINE;
    f.dwEffects = look.underline ? CFE_UNDERLINE : 0;
    f.crTextColor = look.text;
    f.crBackColor = look.back;
    f.bPitchAndFamily = FIXED_PITCH | FF_MODERN;
    wcscpy(f.szFaceName, L"Courier New");
    SendMessageW(edit_, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&f));
}

void MonitorWindow::append(std::u16string_view text, const TextLook& look)
{
    if (!edit_ || text.empty())
        return;
    select(length_, length_);
    format(look);
    std::u16string copy(text);
    SendMessageW(edit_, EM_REPLACESEL, FALSE, LPARAM(copy.c_str()));
    length_ += long(text.size());
    SendMessageW(edit_, WM_VSCROLL, SB_LINEDOWN, 0);
}

void MonitorWindow::remove(long start, long end)
{
    if (!edit_ || end <= start)
        return;
    select(start, end);
    SendMessageW(edit_, EM_REPLACESEL, FALSE, LPARAM(L""));
    length_ -= end - start;
}

void MonitorWindow::restyle(long start, long end, const TextLook& look)
{
    if (!edit_)
        return;
    select(start, end);
    format(look);
    select(length_, length_);
}

long MonitorWindow::lineStartAtOrAfter(long position) const
{
    long line = long(SendMessageW(edit_, EM_EXLINEFROMCHAR, 0, position));
    long start = long(SendMessageW(edit_, EM_LINEINDEX, WPARAM(line), 0));
    if (start == position)
        return start;
    return long(SendMessageW(edit_, EM_LINEINDEX, WPARAM(line + 1), 0));
}

// ---------------------------------------------------------------- user

void MonitorWindow::clear()
{
    select(0, -1);
    SendMessageW(edit_, EM_REPLACESEL, FALSE, LPARAM(L""));
    length_ = 0;
    view_.cleared();
}

void MonitorWindow::copy()
{
    CHARRANGE range{};
    SendMessageW(edit_, EM_EXGETSEL, 0, LPARAM(&range));
    if (range.cpMin == range.cpMax)
        select(0, -1);
    SendMessageW(edit_, WM_COPY, 0, 0);
}

void MonitorWindow::showMenu()
{
    HMENU menu = unit_.server.monitorMenu();
    HMENU popup = menu ? GetSubMenu(menu, 0) : nullptr;
    if (!popup)
        return;
    POINT at{};
    GetCursorPos(&at);
    UINT command;
    {
        BusyScope busy(unit_.server);
        command = UINT(TrackPopupMenu(popup, TPM_CENTERALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0,
                                      window_, nullptr));
    }
    if (command == COMMAND_MONITOR_CLEAR)
        clear();
    else if (command == COMMAND_MONITOR_COPY)
        copy();
}

LRESULT CALLBACK MonitorWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MonitorWindow* self = fromWindow(window);
    if (self && message == WM_SIZE && self->edit_)
        SetWindowPos(self->edit_, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (self && message == WM_CLOSE) {
        self->close();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK MonitorWindow::editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MonitorWindow* self = fromWindow(window);
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    WNDPROC previous = self->previousEditProc_;
    if ((message == WM_KEYDOWN && wParam == VK_APPS) || message == WM_RBUTTONDOWN)
        self->showMenu();
    else if (message == WM_CHAR && wParam == 3)
        self->copy();
    else if (message == WM_CHAR && wParam == 24)
        self->clear();
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

} // namespace zel::server
