// Holding a cross-process semaphore of count 1 for a scope.
//
// A semaphore has no owner, so a process killed while holding it leaves the
// count at 0 for ever. Waits are therefore bounded: after the time-out the
// lock is taken over (the holder is presumed dead) and released normally at
// the end, which restores the count.
#pragma once
#include <windows.h>

namespace zel {

class SemaphoreLock {
public:
    static constexpr DWORD DEFAULT_TIMEOUT_MS = 5000;

    explicit SemaphoreLock(HANDLE semaphore, DWORD timeoutMs = DEFAULT_TIMEOUT_MS);
    ~SemaphoreLock();
    SemaphoreLock(const SemaphoreLock&) = delete;
    SemaphoreLock& operator=(const SemaphoreLock&) = delete;

    // True when the wait timed out and the lock was taken over.
    bool tookOver() const { return tookOver_; }

private:
    HANDLE semaphore_;
    bool tookOver_ = false;
};

} // namespace zel
