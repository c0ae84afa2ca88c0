// The restart and disable rule of hosted drivers, with the server's limits and
// with limits a test would shorten.
#include <gtest/gtest.h>

#include "recovery_policy.h"

namespace zel::server {
namespace {

using A = HostFailureAction;

struct Case {
    int restarts;
    int earlierFailures;
    bool loading;
    A expected;
};

TEST(RecoveryPolicyTest, RestartsUntilTheLimitThenDisablesOnce)
{
    const Case cases[] = {
        {2, 0, false, A::Restart}, {2, 1, false, A::Restart}, {2, 2, false, A::Disable}, {2, 3, false, A::None},
        // During a load a failure only fails that load, unless the driver was given up already.
        {2, 0, true, A::FailLoad}, {2, 2, true, A::FailLoad}, {2, 3, true, A::None},
        {0, 0, false, A::Disable}, {0, 1, false, A::None},
        {5, 4, false, A::Restart}, {5, 5, false, A::Disable},
    };
    for (const Case& c : cases) {
        RecoveryPolicy policy(RecoveryLimits{c.restarts});
        EXPECT_EQ(policy.afterFailure(c.earlierFailures, c.loading), c.expected)
            << "restarts " << c.restarts << ", earlier failures " << c.earlierFailures << ", loading " << c.loading;
        EXPECT_EQ(policy.disablingFailure(), c.restarts + 1);
    }
}

TEST(RecoveryPolicyTest, TheServersLimitsAreTwoRestartsThirtySecondsAndOneSecond)
{
    RecoveryLimits limits = RecoveryPolicy().limits();
    EXPECT_EQ(limits.restarts, 2);
    EXPECT_EQ(limits.commandTimeoutMs, 30000u);
    EXPECT_EQ(limits.blockWaitMs, 1000u);
}

} // namespace
} // namespace zel::server
