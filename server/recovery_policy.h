// What becomes of a hosted driver whose host hung or crashed: restarted a
// limited number of times, then disabled. The limits are passed in, so tests
// can make them short. Platform-free.
#pragma once
#include <cstdint>

namespace zel::server {

struct RecoveryLimits {
    int restarts = 2;                   // the failure after these many restarts disables the driver
    uint32_t commandTimeoutMs = 30000;  // a host that has not answered a command by then has hung
    uint32_t blockWaitMs = 1000;        // the longest wait for the host's semaphore before a command
};

enum class HostFailureAction {
    None,       // the driver was given up already: nothing more happens
    Restart,    // count the failure and start the host again
    Disable,    // count it; the driver stays unloaded and the server is told
    FailLoad,   // it happened during a load: count it; only that load fails
};

class RecoveryPolicy {
public:
    explicit RecoveryPolicy(const RecoveryLimits& limits = {}) : limits_(limits) {}
    const RecoveryLimits& limits() const { return limits_; }
    // The failure that disables the driver (the "attempts" of its log line).
    int disablingFailure() const { return limits_.restarts + 1; }
    // After a failure of a driver with `earlierFailures` counted before it.
    HostFailureAction afterFailure(int earlierFailures, bool loading) const;

private:
    RecoveryLimits limits_;
};

} // namespace zel::server
