/*
 * Operates dialogs of the test's own process from a second thread, which runs the given script
 * while the owning thread is free to sit in a modal dialog. A script finds a dialog by caption,
 * reads or changes its controls by id, and presses a button. Most steps send messages, which
 * return only once handled, so a later read sees the change; press posts instead. The destructor
 * joins the thread, so the script has to end by itself.
 */
#include "zel/testkit/dialog_driver.h"

#include <commctrl.h>

#include "zel/testkit/wait_until.h"

namespace zel::testkit {
namespace {

// Carries the wanted caption into visit and the result back. The caption is only borrowed, which
// is enough because EnumWindows returns after its last callback.
struct Search {
    const std::wstring* caption;
    HWND other;
    HWND found;
};

// TRUE continues the enumeration and FALSE ends it at the first match. "#32770" is the system's
// dialog class. Skipping `other` lets a script find a second dialog that has the same caption as
// one it already holds.
BOOL CALLBACK visit(HWND window, LPARAM value)
{
    auto* s = reinterpret_cast<Search*>(value);
    wchar_t cls[16] = {}, caption[256] = {};
    GetClassNameW(window, cls, 16);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (window == s->other || pid != GetCurrentProcessId() || wcscmp(cls, L"#32770") != 0 ||
        !IsWindowVisible(window))
        return TRUE;
    GetWindowTextW(window, caption, 256);
    if (*s->caption != caption)
        return TRUE;
    s->found = window;
    return FALSE;
}

HWND item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

} // namespace

// The script starts at once on its own thread. An exception that escapes it ends the process.
DialogDriver::DialogDriver(std::function<void()> script) : thread_(std::move(script)) {}

DialogDriver::~DialogDriver()
{
    if (thread_.joinable())
        thread_.join();
}

HWND DialogDriver::find(const std::wstring& caption, DWORD timeoutMs, HWND other)
{
    HWND found = nullptr;
    // Each try starts with a fresh Search, so the result is null if the last try found nothing.
    waitUntil([&] {
        Search s{&caption, other, nullptr};
        EnumWindows(visit, LPARAM(&s));
        found = s.found;
        return found != nullptr;
    }, timeoutMs, 10);
    return found;
}

bool DialogDriver::waitGone(HWND dialog, DWORD timeoutMs)
{
    // IsWindow stays true for a hidden dialog, so this waits for its destruction.
    return waitUntil([&] { return !IsWindow(dialog); }, timeoutMs, 10);
}

void DialogDriver::choose(HWND dialog, int id)
{
    HWND button = item(dialog, id);
    // The button type is a number in the low style bits, not a set of flags, so it is masked out
    // and compared whole.
    LONG style = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
    if (style == BS_AUTORADIOBUTTON || style == BS_RADIOBUTTON) {
        // A click unchecks the other buttons of the group.
        HWND first = button;
        // WS_GROUP marks the first control of a group, so the walk goes back to it before clearing
        // the others.
        while (first && !(GetWindowLongW(first, GWL_STYLE) & WS_GROUP))
            first = GetWindow(first, GW_HWNDPREV);
        for (HWND b = first; b; b = GetWindow(b, GW_HWNDNEXT)) {
            // The next WS_GROUP control belongs to another group. With A (group), B, C, D (group),
            // choosing B clears A and C and leaves D alone.
            if (b != first && (GetWindowLongW(b, GWL_STYLE) & WS_GROUP))
                break;
            SendMessageW(b, BM_SETCHECK, b == button ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    } else {
        // Other buttons toggle; an indeterminate box counts as not checked and becomes checked.
        SendMessageW(button, BM_SETCHECK, checked(dialog, id) ? BST_UNCHECKED : BST_CHECKED, 0);
    }
    // BM_SETCHECK does not notify the dialog, so its click handler would not run without this
    // message.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
}

bool DialogDriver::checked(HWND dialog, int id)
{
    return SendMessageW(item(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool DialogDriver::enabled(HWND dialog, int id) { return IsWindowEnabled(item(dialog, id)) != FALSE; }

void DialogDriver::press(HWND dialog, int id)
{
    // Posting returns at once, so a handler that opens another modal dialog cannot hold up the
    // script. Use waitGone or find to see the effect.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(item(dialog, id)));
}

std::vector<std::wstring> DialogDriver::listItems(HWND dialog, int id)
{
    std::vector<std::wstring> items;
    HWND list = item(dialog, id);
    LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        wchar_t text[256] = {};
        // LB_GETTEXT takes no buffer size, so the length is checked first. A text too long for the
        // buffer becomes an empty entry, which keeps the indexes equal to those of the list box.
        if (SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0) < 255)
            SendMessageW(list, LB_GETTEXT, WPARAM(i), LPARAM(text));
        items.push_back(text);
    }
    return items;
}

std::wstring DialogDriver::listSelection(HWND dialog, int id)
{
    // LB_ERR means that nothing is selected and must not be used as an index.
    LRESULT at = SendMessageW(item(dialog, id), LB_GETCURSEL, 0, 0);
    if (at == LB_ERR)
        return {};
    return listItems(dialog, id)[size_t(at)];
}

bool DialogDriver::selectListItem(HWND dialog, int id, const std::wstring& text)
{
    std::vector<std::wstring> items = listItems(dialog, id);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) {
            // LB_SETCURSEL sends no LBN_SELCHANGE, so the dialog is told separately. Among equal
            // texts the first is selected.
            SendMessageW(item(dialog, id), LB_SETCURSEL, WPARAM(i), 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), LPARAM(item(dialog, id)));
            return true;
        }
    return false;
}

void DialogDriver::setText(HWND dialog, int id, const std::wstring& text)
{
    SendMessageW(item(dialog, id), WM_SETTEXT, 0, LPARAM(text.c_str()));
}

std::wstring DialogDriver::text(HWND dialog, int id)
{
    // Text beyond 255 characters is cut off.
    wchar_t buffer[256] = {};
    SendMessageW(item(dialog, id), WM_GETTEXT, 256, LPARAM(buffer));
    return buffer;
}

std::vector<DialogDriver::CheckItem> DialogDriver::listViewItems(HWND dialog, int id)
{
    std::vector<CheckItem> items;
    HWND list = item(dialog, id);
    int n = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        wchar_t text[64] = {};
        LVITEMW lv{};
        lv.iSubItem = 0;
        lv.pszText = text;
        lv.cchTextMax = 64;
        // The item structure is passed by pointer, which works only within one process; find
        // accepts no other process's windows.
        SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(i), LPARAM(&lv));
        UINT state = UINT(SendMessageW(list, LVM_GETITEMSTATE, WPARAM(i), LVIS_STATEIMAGEMASK));
        // The state image index sits in bits 12 to 15: 0x1000 is an empty box, and 0x2000 gives 2,
        // a checked one.
        items.push_back({text, (state >> 12) == 2});
    }
    return items;
}

bool DialogDriver::setListViewCheck(HWND dialog, int id, const std::wstring& text, bool on)
{
    std::vector<CheckItem> items = listViewItems(dialog, id);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].text == text) {
            LVITEMW lv{};
            // The mask limits the change to the check box image, so selection and focus stay as
            // they are.
            lv.stateMask = LVIS_STATEIMAGEMASK;
            lv.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
            SendMessageW(item(dialog, id), LVM_SETITEMSTATE, WPARAM(i), LPARAM(&lv));
            return true;
        }
    return false;
}

} // namespace zel::testkit
