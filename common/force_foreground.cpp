/*
 * Asks for the foreground plainly first and, if refused, tries again after a key press that this
 * thread has claimed as a hot key. The two-argument routine walks the key range until one key can
 * be registered with all 16 modifier values, injects it, waits and repeats the request. Only one
 * key gets that far: its result is final, even if the second request fails.
 */
#include "zel/common/force_foreground.h"

namespace zel {
namespace {

class WindowsForeground final : public ForegroundSystem {
public:
    BOOL setForeground(HWND window) override { return SetForegroundWindow(window); }
    bool registerHotKey(int id, UINT modifiers, UINT virtualKey) override
    {
        // With a null window the hot key belongs to the calling thread, so registering, waiting
        // and unregistering must happen on the same thread.
        return RegisterHotKey(nullptr, id, modifiers, virtualKey) != 0;
    }
    void unregisterHotKey(int id) override { UnregisterHotKey(nullptr, id); }
    void injectKey(UINT virtualKey, bool release) override
    {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = WORD(virtualKey);
        input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
        SendInput(1, &input, sizeof input);
    }
    void waitForHotKey(DWORD timeoutMs) override
    {
        HANDLE event = CreateEventW(nullptr, TRUE, TRUE, L"dummy_event");
        if (!event)
            return;
        MsgWaitForMultipleObjects(1, &event, FALSE, timeoutMs, QS_HOTKEY);
        CloseHandle(event);
    }
};

void unregisterFrom(ForegroundSystem& system, int lastId)
{
    for (int id = lastId; id >= 0; --id)
        system.unregisterHotKey(id);
}

} // namespace

int ForceForegroundWindow(HWND window, ForegroundSystem& system)
{
    BOOL first = system.setForeground(window);
    if (first)
        return first;
    for (UINT key = FOREGROUND_FIRST_KEY; key <= FOREGROUND_LAST_KEY; ++key) {
        int registered = 0;
        // The id doubles as the modifier bits, so 0 to 15 covers every mix of Alt, Ctrl, Shift and
        // Win, whatever the user is holding down.
        while (registered < FOREGROUND_HOT_KEYS && system.registerHotKey(registered, UINT(registered), key))
            ++registered;
        if (registered < FOREGROUND_HOT_KEYS) {
            // Example: if id 5 is refused, registered is 5 and ids 4 to 0 are released before the
            // next key. If id 0 is refused, the loop gets -1 and does nothing.
            unregisterFrom(system, registered - 1);
            continue;
        }
        system.injectKey(key, false);
        system.injectKey(key, true);
        system.waitForHotKey(3000);
        BOOL second = system.setForeground(window);
        unregisterFrom(system, FOREGROUND_HOT_KEYS - 1);
        return second ? 1 : first;
    }
    return first;
}

int ForceForegroundWindow(HWND window)
{
    WindowsForeground system;
    return ForceForegroundWindow(window, system);
}

} // namespace zel
