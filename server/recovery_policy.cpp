/*
 * Picks the response to a host failure from the count of earlier ones.
 */
#include "recovery_policy.h"

namespace zel::server {

HostFailureAction RecoveryPolicy::afterFailure(int earlierFailures, bool loading) const
{
    if (earlierFailures >= disablingFailure())
        return HostFailureAction::None;
    if (loading)
        return HostFailureAction::FailLoad;
    // With restarts = 2 the limit is 3: 0 or 1 earlier failures give Restart, 2 gives Disable, 3
    // gives None.
    return earlierFailures + 1 >= disablingFailure() ? HostFailureAction::Disable : HostFailureAction::Restart;
}

} // namespace zel::server
