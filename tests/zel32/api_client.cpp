// A client program for the output-focus and key-routing tests: it links
// Zel32.dll, runs the steps on its command line in order and reports each as
// a debug line "zc <pid>: <step> <result>". Every wait pumps messages (so
// notifications and questions are answered meanwhile) and has a time-out.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zel/codes.h"
#include "zel/zel32.h"

namespace {

using namespace zel;

// The number handed to ZelInit and matched in notifyProc; with two different values the
// notifications would fall through to DefWindowProcW.
constexpr UINT NOTIFY_MESSAGE = WM_APP + 9;
constexpr DWORD WAIT_LIMIT_MS = 60000;
// A handle is the tag combined with the unit number, here unit 1. The steps use this fixed value,
// so the handle that an open step gets back is thrown away.
constexpr int32_t SYNTH = int32_t(SYNTH_HANDLE_TAG | 1);
constexpr int32_t BRAILLE = int32_t(BRAILLE_HANDLE_TAG | 1);

struct Notification {
    WPARAM wParam;
    LPARAM lParam;
};

// Filled by notifyProc while messages are dispatched, in order of arrival, and never cleared.
// Counts and the numbers given to fetch therefore run from the start of the program.
std::vector<Notification> g_notes;
bool g_answer = false;   // answer NOTIFY_QUERY_OUTPUT with an output call and ZelRespond

// Builds the whole line before one OutputDebugStringA call, so lines of several clients do not
// mix. Text that does not fit in the 1000 bytes is cut.
void report(const char* format, ...)
{
    char text[1000];
    int n = snprintf(text, sizeof text, "zc %lu: ", GetCurrentProcessId());
    va_list args;
    va_start(args, format);
    vsnprintf(text + n, sizeof text - n, format, args);
    va_end(args);
    strncat(text, "\n", sizeof text - strlen(text) - 1);
    OutputDebugStringA(text);
}

LRESULT CALLBACK notifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == NOTIFY_MESSAGE) {
        g_notes.push_back({wParam, lParam});
        if (wParam == NOTIFY_QUERY_OUTPUT && g_answer) {
            // Keeping the output: an output call, then the answer.
            report("answered %d", ZelSpeak(SYNTH, 0, 0));
            ZelRespond();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// RegisterClassW fails when the class is registered already; the result is ignored because
// CreateWindowExW then uses the earlier registration.
HWND makeWindow(const wchar_t* cls, DWORD style, DWORD exStyle, HWND parent)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = notifyProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    return CreateWindowExW(exStyle, cls, L"client", style, 0, 0, 200, 100, parent, nullptr, wc.hInstance, nullptr);
}

void pump(DWORD ms)
{
    DWORD start = GetTickCount();
    // Runs at least once, so pump(0) still empties the queue. The unsigned subtraction stays right
    // when the tick count wraps round to 0.
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        // The queue is emptied before this wait, since messages already looked at do not wake it.
        // The 5 ms limit lets the loop see its deadline.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

// Waits (pumping) for the test to set the event "zc_<pid>_<tag>".
bool waitEvent(const std::wstring& tag)
{
    std::wstring name = L"zc_" + std::to_wstring(GetCurrentProcessId()) + L"_" + tag;
    // Opens the event if the test has made it, and makes it otherwise, so either side may come
    // first. Manual reset keeps it set until this program looks.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    DWORD start = GetTickCount();
    bool set = false;
    while (!set && GetTickCount() - start < WAIT_LIMIT_MS) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        // WAIT_OBJECT_0 means the event; a new message gives WAIT_OBJECT_0 + 1 and the 100 ms
        // limit gives WAIT_TIMEOUT, and both just go round the loop again.
        set = MsgWaitForMultipleObjects(1, &event, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0;
    }
    CloseHandle(event);
    return set;
}

// The low byte holds the kind of notification. The higher bits are masked off because key events
// carry the unit number there.
bool isKeyEvent(WPARAM w) { return (w & 0xFF) >= KEY_EVENT_KEYS && (w & 0xFF) <= KEY_EVENT_STRIP; }

std::vector<Notification> keyEvents()
{
    std::vector<Notification> keys;
    for (const Notification& n : g_notes)
        if (isKeyEvent(n.wParam))
            keys.push_back(n);
    return keys;
}

std::string hex(const uint8_t* data, size_t size)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < size; ++i) {
        snprintf(b, sizeof b, "%02x", data[i]);
        out += b;
    }
    return out;
}

std::string narrow(const wchar_t* w) { return std::string(w, w + wcslen(w)); }

// Base 0 takes 0x10 as 16 and 010 as 8. Text that is no number gives 0, and -1 wraps to the
// largest value, which the cast in passkey turns back into -1.
unsigned long number(const wchar_t* text) { return wcstoul(text, nullptr, 0); }

} // namespace

// Exits with 0 after the last step, 3 for an unknown step and 4 for a wait that timed out. A
// failed library call is reported and the next step still runs.
int wmain(int argc, wchar_t** argv)
{
    HWND notify = makeWindow(L"ZelApiClientNotify", 0, 0, HWND_MESSAGE);
    HWND top = nullptr;
    HWND switcher = nullptr;
    report("start %lu", GetCurrentThreadId());
    for (int i = 1; i < argc; ++i) {
        std::wstring step = argv[i];
        // Looks ahead without consuming: in "init 0 end" the init step sees a1 "0" and a2 "end". A
        // step skips the arguments it used by raising i, and a missing one reads as 0.
        const wchar_t* a1 = i + 1 < argc ? argv[i + 1] : L"0";
        const wchar_t* a2 = i + 2 < argc ? argv[i + 2] : L"0";
        if (step == L"init") {
            report("init %d", ZelInit(number(a1), notify, NOTIFY_MESSAGE));
            ++i;
        } else if (step == L"opensynth") {
            int32_t h = 0;
            report("opensynth %d", ZelOpenSynth(1, &h));
        } else if (step == L"capture") {
            int32_t h = 0;
            report("capture %d", ZelOpenSynthCapture(1, &h, 0, 0));
        } else if (step == L"openbraille") {
            int32_t h = 0;
            report("openbraille %d", ZelOpenBraille(1, &h));
        } else if (step == L"speak") {
            DWORD start = GetTickCount();
            // Called before the report, as the order in which arguments are worked out is not
            // fixed and the time must be read after the call returns.
            int32_t r = ZelSpeak(SYNTH, 0, 0);
            report("out speak %d %lu", r, GetTickCount() - start);
        } else if (step == L"mute") {
            report("out mute %d", ZelMute(SYNTH));
        } else if (step == L"index") {
            int32_t index = -1, flags = -1;
            int32_t r = ZelIndex(SYNTH, &index, &flags);
            report("out index %d %d %d", r, index, flags);
        } else if (step == L"cells") {
            // An output call of the display: the classic display of 40 cells.
            BrailleInfo info{};
            // This comes first because ZelSetDisplay copies no cells until a classic query has
            // given the sizes.
            ZelQueryBraille(1, &info, 44);
            DisplayCell cells[40] = {};
            report("out cells %d", ZelSetDisplay(BRAILLE, cells, nullptr));
        } else if (step == L"respond") {
            ZelRespond();
        } else if (step == L"answer") {
            g_answer = true;
        } else if (step == L"keep") {
            report("keep %d", ZelControl(CTL_KEEP_OUTPUT, 0));
        } else if (step == L"foreground") {
            // A visible top-level window that takes the focus.
            if (!top)
                top = makeWindow(L"ZelApiClientTop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, nullptr);
            SetForegroundWindow(top);
            SetFocus(top);
            report("foreground %d", GetForegroundWindow() == top ? 1 : 0);
        } else if (step == L"switcher") {
            // The task switcher's window class, shown without taking the focus.
            switcher = makeWindow(L"#32771", WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOPMOST, nullptr);
            ShowWindow(switcher, SW_SHOWNA);
            if (top)
                SetForegroundWindow(top);
            report("switcher %d", switcher && IsWindowVisible(switcher) ? 1 : 0);
        } else if (step == L"hideswitcher") {
            ShowWindow(switcher, SW_HIDE);
        } else if (step == L"fgpid") {
            report("fgpid %lu", static_cast<unsigned long>(ZelSetForegroundProcessId(number(a1))));
            ++i;
        } else if (step == L"querybraille") {
            BrailleInfo info{};
            report("querybraille %d", ZelQueryBraille(1, &info, 44));
        } else if (step == L"querystrips") {
            BrailleInfoEx ex{};
            int32_t r = ZelQueryBrailleEx(1, &ex, sizeof ex, 44);
            // The first failure ends the loop and stays in r, so the report shows it. stripCount
            // is read only after a successful query.
            for (uint32_t s = 0; r == 0 && s < ex.stripCount; ++s) {
                StripInfo info{};
                r = ZelQueryStrip(1, s, &info, sizeof info, 44);
            }
            report("querystrips %d", r);
        } else if (step == L"langid") {
            int32_t language = 0;
            report("langid %d", ZelGetBrailleLangId(1, 0, &language));
        } else if (step == L"passkey") {
            report("passkey %d", ZelPassKeyOn(uint32_t(number(a1)), int32_t(number(a2))));
            i += 2;
        } else if (step == L"fetch") {
            // fetch <n>: the n-th key event received, with its data
            std::vector<Notification> keys = keyEvents();
            size_t n = number(a1);
            uint8_t data[16];
            // The filler shows where the written data ends: 13 bytes are printed, and a routing
            // key fills 12 of them, which leaves one ee.
            memset(data, 0xEE, sizeof data);
            uint32_t unit = 0;
            int32_t strip = -1, length = -1;
            // n counts from 0. A number past the events received gives -1 without a library call.
            int32_t r = n < keys.size() ? ZelGetButtonPressed(uint32_t(keys[n].wParam), uint32_t(keys[n].lParam), &unit,
                                                              &strip, data, &length)
                                        : -1;
            report("fetch %d %u %d %d %s", r, unit, strip, length, r == 0 ? hex(data, 13).c_str() : "-");
            ++i;
        } else if (step == L"keys") {
            // keys <n> <ms>: waits until n key events came, then lists them
            DWORD start = GetTickCount();
            // Pumps rather than sleeps, since key events are stored only while messages are
            // dispatched. It ends at n events or after the given time, whichever comes first, and
            // the list may hold more than n.
            while (keyEvents().size() < number(a1) && GetTickCount() - start < number(a2))
                pump(10);
            std::string list;
            for (const Notification& n : keyEvents()) {
                char item[40];
                snprintf(item, sizeof item, " %x:%lx", unsigned(n.wParam), static_cast<unsigned long>(n.lParam));
                list += item;
            }
            report("keys %u%s", unsigned(keyEvents().size()), list.c_str());
            i += 2;
        } else if (step == L"notes") {
            pump(100);
            int asked = 0, lost = 0;
            for (const Notification& n : g_notes) {
                asked += n.wParam == NOTIFY_QUERY_OUTPUT;
                lost += n.wParam == NOTIFY_OUTPUT_LOST;
            }
            report("notes %d %d %u", asked, lost, unsigned(keyEvents().size()));
        } else if (step == L"wait") {
            if (!waitEvent(a1)) {
                report("timed out %s", narrow(a1).c_str());
                return 4;
            }
            ++i;
        } else if (step == L"done") {
            report("done %s 0", narrow(a1).c_str());
            ++i;
        } else if (step == L"pump") {
            pump(number(a1));
            ++i;
        } else if (step == L"end") {
            ZelCloseSynth(SYNTH);
            ZelCloseBraille(BRAILLE);
            report("end %d", ZelEnd());
        } else {
            // A leftover argument also lands here: after answer, which takes none, a 5 would be
            // read as a step.
            report("unknown step %s", narrow(step.c_str()).c_str());
            return 3;
        }
    }
    if (switcher)
        DestroyWindow(switcher);
    if (top)
        DestroyWindow(top);
    return 0;
}
