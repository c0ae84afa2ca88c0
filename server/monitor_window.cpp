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

struct StreamReader {
    const std::string* text;
    size_t at;
};

DWORD CALLBACK readStream(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* got)
{
    auto* r = reinterpret_cast<StreamReader*>(cookie);
    size_t n = std::min<size_t>(size_t(size), r->text->size() - r->at);
    memcpy(buffer, r->text->data() + r->at, n);
    r->at += n;
    *got = LONG(n);
    return 0;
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
    if (flushTimer_)
        KillTimer(window_, FLUSH_TIMER);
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
        synth = u16(unit_.synthDescription.name, std::size(unit_.synthDescription.name));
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
    ParamDescription description{};
    if (unit_.driver.queryParam(unit_.driverUnit, parameter, &description) != RESULT_OK)
        return -1;
    return description.type;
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

// Text is kept and written in one piece at most every FLUSH_MS: each piece
// written on its own costs the control a layout and a repaint, far more than
// the request that brought it.
void MonitorWindow::append(std::u16string_view text, const TextLook& look)
{
    if (!edit_ || text.empty())
        return;
    if (!pending_.empty() && pending_.back().look == look)
        pending_.back().text += text;
    else
        pending_.push_back({std::u16string(text), look});
    length_ += long(text.size());
    if (!flushTimer_)
        flushTimer_ = SetTimer(window_, FLUSH_TIMER, FLUSH_MS, nullptr);
}

void MonitorWindow::flush()
{
    if (flushTimer_) {
        KillTimer(window_, FLUSH_TIMER);
        flushTimer_ = 0;
    }
    if (pending_.empty() || !edit_)
        return;
    std::string rtf = rtfOf(pending_);
    pending_.clear();
    SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
    select(shown_, shown_);
    StreamReader reader{&rtf, 0};
    EDITSTREAM stream{};
    stream.dwCookie = DWORD_PTR(&reader);
    stream.pfnCallback = readStream;
    SendMessageW(edit_, EM_STREAMIN, SF_RTF | SFF_SELECTION, LPARAM(&stream));
    shown_ = length_;
    select(shown_, shown_);
    SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(edit_, nullptr, TRUE);
    SendMessageW(edit_, WM_VSCROLL, SB_BOTTOM, 0);
}

std::string MonitorWindow::rtfOf(const std::vector<PendingRun>& runs)
{
    std::vector<uint32_t> colours;
    auto index = [&](uint32_t c) {
        auto at = std::find(colours.begin(), colours.end(), c);
        if (at == colours.end())
            at = colours.insert(colours.end(), c);
        return int(at - colours.begin()) + 1;   // entry 0 is the automatic colour
    };
    std::string body;
    char code[64];
    for (const PendingRun& run : runs) {
        snprintf(code, sizeof code, "\\cf%d\\highlight%d\\%s ", index(run.look.text), index(run.look.back),
                 run.look.underline ? "ul" : "ulnone");
        body += code;
        for (char16_t ch : run.text) {
            if (ch == u'\n') {
                body += "\\par\n";
            } else if (ch == u'\\' || ch == u'{' || ch == u'}') {
                body += '\\';
                body += char(ch);
            } else if (ch >= 0x20 && ch < 0x80) {
                body += char(ch);
            } else {
                snprintf(code, sizeof code, "\\u%d?", int(int16_t(ch)));
                body += code;
            }
        }
    }
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern\\fprq1 Courier New;}}{\\colortbl;";
    for (uint32_t c : colours) {
        snprintf(code, sizeof code, "\\red%u\\green%u\\blue%u;", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        rtf += code;
    }
    return rtf + "}\\f0 " + body + "}";
}

void MonitorWindow::remove(long start, long end)
{
    if (!edit_ || end <= start)
        return;
    flush();
    select(start, end);
    SendMessageW(edit_, EM_REPLACESEL, FALSE, LPARAM(L""));
    length_ -= end - start;
    shown_ = length_;
}

void MonitorWindow::restyle(long start, long end, const TextLook& look)
{
    if (!edit_)
        return;
    flush();
    select(start, end);
    format(look);
    select(length_, length_);
}

long MonitorWindow::lineStartAtOrAfter(long position) const
{
    const_cast<MonitorWindow*>(this)->flush();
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
    pending_.clear();
    SendMessageW(edit_, EM_REPLACESEL, FALSE, LPARAM(L""));
    length_ = shown_ = 0;
    view_.cleared();
}

void MonitorWindow::copy()
{
    flush();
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
    if (self && message == WM_TIMER && wParam == FLUSH_TIMER) {
        self->flush();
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
    // Whoever reads the text (a screen reader, a copy) gets all of it.
    if (message == WM_GETTEXT || message == WM_GETTEXTLENGTH || message == EM_GETTEXTRANGE ||
        message == EM_GETTEXTEX || message == EM_GETTEXTLENGTHEX || message == EM_STREAMOUT)
        self->flush();
    if ((message == WM_KEYDOWN && wParam == VK_APPS) || message == WM_RBUTTONDOWN)
        self->showMenu();
    else if (message == WM_CHAR && wParam == 3)
        self->copy();
    else if (message == WM_CHAR && wParam == 24)
        self->clear();
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

} // namespace zel::server
