// Drives a dialog of this process from a second thread, as a user would:
// finds it by caption, sets its controls, presses its buttons and reads the
// controls back. The dialog's own thread keeps running its modal loop, so
// every call here is a message it serves.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zel::testkit {

class DialogDriver {
public:
    // Runs script on a second thread; the destructor waits for it.
    explicit DialogDriver(std::function<void()> script);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // A visible dialog of this process with this caption (not `other`);
    // null after timeoutMs.
    static HWND find(const std::wstring& caption, DWORD timeoutMs, HWND other = nullptr);
    // Waits until the dialog has gone; false after timeoutMs.
    static bool waitGone(HWND dialog, DWORD timeoutMs);

    // A radio button or check box set as a click would set it.
    static void choose(HWND dialog, int id);
    static bool checked(HWND dialog, int id);
    static bool enabled(HWND dialog, int id);
    // A button pressed; returns at once (the button may open a modal dialog).
    static void press(HWND dialog, int id);

    static std::vector<std::wstring> listItems(HWND dialog, int id);
    static std::wstring listSelection(HWND dialog, int id);   // "" when none
    static bool selectListItem(HWND dialog, int id, const std::wstring& text);

    static void setText(HWND dialog, int id, const std::wstring& text);
    static std::wstring text(HWND dialog, int id);

    struct CheckItem {
        std::wstring text;
        bool checked;
    };
    static std::vector<CheckItem> listViewItems(HWND dialog, int id);
    static bool setListViewCheck(HWND dialog, int id, const std::wstring& text, bool checked);

private:
    std::thread thread_;
};

} // namespace zel::testkit
