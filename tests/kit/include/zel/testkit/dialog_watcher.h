// Answers the message boxes and dialogs that programs under test show, and
// records what they said. Without it a box would wait for ever. Dialogs that
// hold a list view are the programs' own windows and are left alone.
#pragma once
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel::testkit {

struct SeenDialog {
    DWORD processId;
    std::wstring caption;
    std::wstring text;    // the texts of its static controls, joined by '|'
};

class DialogWatcher {
public:
    // button: the command id pressed in every dialog seen (IDOK, IDYES, IDNO, IDCANCEL).
    explicit DialogWatcher(int button = IDOK);
    ~DialogWatcher();
    void setButton(int button) { button_ = button; }
    std::vector<SeenDialog> seen() const;
    bool waitFor(const std::wstring& caption, DWORD timeoutMs) const;

private:
    void run();
    static BOOL CALLBACK visit(HWND window, LPARAM self);

    std::atomic<int> button_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<SeenDialog> seen_;
    std::vector<HWND> answered_;
    std::thread thread_;
};

} // namespace zel::testkit
