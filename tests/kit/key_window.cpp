/*
 * Collects one chosen message sent or posted to a visible, focused window, keeping the low 32 bits
 * of both parameters in `keys`. The constructor ties the object to the window, `proc` appends, and
 * `waitFor` pumps the thread's messages until enough have come.
 */
#include "zel/testkit/key_window.h"

#include "zel/testkit/wait_until.h"

namespace zel::testkit {

KeyWindow::KeyWindow(UINT message) : message_(message)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZelTestKeys";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, L"keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                              nullptr, wc.hInstance, nullptr);
    // Messages during creation find no object yet and go to DefWindowProcW.
    SetWindowLongPtrW(window_, GWLP_USERDATA, LONG_PTR(this));
    takeFocus();
}

KeyWindow::~KeyWindow() { DestroyWindow(window_); }

void KeyWindow::takeFocus() const
{
    SetForegroundWindow(window_);
    SetFocus(window_);
}

bool KeyWindow::waitFor(size_t count, DWORD timeoutMs)
{
    // `count` is the total since construction, not the number of new ones.
    return waitUntilPumping([&] { return keys.size() >= count; }, timeoutMs);
}

LRESULT CALLBACK KeyWindow::proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    auto* self = reinterpret_cast<KeyWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self && m == self->message_) {
        self->keys.emplace_back(uint32_t(wp), uint32_t(lp));
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

} // namespace zel::testkit
