// The monitor window: on the server's thread the object the unit feeds and
// the link that hears the user's Clear and Close; on a thread of its own the
// top-level window, its rich-edit control and the pop-up menu.
#include "monitor_window.h"

#include <richedit.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "server.h"
#include "server_ids.h"
#include "unit.h"
#include "zel/codes.h"
#include "zel/common/debug_output.h"

namespace zel::server {
namespace {

// Far above the control's default of 32,767 characters, and above the
// view's cap, so the control never stops taking text.
constexpr LPARAM TEXT_LIMIT = 1 << 22;
constexpr int CHAR_SET_CAPACITY = int(CHANNEL_DATA_SIZE / sizeof(WChar));

// Between the two threads, within our own windows.
enum : UINT {
    MSG_WAKE = WM_APP + 1,    // to the window: there is text to show
    MSG_CLOSE,                // to the window: the unit closed its monitor
    MSG_SHOW,                 // to the window: come forward
    LINK_CLEAR,               // to the link: the user cleared the text
    LINK_CLOSED,              // to the link: the window is gone
};

// The link is a message-only window of its own class: Wine lists
// message-only windows among the top-level ones, and whoever looks for a
// monitor by its class must not find the link.
constexpr wchar_t LINK_CLASS[] = L"ZEL Monitor Link";

// Text is shown in one piece at most every FLUSH_MS: each piece written on
// its own costs the control a layout and a repaint.
constexpr UINT_PTR FLUSH_TIMER = 1;
constexpr UINT FLUSH_MS = 200;
// How long closing waits for the window's thread to end. The server's thread
// answers nothing meanwhile: a client's request must not run in a unit being
// deleted. The window's thread sends nothing to it, so the wait is short.
constexpr DWORD CLOSE_WAIT_MS = 2000;

std::u16string u16(const WChar* text, size_t capacity)
{
    size_t n = 0;
    while (n < capacity && text[n])
        ++n;
    return std::u16string(reinterpret_cast<const char16_t*>(text), n);
}

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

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

// The runs as one RTF text, each in its colours.
std::string rtfOf(const std::vector<TextRun>& runs)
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
    for (const TextRun& run : runs) {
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

} // namespace

// ---------------------------------------------------------------- screen
// Everything the window's thread touches; shared with the server's side,
// which only writes `text` and posts to `window`.

class MonitorScreen {
public:
    MonitorScreen(HINSTANCE instance, HMENU menu, int iconId)
        : text([this] { wake(); }), instance_(instance), menu_(menu), iconId_(iconId)
    {
    }
    MonitorText text;
    // Set before the thread starts.
    HWND link = nullptr;
    std::u16string firstTitle;

    static DWORD WINAPI run(void* context);
    void post(UINT message) const
    {
        if (HWND w = window_.load())
            PostMessageW(w, message, 0, 0);
    }
    // From the server's side: the window goes, now or as soon as it is made.
    void requestClose()
    {
        closing_.store(true);
        post(MSG_CLOSE);
    }

private:
    void wake() const { post(MSG_WAKE); }
    bool create(const std::u16string& title);
    void destroy();
    void flush();
    void apply(const ShownChange& change);
    void select(long start, long end) const;
    void format(const TextLook& look) const;
    void copy();
    void showMenu();
    static MonitorScreen* of(HWND window);
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    HMENU menu_;
    int iconId_;
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> closing_{false};
    HWND edit_ = nullptr;
    WNDPROC previousEditProc_ = nullptr;
    HICON icon_ = nullptr;
    bool flushDue_ = false;
    bool inMenu_ = false;
    bool closeAfterMenu_ = false;
};

struct ScreenStart {
    std::shared_ptr<MonitorScreen> screen;
};

DWORD WINAPI MonitorScreen::run(void* context)
{
    std::shared_ptr<MonitorScreen> self = std::move(static_cast<ScreenStart*>(context)->screen);
    delete static_cast<ScreenStart*>(context);
    // Held while the thread runs, so the server letting the library go at
    // its stop never pulls it from under a control still being drawn.
    HMODULE richEdit = LoadLibraryW(L"RichEd20.dll");
    if (self->create(self->firstTitle)) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    } else if (!self->closing_.load()) {
        PostMessageW(self->link, LINK_CLOSED, 0, 0);
    }
    self->destroy();
    self.reset();
    if (richEdit)
        FreeLibraryAndExitThread(richEdit, 0);
    return 0;
}

bool MonitorScreen::create(const std::u16string& title)
{
    // Shown once its control is in it: whoever finds it visible finds it whole.
    HWND window = CreateWindowExW(0, MONITOR_WINDOW_CLASS, wide(title), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 600, 200, nullptr, nullptr, instance_, nullptr);
    if (!window)
        return false;
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
    SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(windowProc));
    icon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(iconId_), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    SendMessageW(window, WM_SETICON, ICON_SMALL, LPARAM(icon_));
    RECT client{};
    GetClientRect(window, &client);
    edit_ = CreateWindowExW(0, L"RichEdit20W", L"",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY,
                            0, 0, client.right, client.bottom, window, nullptr, instance_, nullptr);
    if (!edit_) {
        DestroyWindow(window);
        return false;
    }
    SendMessageW(edit_, EM_EXLIMITTEXT, 0, TEXT_LIMIT);
    // Lines are not wrapped: a long utterance stays one line instead of
    // being laid out again with every piece added to it.
    SendMessageW(edit_, EM_SETTARGETDEVICE, 0, 1);
    // Nobody undoes a monitor's text; keeping it would only cost.
    SendMessageW(edit_, EM_SETUNDOLIMIT, 0, 0);
    SetWindowLongPtrW(edit_, GWLP_USERDATA, LONG_PTR(this));
    previousEditProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit_, GWLP_WNDPROC, LONG_PTR(editProc)));
    window_.store(window);
    if (closing_.load())
        return false;
    ShowWindow(window, SW_SHOW);
    // What was written before the window was there.
    flushDue_ = SetTimer(window, FLUSH_TIMER, FLUSH_MS, nullptr) != 0;
    return true;
}

void MonitorScreen::destroy()
{
    HWND window = window_.exchange(nullptr);
    if (edit_ && previousEditProc_)
        SetWindowLongPtrW(edit_, GWLP_WNDPROC, LONG_PTR(previousEditProc_));
    if (window && IsWindow(window)) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    if (icon_)
        DestroyIcon(icon_);
    icon_ = nullptr;
    edit_ = nullptr;
}

MonitorScreen* MonitorScreen::of(HWND window)
{
    return reinterpret_cast<MonitorScreen*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void MonitorScreen::select(long start, long end) const
{
    CHARRANGE range{start, end};
    SendMessageW(edit_, EM_EXSETSEL, 0, LPARAM(&range));
}

void MonitorScreen::format(const TextLook& look) const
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

void MonitorScreen::apply(const ShownChange& change)
{
    switch (change.kind) {
    case ShownChange::REMOVE_ALL:
        select(0, -1);
        SendMessageW(edit_, EM_REPLACESEL, FALSE, LPARAM(L""));
        break;
    case ShownChange::REMOVE:
        select(change.start, change.end);
        SendMessageW(edit_, EM_REPLACESEL, FALSE, LPARAM(L""));
        break;
    case ShownChange::RESTYLE:
        select(change.start, change.end);
        format(change.look);
        break;
    }
}

// Everything written since the last time, in one go.
void MonitorScreen::flush()
{
    HWND window = window_.load();
    if (flushDue_ && window)
        KillTimer(window, FLUSH_TIMER);
    flushDue_ = false;
    if (!edit_)
        return;
    MonitorBatch batch = text.take();
    if (batch.empty())
        return;
    if (batch.title)
        SetWindowTextW(window, wide(*batch.title));
    if (batch.changes.empty() && batch.runs.empty())
        return;
    SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
    for (const ShownChange& change : batch.changes)
        apply(change);
    long end = batch.at;
    for (const TextRun& run : batch.runs)
        end += long(run.text.size());
    if (!batch.runs.empty()) {
        std::string rtf = rtfOf(batch.runs);
        select(batch.at, batch.at);
        StreamReader reader{&rtf, 0};
        EDITSTREAM stream{};
        stream.dwCookie = DWORD_PTR(&reader);
        stream.pfnCallback = readStream;
        SendMessageW(edit_, EM_STREAMIN, SF_RTF | SFF_SELECTION, LPARAM(&stream));
    }
    select(end, end);
    SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(edit_, nullptr, TRUE);
    if (!batch.runs.empty())
        SendMessageW(edit_, WM_VSCROLL, SB_BOTTOM, 0);
}

void MonitorScreen::copy()
{
    flush();
    CHARRANGE range{};
    SendMessageW(edit_, EM_EXGETSEL, 0, LPARAM(&range));
    if (range.cpMin == range.cpMax)
        select(0, -1);
    SendMessageW(edit_, WM_COPY, 0, 0);
}

void MonitorScreen::showMenu()
{
    HMENU popup = menu_ ? GetSubMenu(menu_, 0) : nullptr;
    if (!popup)
        return;
    POINT at{};
    GetCursorPos(&at);
    inMenu_ = true;
    UINT command = UINT(TrackPopupMenu(popup, TPM_CENTERALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0,
                                       window_.load(), nullptr));
    inMenu_ = false;
    if (closeAfterMenu_) {
        DestroyWindow(window_.load());
        return;
    }
    if (command == COMMAND_MONITOR_CLEAR)
        PostMessageW(link, LINK_CLEAR, 0, 0);
    else if (command == COMMAND_MONITOR_COPY)
        copy();
}

LRESULT CALLBACK MonitorScreen::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MonitorScreen* self = of(window);
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_SIZE:
        if (self->edit_)
            SetWindowPos(self->edit_, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    case WM_CLOSE:
        // The user closed it: the server's side lets go of it.
        PostMessageW(self->link, LINK_CLOSED, 0, 0);
        DestroyWindow(window);
        return 0;
    case MSG_CLOSE:
        if (self->inMenu_) {
            self->closeAfterMenu_ = true;
            EndMenu();
        } else {
            DestroyWindow(window);
        }
        return 0;
    case MSG_SHOW:
        ShowWindow(window, SW_SHOWNORMAL);
        SetForegroundWindow(window);
        return 0;
    case MSG_WAKE:
        if (!self->flushDue_)
            self->flushDue_ = SetTimer(window, FLUSH_TIMER, FLUSH_MS, nullptr) != 0;
        return 0;
    case WM_TIMER:
        if (wParam == FLUSH_TIMER) {
            self->flush();
            return 0;
        }
        break;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        self->flush();   // the title too
        break;
    case WM_DESTROY:
        PostQuitMessage(0);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK MonitorScreen::editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MonitorScreen* self = of(window);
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
        PostMessageW(self->link, LINK_CLEAR, 0, 0);
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

// ---------------------------------------------------------------- server side

ATOM registerMonitorWindowClass(HINSTANCE instance)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;   // each window's own procedure is set when it is made
    wc.hInstance = instance;
    wc.lpszClassName = LINK_CLASS;
    if (!RegisterClassW(&wc))
        return 0;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = MONITOR_WINDOW_CLASS;
    return RegisterClassW(&wc);
}

void unregisterMonitorWindowClass(HINSTANCE instance)
{
    UnregisterClassW(MONITOR_WINDOW_CLASS, instance);
    UnregisterClassW(LINK_CLASS, instance);
}

MonitorWindow::MonitorWindow(Unit& unit, HINSTANCE instance)
    : unit_(unit),
      screen_(std::make_shared<MonitorScreen>(instance, unit.server.monitorMenu(),
                                              (unit.kind & UNIT_KIND_BRAILLE) ? ICON_MONITOR_DISPLAY : ICON_MONITOR_SPEECH)),
      view_(screen_->text)
{
}

MonitorWindow* MonitorWindow::show(Unit& unit, HINSTANCE instance)
{
    if (unit.monitor) {
        unit.monitor->screen_->post(MSG_SHOW);
        return unit.monitor;
    }
    auto* monitor = new MonitorWindow(unit, instance);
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
    link_ = CreateWindowExW(0, LINK_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!link_)
        return false;
    SetWindowLongPtrW(link_, GWLP_USERDATA, LONG_PTR(this));
    SetWindowLongPtrW(link_, GWLP_WNDPROC, LONG_PTR(linkProc));
    unit_.monitor = this;
    screen_->link = link_;
    screen_->firstTitle = title();
    if (unit_.kind & UNIT_KIND_BRAILLE)
        buildStrips();
    if (unit_.kind & UNIT_KIND_SYNTH)
        buildParameters();
    auto* start = new ScreenStart{screen_};
    thread_.reset(CreateThread(nullptr, 0, MonitorScreen::run, start, 0, nullptr));
    if (!thread_) {
        delete start;
        return false;
    }
    return true;
}

void MonitorWindow::close()
{
    if (unit_.monitor == this)
        unit_.monitor = nullptr;
    if (link_) {
        SetWindowLongPtrW(link_, GWLP_USERDATA, 0);
        DestroyWindow(link_);
    }
    if (thread_) {
        screen_->requestClose();
        if (WaitForSingleObject(thread_.get(), CLOSE_WAIT_MS) != WAIT_OBJECT_0)
            dprintf(L"ZEL: the monitor window's thread did not end\n");
    }
    delete this;
}

LRESULT CALLBACK MonitorWindow::linkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<MonitorWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == LINK_CLEAR) {
        self->screen_->text.clear();
        self->view_.cleared();
        return 0;
    }
    if (self && message == LINK_CLOSED) {
        self->close();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::u16string MonitorWindow::title() const
{
    std::u16string display, synth;
    bool braille = unit_.kind & UNIT_KIND_BRAILLE, speech = unit_.kind & UNIT_KIND_SYNTH;
    if (braille)
        display = u16(unit_.classic.modelName, std::size(unit_.classic.modelName));
    if (speech)
        synth = u16(unit_.synthDescription.name, std::size(unit_.synthDescription.name));
    return monitorTitle(braille ? &display : nullptr, unit_.brailleUsers, speech ? &synth : nullptr, unit_.synthUsers);
}

void MonitorWindow::updateTitle()
{
    screen_->text.setTitle(title());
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

} // namespace zel::server
