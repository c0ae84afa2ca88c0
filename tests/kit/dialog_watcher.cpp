/*
 * Answers the dialogs that other processes put up by pressing a set button, and records what each
 * one said. A thread looks through the top-level windows until the destructor stops it, and visit
 * handles one window at a time. The records are shared with the test's threads under mutex_, and
 * readers get copies.
 */
#include "zel/testkit/dialog_watcher.h"

#include <algorithm>

#include "zel/testkit/wait_until.h"

namespace zel::testkit {

DialogWatcher::DialogWatcher(int button) : button_(button)
{
    // Started in the body, when all members are initialised, because run uses them at once.
    thread_ = std::thread([this] { run(); });
}

DialogWatcher::~DialogWatcher()
{
    stop_ = true;
    // The thread checks the flag once a round, so this can wait for a sleep and a whole
    // enumeration.
    thread_.join();
}

BOOL CALLBACK DialogWatcher::visit(HWND window, LPARAM selfValue)
{
    auto* self = reinterpret_cast<DialogWatcher*>(selfValue);
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (wcscmp(cls, L"#32770") != 0 || pid == GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    // A dialog with a list is a program's own window (the server's
    // configuration dialog), not a prompt waiting for an answer.
    if (FindWindowExW(window, nullptr, L"SysListView32", nullptr))
        return TRUE;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // A dialog can still be up in the next round while its answer is pending. Remembering the
        // handle keeps it from being recorded and answered twice.
        if (std::find(self->answered_.begin(), self->answered_.end(), window) != self->answered_.end())
            return TRUE;
        self->answered_.push_back(window);
    }
    SeenDialog seen{pid, {}, {}};
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    seen.caption = text;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t childClass[32] = {};
        GetClassNameW(child, childClass, 32);
        if (_wcsicmp(childClass, L"Static") != 0)
            continue;
        text[0] = 0;
        GetWindowTextW(child, text, 1024);
        // Labels without text are skipped so they leave no stray bars; "Error" and "Retry?" become
        // "Error|Retry?".
        if (text[0]) {
            if (!seen.text.empty())
                seen.text += L"|";
            seen.text += text;
        }
    }
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->seen_.push_back(seen);
    }
    // The record is stored before the answer goes out, so a test that sees the dialog's effect
    // also finds its record. Posting keeps this thread from waiting on the other process.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(self->button_.load(), BN_CLICKED), 0);
    return TRUE;
}

void DialogWatcher::run()
{
    while (!stop_) {
        // Give a dialog a moment to fill in its controls before reading it.
        Sleep(50);
        EnumWindows(visit, reinterpret_cast<LPARAM>(this));
    }
}

std::vector<SeenDialog> DialogWatcher::seen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

bool DialogWatcher::waitFor(const std::wstring& caption, DWORD timeoutMs) const
{
    return waitUntil([&] {
        // seen() returns a copy, so the comparison runs without holding the lock.
        for (const SeenDialog& d : seen())
            if (d.caption == caption)
                return true;
        return false;
    }, timeoutMs);
}

} // namespace zel::testkit
