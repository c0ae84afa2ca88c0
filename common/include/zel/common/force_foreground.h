// Brings a window to the foreground even when the system refuses a plain
// request because another process owns the foreground: a key press of an
// unused virtual-key code, with every modifier combination of it taken as a
// hot key of ours, makes this process the last one to receive input.
#pragma once
#include <windows.h>

namespace zel {

// The system calls the routine makes, so its paths can be tested.
class ForegroundSystem {
public:
    virtual ~ForegroundSystem() = default;
    virtual BOOL setForeground(HWND window) = 0;
    virtual bool registerHotKey(int id, UINT modifiers, UINT virtualKey) = 0;
    virtual void unregisterHotKey(int id) = 0;
    virtual void injectKey(UINT virtualKey, bool release) = 0;
    // Waits for the hot key (or the routine's event) at most timeoutMs.
    virtual void waitForHotKey(DWORD timeoutMs) = 0;
};

constexpr UINT FOREGROUND_FIRST_KEY = 0xC1;   // 193..218: codes no keyboard sends
constexpr UINT FOREGROUND_LAST_KEY = 0xDA;
constexpr int FOREGROUND_HOT_KEYS = 16;       // ids 0..15, modifiers 0..15

// Nonzero when the window was brought to the foreground.
int ForceForegroundWindow(HWND window);
int ForceForegroundWindow(HWND window, ForegroundSystem& system);

} // namespace zel
