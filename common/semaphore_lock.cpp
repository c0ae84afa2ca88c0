#include "zel/common/semaphore_lock.h"

#include "zel/common/debug_output.h"

namespace zel {

SemaphoreLock::SemaphoreLock(HANDLE semaphore, DWORD timeoutMs) : semaphore_(semaphore)
{
    if (!semaphore_)
        return;
    DWORD wait = WaitForSingleObject(semaphore_, timeoutMs);
    if (wait != WAIT_OBJECT_0) {
        tookOver_ = true;
        dprintf(L"%ls: client-list lock not released within %lu ms, taking it over\n",
                debugTag(), static_cast<unsigned long>(timeoutMs));
    }
}

SemaphoreLock::~SemaphoreLock()
{
    // After a take-over a late release by the old holder fails harmlessly
    // (maximum count 1), so the count can never exceed 1.
    if (semaphore_)
        ReleaseSemaphore(semaphore_, 1, nullptr);
}

} // namespace zel
