// Reads and changes the rows of a list-view control that belongs to another
// process, the way a user's clicks and keys would: the records the control
// reads and writes live in a page allocated in that process.
#pragma once
#include <windows.h>

#include <string>

#include "zel/testkit/remote_page.h"
#include "zel/testkit/wait_until.h"

namespace zel::testkit {

class RemoteListView {
public:
    explicit RemoteListView(HWND list);
    RemoteListView(const RemoteListView&) = delete;
    RemoteListView& operator=(const RemoteListView&) = delete;

    bool ok() const { return page_.ok(); }
    HWND handle() const { return list_; }
    int rows() const;
    std::wstring text(int row, int column) const;
    int image(int row, int column) const;
    bool checked(int row) const;
    int selected() const;
    int columnWidth(int column) const;
    // What the control does for a click on the check box or the row.
    void setChecked(int row, bool checked);
    void select(int row);
    void setColumnWidth(int column, int width);
    // Posts a click on a column's header, a double click on a row, a key.
    void clickColumn(int column);
    // Drags a column's right edge in the header by `dx` pixels (returns when the drag has ended).
    void dragColumnEdge(int column, int dx);
    void doubleClickRow(int row);
    void pressKey(WORD key);

private:
    LRESULT sendItem(UINT message, int row, const void* item, size_t size, void* back = nullptr) const;

    HWND list_;
    RemotePage page_;
};

// The top-level window of `process` with this class and title, or null.
HWND findProcessWindow(DWORD process, const wchar_t* windowClass, const wchar_t* title);

} // namespace zel::testkit
