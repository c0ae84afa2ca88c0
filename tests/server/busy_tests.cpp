// Hardware-change work that arrives while a dialog runs on the server thread
// waits until the dialog has ended, so no unit is rebuilt under it.
#include "zel/testkit/server_test.h"

#include <dbt.h>

#include "zel/testkit/fake_driver_log.h"

namespace zel::testkit {
namespace {

class BusyTest : public ServerTest {};

bool hasCall(const std::wstring& dll, const std::string& call)
{
    for (const std::string& line : fakes::readCalls(dll))
        if (line.rfind(call, 0) == 0)
            return true;
    return false;
}

bool waitForCall(const std::wstring& dll, const std::string& call, DWORD timeoutMs)
{
    return waitUntil([&] { return hasCall(dll, call); }, timeoutMs);
}

TEST_F(BusyTest, WorkArrivingDuringADriversConfigurationRunsAfterIt)
{
    std::wstring dll = addFake(L"fake_speech", "");
    ASSERT_TRUE(fakes::writeFakeScript(dll, {"configure_ms=1500"}));
    const std::string configured = "SyndControl(" + std::to_string(DRIVER_CONTROL_CONFIGURE) + ")";
    // Every debug line notes whether the driver's configuration had returned when it was written.
    debug.reset();
    debug = std::make_unique<DebugCapture>(
        [&](const std::string&) -> unsigned long long { return hasCall(dll, configured) ? 1 : 0; });
    ASSERT_TRUE(debug->ok());
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    size_t from = debug->count();

    PostMessageW(window, WM_CONFIGURATION_REQUEST, CTL_CONFIGURE_SYNTH, 1);
    // The language is set just before the dialog starts.
    ASSERT_TRUE(waitForCall(dll, "SyndControl(" + std::to_string(DRIVER_CONTROL_SET_LANGUAGE | (44 << 16)) + ")",
                            5000));
    PostMessageW(window, WM_HARDWARE_CHANGE, HARDWARE_CHANGE_RESTART_DETECT, 0);
    EXPECT_EQ(sendTimed(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0), 1);
    // The server still answers while the dialog runs.
    EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);

    ASSERT_TRUE(debug->waitFor("ZEL: Exiting InstallAllUnits()", 10000, from));
    ASSERT_TRUE(debug->waitFor("ZEL: Device arrival notification", 5000, from));
    for (const char* work : {"ZEL: NotifyAllClients()", "ZEL: InstallAllUnits()", "ZEL: Device arrival notification"}) {
        long at = debug->indexOf(work, from);
        ASSERT_GE(at, 0) << work;
        EXPECT_EQ(debug->lines()[size_t(at)].observed, 1u) << work << " ran inside the driver's dialog";
    }
    // The change ran once, and the rebuilt unit is published.
    EXPECT_EQ(debug->countContaining("ZEL: Exiting InstallAllUnits()") - 1, 1u);
    EXPECT_NE(clientShare()->synthUnits[1].low, 0u);
}

} // namespace
} // namespace zel::testkit
