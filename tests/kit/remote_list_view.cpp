/*
 * Drives a list view that belongs to another process, so that a test can read its rows and act on
 * it as a user would. Messages that carry a record go through sendItem, which lets page_ place the
 * record in the memory of the list's own process, because a pointer from here means nothing there.
 * Messages with plain numbers go straight to the window. Clicks and keys are posted, so a caller
 * has to wait for their effect, while column drags and state changes are sent and return after the
 * window has handled them or the send has given up.
 */
#include "zel/testkit/remote_list_view.h"

#include <commctrl.h>

#include <cstring>

namespace zel::testkit {
namespace {

// The two regions must not overlap: a text read passes a record and its text buffer in the same
// message.
constexpr size_t TEXT_AT = 1024;   // the record first, its text after it
constexpr int TEXT_UNITS = int((RemotePage::SIZE - TEXT_AT) / sizeof(wchar_t));

// Carries the search terms into visit and the result back out. A null title accepts any title.
struct WindowSearch {
    DWORD process;
    const wchar_t* windowClass;
    const wchar_t* title;
    HWND found;
};

// Returning FALSE ends the enumeration, so the first match in enumeration order wins. The buffers
// start zeroed and therefore compare as empty strings if a call fills in nothing.
BOOL CALLBACK visit(HWND window, LPARAM context)
{
    auto& s = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[256] = {}, title[256] = {};
    GetClassNameW(window, name, 256);
    GetWindowTextW(window, title, 256);
    if (owner == s.process && wcscmp(name, s.windowClass) == 0 && (!s.title || wcscmp(title, s.title) == 0)) {
        s.found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// Looks at top-level windows, since EnumWindows doesn't descend into children. Returns null when
// nothing matches.
HWND findProcessWindow(DWORD process, const wchar_t* windowClass, const wchar_t* title)
{
    WindowSearch search{process, windowClass, title, nullptr};
    EnumWindows(visit, LPARAM(&search));
    return search.found;
}

RemoteListView::RemoteListView(HWND list) : list_(list), page_(list) {}

// The record goes to the start of the page and its remote address becomes lParam. When back is
// given, the record is copied out again after the call, which is how answers written into it
// arrive.
LRESULT RemoteListView::sendItem(UINT message, int row, const void* item, size_t size, void* back) const
{
    return page_.send(list_, message, WPARAM(row), item, size, back);
}

int RemoteListView::rows() const { return int(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

std::wstring RemoteListView::text(int row, int column) const
{
    LVITEMW item{};
    item.iSubItem = column;
    // The list writes through this pointer, so it must be an address in the list's process, not in
    // this one.
    item.pszText = static_cast<wchar_t*>(page_.at(TEXT_AT));
    item.cchTextMax = TEXT_UNITS;
    // The answer is the number of characters copied, without the terminator, so it sizes the
    // string directly. Zero or less gives an empty string.
    int n = int(sendItem(LVM_GETITEMTEXTW, row, &item, sizeof item));
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        page_.read(TEXT_AT, out.data(), out.size() * sizeof(wchar_t));
    return out;
}

int RemoteListView::image(int row, int column) const
{
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    // LVM_GETITEMW takes the row from the record and not from wParam, which is why sendItem gets 0
    // as its row.
    item.iItem = row;
    item.iSubItem = column;
    // Stays -1 if the list fills in no image, so a caller can tell that from image 0.
    item.iImage = -1;
    sendItem(LVM_GETITEMW, 0, &item, sizeof item, &item);
    return item.iImage;
}

bool RemoteListView::checked(int row) const
{
    auto state = UINT(SendMessageW(list_, LVM_GETITEMSTATE, WPARAM(row), LVIS_STATEIMAGEMASK));
    // The state image index starts at bit 12: 0x2000 >> 12 is 2, checked, and 0x1000 >> 12 is 1,
    // unchecked. A row without a state image gives 0 and counts as unchecked.
    return (state >> 12) == 2;
}

// Starting from -1 includes row 0 in the search. The result is -1 when no row is selected.
int RemoteListView::selected() const { return int(SendMessageW(list_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

int RemoteListView::columnWidth(int column) const { return int(SendMessageW(list_, LVM_GETCOLUMNWIDTH, WPARAM(column), 0)); }

void RemoteListView::setChecked(int row, bool on)
{
    LVITEMW item{};
    // The mask limits the change to the check box, so selection and focus stay as they are.
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
    sendItem(LVM_SETITEMSTATE, row, &item, sizeof item);
}

void RemoteListView::select(int row)
{
    LVITEMW item{};
    // Sets both bits on this row without clearing the selection of others, which matters in a list
    // that allows several selected rows.
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    sendItem(LVM_SETITEMSTATE, row, &item, sizeof item);
}

void RemoteListView::setColumnWidth(int column, int width)
{
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, WPARAM(column), MAKELPARAM(width, 0));
}

// Adds up the widths of the columns before this one and aims at its middle, away from the edges
// that resize. With widths 100 and 80, column 1 is clicked at 100 + 40 = 140. This relies on the
// columns being shown in index order.
void RemoteListView::clickColumn(int column)
{
    int x = 0;
    for (int c = 0; c < column; ++c)
        x += columnWidth(c);
    x += columnWidth(column) / 2;
    auto header = HWND(SendMessageW(list_, LVM_GETHEADER, 0, 0));
    PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 4));
    PostMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(x, 4));
}

// The sum includes the column itself, so x is its right edge and the press lands one pixel inside
// it. With widths 100 and 80, column 1 and dx 30, the press is at 179, the moves go to 194 and
// 209, and the release is at 209.
void RemoteListView::dragColumnEdge(int column, int dx)
{
    int x = 0;
    for (int c = 0; c <= column; ++c)
        x += columnWidth(c);
    auto header = HWND(SendMessageW(list_, LVM_GETHEADER, 0, 0));
    // Sent, not posted: the drag has ended when this returns.
    const struct {
        UINT message;
        WPARAM keys;
        int x;
    } steps[] = {{WM_LBUTTONDOWN, MK_LBUTTON, x - 1}, {WM_MOUSEMOVE, MK_LBUTTON, x - 1 + dx / 2},
                 {WM_MOUSEMOVE, MK_LBUTTON, x - 1 + dx}, {WM_LBUTTONUP, 0, x - 1 + dx}};
    for (const auto& step : steps) {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(header, step.message, step.keys, MAKELPARAM(step.x, 4), SMTO_NORMAL, 10000, &result);
    }
}

void RemoteListView::doubleClickRow(int row)
{
    RECT box{};
    // On the way in, left names the rectangle wanted; on return the list has replaced it with a
    // coordinate.
    box.left = LVIR_BOUNDS;
    sendItem(LVM_GETITEMRECT, row, &box, sizeof box, &box);
    // Right of the check box, on the name.
    LPARAM at = MAKELPARAM(box.left + 60, (box.top + box.bottom) / 2);
    PostMessageW(list_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(list_, WM_LBUTTONUP, 0, at);
    // Windows reports the second press of a double click as WM_LBUTTONDBLCLK in place of another
    // WM_LBUTTONDOWN, and this order reproduces that.
    PostMessageW(list_, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(list_, WM_LBUTTONUP, 0, at);
}

void RemoteListView::pressKey(WORD key)
{
    PostMessageW(list_, WM_KEYDOWN, key, 1);
    // Repeat count 1 with bits 30 and 31 set, which mark a key that was down and is now being
    // released.
    PostMessageW(list_, WM_KEYUP, key, LPARAM(0xC0000001));
}

} // namespace zel::testkit
