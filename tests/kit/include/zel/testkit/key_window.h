// A visible window of the test process that has the focus, so braille key
// events are routed here, and that collects the key notifications posted to it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace zel::testkit {

class KeyWindow {
public:
    explicit KeyWindow(UINT message);
    ~KeyWindow();
    KeyWindow(const KeyWindow&) = delete;
    KeyWindow& operator=(const KeyWindow&) = delete;
    HWND handle() const { return window_; }
    void takeFocus() const;
    // Pumps until `count` key notifications arrived since the last clear.
    bool waitFor(size_t count, DWORD timeoutMs);
    // (wParam, lParam) of each notification.
    std::vector<std::pair<uint32_t, uint32_t>> keys;

private:
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    UINT message_;
    HWND window_ = nullptr;
};

} // namespace zel::testkit
