// Monitor windows opened from the configuration dialog and fed by a client
// speaking to the raw protocol: their titles, the braille block of classic
// and strip drivers, speech with its markers and parameters, the colours of
// all of them as the control holds them, Clear and Copy from the keyboard,
// the text limit, and closing without touching the unit.
#include "config_dialog_fixture.h"

#include <richedit.h>

#include <cstring>
#include <ostream>

#include "zel/braille.h"

namespace zel::testkit {
namespace {

constexpr wchar_t MONITOR_CLASS[] = L"ZEL Monitor Window";

std::wstring windowText(HWND window)
{
    int n = int(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(size_t(n) + 1, L'\0');
    text.resize(size_t(SendMessageW(window, WM_GETTEXT, WPARAM(n + 1), LPARAM(text.data()))));
    return text;
}

class MonitorTest : public ConfigDialogTest {
protected:
    // Opens the dialog and the monitor of the driver listed as `name`.
    HWND openMonitor(const std::wstring& name)
    {
        if (!dialog) {
            sendTimed(serverWindow, WM_CONFIGURATION_REQUEST, CTL_OPEN_CONFIGURATION, 0);
            dialog = waitForDialog();
            if (!dialog)
                return nullptr;
            driverList = std::make_unique<RemoteListView>(GetDlgItem(dialog, 1000));
        }
        std::vector<HWND> before = monitors();
        driverList->select(rowOf(*driverList, name));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
        // The window's own thread makes it; it is whole once it shows.
        HWND found = nullptr;
        waitUntil([&] {
            for (HWND w : monitors())
                if (std::find(before.begin(), before.end(), w) == before.end() && IsWindowVisible(w))
                    found = w;
            return found != nullptr;
        }, 10000);
        return found;
    }

    std::vector<HWND> monitors() const
    {
        std::vector<HWND> out;
        for (HWND w = FindWindowExW(nullptr, nullptr, MONITOR_CLASS, nullptr); w;
             w = FindWindowExW(nullptr, w, MONITOR_CLASS, nullptr))
            out.push_back(w);
        return out;
    }

    // The monitor's text with its paragraph breaks as '\n'.
    static std::wstring monitorText(HWND monitor)
    {
        std::wstring out;
        for (wchar_t c : windowText(FindWindowExW(monitor, nullptr, L"RichEdit20W", nullptr)))
            if (c != L'\n')
                out += c == L'\r' ? L'\n' : c;
        return out;
    }

    static HWND editOf(HWND monitor) { return FindWindowExW(monitor, nullptr, L"RichEdit20W", nullptr); }

    HWND start()
    {
        serverWindow = startAndWait();
        return serverWindow;
    }

    int32_t attach(DWORD id)
    {
        EXPECT_NE(sendTimed(serverWindow, WM_CLIENT_ATTACH, id, GetCurrentProcessId()), 0);
        wchar_t name[32];
        swprintf(name, 32, L"ZEL_CHANNEL_%08X", unsigned(id));
        EXPECT_TRUE(channelView.open(name, sizeof(ClientChannel)));
        channel = channelView.as<ClientChannel>();
        return record = findRecord(*clientShare(), id);
    }

    int request(HWND unit, UINT message, int32_t code)
    {
        channel->request.code = code;
        return int(sendTimed(unit, message, 0, record));
    }

    int append(HWND unit, const std::wstring& text, std::initializer_list<int32_t> voice = {}, int32_t flags = 0)
    {
        RequestHeader& r = channel->request;
        r.length = 0;
        r.param1 = 0;
        r.param2 = flags;
        r.hasData = 1;
        r.hasAux = voice.size() ? 1 : 0;
        wmemcpy(reinterpret_cast<wchar_t*>(channel->data), text.c_str(), text.size() + 1);
        std::copy(voice.begin(), voice.end(), reinterpret_cast<int32_t*>(channel->aux));
        return request(unit, WM_DRIVER_REQUEST, REQ_APPEND);
    }

    int setStrip(HWND unit, int strip, const std::vector<uint8_t>& patterns)
    {
        std::vector<DisplayCell> cells;
        for (uint8_t p : patterns)
            cells.push_back({p, 0});
        return setCells(unit, strip, cells);
    }

    int setCells(HWND unit, int strip, const std::vector<DisplayCell>& given)
    {
        RequestHeader& r = channel->request;
        r.strip = strip;
        auto* cells = reinterpret_cast<DisplayCell*>(channel->data);
        memset(cells, 0, 64 * sizeof(DisplayCell));
        std::copy(given.begin(), given.end(), cells);
        return request(unit, WM_BRAILLE_REQUEST, REQ_SET_DISPLAY_STRIP);
    }

    // The monitor of a driver with a display and a synthesiser, both opened by
    // a client; null when something failed.
    HWND openBoth(DWORD client)
    {
        addDriver(L"fake_both", L"bothfake", "Both Fake", "");
        HWND monitor = start() ? openMonitor(L"Both Fake") : nullptr;
        if (!monitor || attach(client) < 0)
            return nullptr;
        synth = synthUnit(1);
        braille = brailleUnit(1);
        bool opened = request(braille, WM_BRAILLE_REQUEST, REQ_OPEN_BRAILLE) == 0 &&
                      request(synth, WM_DRIVER_REQUEST, REQ_OPEN_SYNTH) == 0;
        return opened ? monitor : nullptr;
    }

    HWND synthUnit(int n) const { return reinterpret_cast<HWND>(uintptr_t(clientShare()->synthUnits[n].low)); }
    HWND brailleUnit(int n) const { return reinterpret_cast<HWND>(uintptr_t(clientShare()->brailleUnits[n].low)); }

    SharedView channelView;
    ClientChannel* channel = nullptr;
    HWND synth = nullptr, braille = nullptr;   // the units openBoth opened
    int32_t record = -1;
};

// A character's colours in a rich-edit control of the server, read the way
// a screen reader would: the selection and the format records live in the
// server's memory.
struct ShownLook {
    COLORREF text, back;
    bool underline;
    bool operator==(const ShownLook&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ShownLook& l)
{
    char line[64];
    snprintf(line, sizeof line, "{%06lX on %06lX%s}", l.text, l.back, l.underline ? " underlined" : "");
    return out << line;
}

ShownLook lookAt(const RemotePage& page, HWND edit, long position)
{
    CHARRANGE range{position, position + 1};
    page.send(edit, EM_EXSETSEL, 0, &range, sizeof range);
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_COLOR | CFM_BACKCOLOR | CFM_UNDERLINE;
    page.send(edit, EM_GETCHARFORMAT, SCF_SELECTION, &format, sizeof format, &format);
    // An automatic colour is the system's: black text on white.
    COLORREF text = (format.dwEffects & CFE_AUTOCOLOR) ? 0x000000 : format.crTextColor;
    COLORREF back = (format.dwEffects & CFE_AUTOBACKCOLOR) ? 0xFFFFFF : format.crBackColor;
    return {text, back, (format.dwEffects & CFE_UNDERLINE) != 0};
}

// Cells of the letters a b c d e h l o by the six-dot bits (dots 1 4 2 5 3 6).
constexpr uint8_t A = 0x01, B = 0x05, C = 0x03, D = 0x0B, E = 0x09, H = 0x0D, L = 0x15, O = 0x19;
constexpr uint8_t DOT7 = 0x40;

TEST_F(MonitorTest, TitlesForADisplayASynthesiserAndBoth)
{
    addDriver(L"fake_speech", L"speechfake", "Speech Fake");
    addDriver(L"fake_strip", L"stripfake", "Strip Fake");
    addDriver(L"fake_classic", L"classicfake", "Classic Fake");
    addDriver(L"fake_both", L"bothfake", "Both Fake");
    ASSERT_NE(start(), nullptr);
    const std::pair<const wchar_t*, const wchar_t*> titles[] = {
        {L"Speech Fake", L"Synthesiser: Fake Synth 1 lang 44 (0)"},
        {L"Strip Fake", L"Braille Display: Fake Strip 40 (0)"},
        {L"Classic Fake", L"Braille Display: Fake Classic 40 (0)"},
        {L"Both Fake", L"Braille Display: Fake Strip 40 (0) & Synthesiser: Fake Synth 1 lang 44 (0)"},
    };
    for (auto [driver, title] : titles) {
        HWND monitor = openMonitor(driver);
        ASSERT_NE(monitor, nullptr) << std::string(driver, driver + wcslen(driver));
        EXPECT_EQ(windowText(monitor), title);
        RECT box{};
        GetWindowRect(monitor, &box);
        EXPECT_EQ(box.right - box.left, 600);
        EXPECT_EQ(box.bottom - box.top, 200);
    }
    // A second press shows the same window again.
    size_t open = monitors().size();
    driverList->select(rowOf(*driverList, L"Speech Fake"));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
    EXPECT_EQ(sendTimed(dialog, WM_NULL, 0, 0), 0);
    EXPECT_EQ(monitors().size(), open);
}

TEST_F(MonitorTest, StripAndClassicBrailleBlocks)
{
    addDriver(L"fake_strip", L"stripfake", "Strip Fake");
    addDriver(L"fake_classic", L"classicfake", "Classic Fake");
    ASSERT_NE(start(), nullptr);
    HWND classicMonitor = openMonitor(L"Classic Fake");
    HWND stripMonitor = openMonitor(L"Strip Fake");
    ASSERT_TRUE(classicMonitor && stripMonitor);
    attach(0x61);
    // Units in driver order: the classic driver's first.
    HWND classic = brailleUnit(1), strip = brailleUnit(2);
    ASSERT_EQ(request(classic, WM_BRAILLE_REQUEST, REQ_OPEN_BRAILLE), 0);
    ASSERT_EQ(request(strip, WM_BRAILLE_REQUEST, REQ_OPEN_BRAILLE), 0);
    EXPECT_EQ(windowText(stripMonitor), L"Braille Display: Fake Strip 40 (1)");

    // Strip driver: the status strip's four cells come first, then the display's forty.
    ASSERT_EQ(setStrip(strip, 0, {H, E, L, L, O}), 0);
    std::wstring blank40(40, L' ');
    std::wstring block = L"     hello" + blank40.substr(5) + L" \n";
    EXPECT_EQ(monitorText(stripMonitor), block);
    ASSERT_EQ(setStrip(strip, 1, {A, uint8_t(B | DOT7)}), 0);   // another line: replaced in place
    block = L"aB   hello" + blank40.substr(5) + L" \n";
    EXPECT_EQ(monitorText(stripMonitor), block);

    // Classic driver: one request carries the status cells and the display cells.
    RequestHeader& r = channel->request;
    r.hasAux = 1;
    r.hasData = 1;
    auto* cells = reinterpret_cast<DisplayCell*>(channel->data);
    memset(cells, 0, 44 * sizeof(DisplayCell));
    cells[0] = {D, 0};
    cells[4] = {C, 0};
    cells[5] = {A, 0};
    cells[6] = {B, 0};
    ASSERT_EQ(request(classic, WM_BRAILLE_REQUEST, REQ_SET_DISPLAY), 0);
    EXPECT_EQ(monitorText(classicMonitor), L"d    cab" + blank40.substr(3) + L" \n");
    // Clearing shows a blank block below.
    ASSERT_EQ(request(classic, WM_BRAILLE_REQUEST, REQ_CLEAR_DISPLAY), 0);
    EXPECT_EQ(monitorText(classicMonitor), L"d    cab" + blank40.substr(3) + L" \n     " + blank40 + L" \n");
}

TEST_F(MonitorTest, SpeechWithParametersMarkersAndTheKeyboardsClearAndCopy)
{
    addDriver(L"fake_speech", L"speechfake", "Speech Fake");
    ASSERT_NE(start(), nullptr);
    HWND monitor = openMonitor(L"Speech Fake");
    ASSERT_NE(monitor, nullptr);
    attach(0x62);
    HWND unit = synthUnit(1);
    ASSERT_EQ(request(unit, WM_DRIVER_REQUEST, REQ_OPEN_SYNTH), 0);
    EXPECT_EQ(windowText(monitor), L"Synthesiser: Fake Synth 1 lang 44 (1)");
    ASSERT_EQ(append(unit, L"Hello", {5, 7, 44}), 0);
    ASSERT_EQ(request(unit, WM_DRIVER_REQUEST, REQ_SPEAK), 0);
    ASSERT_EQ(append(unit, L"Again\x01", {6, 7, 44}), 0);
    ASSERT_EQ(request(unit, WM_DRIVER_REQUEST, REQ_MUTE), 0);
    const std::wstring expected = L"+param 0 lang 44=5,param 1 lang 44=7,param 2 lang 44=44\n+HelloSpeak\n"
                                  L"+param 0 lang 44=6\n+AgainA\nMute\n";
    EXPECT_EQ(monitorText(monitor), expected);

    // Ctrl+C copies everything when nothing is selected; Ctrl+X clears.
    // The clipboard is opened only once the server has written it: holding it
    // open meanwhile could make the server's copy fail.
    HWND edit = editOf(monitor);
    DWORD before = GetClipboardSequenceNumber();
    PostMessageW(edit, WM_CHAR, 3, 0);
    std::wstring copied;
    EXPECT_TRUE(waitUntil([&] { return GetClipboardSequenceNumber() != before; }, 5000));
    EXPECT_TRUE(waitUntil([&] {
        if (!OpenClipboard(nullptr))
            return false;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            copied = static_cast<const wchar_t*>(GlobalLock(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
        return copied.find(L"+HelloSpeak") != std::wstring::npos;
    }, 5000)) << std::string(copied.begin(), copied.end());
    PostMessageW(edit, WM_CHAR, 24, 0);
    EXPECT_TRUE(waitUntil([&] { return monitorText(monitor).empty(); }, 5000));
    ASSERT_EQ(append(unit, L"After", {6, 7, 44}), 0);
    EXPECT_EQ(monitorText(monitor), L"+After");

    // Closing the monitor leaves the unit and its client alone.
    const std::wstring dll = folder + L"\\speechfake\\speechfake.dll";
    long appends = count(dll, "SyndAppend(1,");
    PostMessageW(monitor, WM_CLOSE, 0, 0);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(monitor); }, 5000));
    EXPECT_EQ(append(unit, L"Still here"), 0);
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, REQ_SPEAK), 0);
    EXPECT_EQ(synthUnit(1), unit);
    EXPECT_EQ(count(dll, "SyndCloseSynth"), 0);
    EXPECT_EQ(count(dll, "SyndAppend(1,"), appends + 1);
}

TEST_F(MonitorTest, ColoursOfCellsSpeechMarkersAndParametersInTheControl)
{
    HWND monitor = openBoth(0x64);
    ASSERT_NE(monitor, nullptr);
    // The status strip: a plain cell, one with dot 7, a blinking one; the cursor on the display's third cell.
    ASSERT_EQ(setCells(braille, 1, {{A, 0}, {uint8_t(B | DOT7), 0}, {C, 0xFF}}), 0);
    channel->request.strip = 0;
    channel->request.param1 = 2;
    ASSERT_EQ(request(braille, WM_BRAILLE_REQUEST, REQ_SET_CURSOR_STRIP), 0);
    // The driver's three character sets all hold A to F, so the last one's colour counts.
    ASSERT_EQ(append(synth, L"Ab\x01", {5, 7, 44}, 1), 0);
    ASSERT_EQ(request(synth, WM_DRIVER_REQUEST, REQ_SPEAK), 0);

    HWND edit = editOf(monitor);
    const std::wstring text = monitorText(monitor);
    const std::wstring block = L"aBc  " + std::wstring(40, L' ') + L" \n";
    ASSERT_EQ(text, block + L"+param 0 lang 44=5,param 1 lang 44=7,param 2 lang 44=44\n+AbASpeak\n");
    const long speech = long(text.find(L"\n+A")) + 2;
    const struct {
        long position;
        ShownLook look;
    } cases[] = {
        {0, {0x000000, 0xEFEFEF, false}},                      // a cell
        {1, {0x000000, 0xAFF7F7, false}},                      // with dot 7
        {2, {0xEFEFEF, 0x000000, false}},                      // blinking: inverted
        {5 + 2, {0x0000FF, 0xEFEFEF, true}},                   // the cursor
        {long(block.size()), {0xFFFFFF, 0x0000FF, false}},     // "+"
        {long(block.size()) + 1, {0xFFFFFF, 0xFF0000, false}}, // a parameter
        {speech, {0xBF0000, 0x7FFF77, false}},                 // in character set 2, append flag 1
        {speech + 1, {0xBFBFBF, 0x7FFF77, false}},             // in no set
        {speech + 2, {0xF7F7F7, 0x7F7F7F, false}},             // a control character
        {speech + 3, {0xFFFFFF, 0x0000FF, false}},             // "Speak"
    };
    RemotePage page(edit);
    ASSERT_TRUE(page.ok());
    for (const auto& c : cases)
        EXPECT_EQ(lookAt(page, edit, c.position), c.look) << "at " << c.position << ": " << char(text[size_t(c.position)]);

    // The cursor moves within text already shown.
    channel->request.param1 = 4;
    ASSERT_EQ(request(braille, WM_BRAILLE_REQUEST, REQ_SET_CURSOR_STRIP), 0);
    EXPECT_EQ(monitorText(monitor), text);
    EXPECT_EQ(lookAt(page, edit, 5 + 2), (ShownLook{0x000000, 0xEFEFEF, false}));
    EXPECT_EQ(lookAt(page, edit, 5 + 4), (ShownLook{0x0000FF, 0xEFEFEF, true}));
}

TEST_F(MonitorTest, LongSpeechNeverFreezesTheMonitorAndTheBlockStaysWhole)
{
    HWND monitor = openBoth(0x63);
    ASSERT_NE(monitor, nullptr);
    ASSERT_EQ(setStrip(braille, 0, {A}), 0);
    // Past the control's default limit of 32,767 characters (dropping the
    // oldest text above the cap is shown by the view's own tests).
    std::wstring line(990, L'x');
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(append(synth, line + std::to_wstring(i)), 0);
        ASSERT_EQ(request(synth, WM_DRIVER_REQUEST, REQ_SPEAK), 0);
    }
    std::wstring text = monitorText(monitor);
    EXPECT_GT(text.size(), 36000u);
    EXPECT_EQ(text.substr(text.size() - 9), L"x39Speak\n");
    // A line changed again writes a new block below the speech; another line replaces it there.
    ASSERT_EQ(setStrip(braille, 0, {B}), 0);
    ASSERT_EQ(setStrip(braille, 1, {C}), 0);
    text = monitorText(monitor);
    std::wstring block = L"c    b" + std::wstring(39, L' ') + L" \n";
    EXPECT_EQ(text.substr(text.size() - block.size()), block);
    EXPECT_EQ(text.find(L"c    b"), text.size() - block.size());
    EXPECT_EQ(text.find(L"     a"), 0u);   // the first block stays above as history
}

} // namespace
} // namespace zel::testkit
