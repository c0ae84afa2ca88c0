// The bounded wait of every test: poll a condition with a deadline, never a bare sleep.
#pragma once
#include <chrono>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

namespace zel::testkit {

// Polls `done` every `pollMs` until it is true or `timeoutMs` has passed; its
// last answer. Platform-free: the native tests use it too.
template <class F> bool waitUntil(F done, unsigned timeoutMs, unsigned pollMs = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;; std::this_thread::sleep_for(std::chrono::milliseconds(pollMs))) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return done();
    }
}

#ifdef _WIN32

// Runs the messages waiting for this thread (posted and sent ones, timers).
inline void pumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// As waitUntil, running this thread's messages between polls: for what arrives
// through this thread's windows, timers and callbacks.
template <class F> bool waitUntilPumping(F done, DWORD timeoutMs)
{
    for (DWORD start = GetTickCount();;) {
        pumpMessages();
        if (done())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// Runs this thread's messages until `ms` have passed: for a test that lets
// time pass on purpose (to show that nothing comes within it) while this
// thread's timers and windows keep running.
inline void pumpFor(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        pumpMessages();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

#endif

} // namespace zel::testkit
