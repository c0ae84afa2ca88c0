// The bounded wait of every test: poll a condition with a deadline, never a bare sleep.
#pragma once
#include <windows.h>

namespace zel::testkit {

// Polls `done` every 20 ms until it is true or `timeoutMs` has passed; its last answer.
template <class F> bool waitUntil(F done, DWORD timeoutMs)
{
    for (DWORD start = GetTickCount();; Sleep(20)) {
        if (done())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return done();
    }
}

} // namespace zel::testkit
