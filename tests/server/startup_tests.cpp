// Start-up order, publication of the server window, version, quit and stop.
#include "zel/testkit/server_test.h"

#include <vector>

namespace zel::testkit {
namespace {

using StartupTest = ServerTest;

TEST_F(StartupTest, StepsRunInOrderAndTheWindowIsPublishedLast)
{
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    // The log is copied only after its last expected line has arrived, otherwise the walk below
    // could run out of lines too early.
    ASSERT_TRUE(debug->waitFor("ZEL: Server started...", 5000));

    const std::vector<std::string> order = {
        "ZEL: Started ZEL\n", "ZEL: Reading Registry Entries\n", "ZEL: Loading prompts\n",
        "ZEL: Searching for .sdi files\n", "ZEL: Finished search for drivers\n",
        "ZEL: Resetting clients (if any)\n", "ZEL: Finished resetting clients\n", "ZEL: Server started...\n"};
    auto lines = debug->lines();
    // The position only moves forward, so a step logged too early is passed over and then reported
    // as missing. Unrelated lines between two steps are skipped.
    size_t at = 0;
    for (const std::string& expected : order) {
        while (at < lines.size() && lines[at].text != expected)
            ++at;
        ASSERT_LT(at, lines.size()) << "missing or out of order: " << expected;
        // Each log line carries a value observed along with it, and nonzero is taken to mean that
        // the window was published by then.
        bool published = lines[at].observed != 0;
        // Clients waiting for the server look for the window: it appears only when start-up is done.
        EXPECT_EQ(published, expected == "ZEL: Server started...\n") << expected;
    }

    EXPECT_EQ(FindWindowW(L"ZELSERVER", L"Zelbridge"), window);
    EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);
    EXPECT_EQ(clientShare()->size, CLIENT_SHARE_SIZE);
    // No client has attached yet, and -1 marks both fields as naming nobody.
    EXPECT_EQ(clientShare()->firstClient, -1);
    EXPECT_EQ(clientShare()->outputOwner, -1);
}

TEST_F(StartupTest, QuitRequestStopsInOrderAndUnpublishes)
{
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    size_t from = debug->count();
    EXPECT_EQ(quitServer(window), 0);
    ASSERT_TRUE(debug->waitFor("ZEL: Stopped ZEL", 5000, from));
    long notify = debug->indexOf("ZEL: NotifyAllClients()", from);
    long closing = debug->indexOf("ZEL: Server closing...", from);
    long stopped = debug->indexOf("ZEL: Stopped ZEL", from);
    // Only the first position needs a test against a missing line. If either later line were
    // absent, its negative index would fail the comparison with the one before it.
    EXPECT_GE(notify, 0);
    EXPECT_LT(notify, closing);
    EXPECT_LT(closing, stopped);
    EXPECT_EQ(clientShare()->serverWindow.low, 0u);
    EXPECT_FALSE(IsWindow(window));
}

} // namespace
} // namespace zel::testkit
