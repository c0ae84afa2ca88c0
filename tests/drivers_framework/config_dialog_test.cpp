// The configuration dialogs' logic apart from the window system: a
// "Serial Ports" choice that cannot be stored, and units closed by requests
// that the dialog's message loop serves.
#include <gtest/gtest.h>

#include "zel/testkit/framework_test_driver.h"
#include "zel/codes.h"
#include "zel/driver/dialog_ids.h"

namespace zel::driver::test {
namespace {

const WChar* KEY = ZT("SOFTWARE\\Orvanel\\ZEL\\test");

TEST(PortsDialog, AChoiceThatCannotBeStoredIsReportedNotAnsweredAsSuccess)
{
    for (bool writable : {true, false}) {
        FakeEnvironment env;
        env.machineWritable = writable;
        TestDriver driver(env);
        driver.Initialise(KEY);
        auto& serial = static_cast<CZelCommsSerial&>(*driver.connections[0]);
        std::vector<PortItem> items = serial.PortItems();
        ASSERT_EQ(items.size(), 9u);
        items[1].allowed = false;   // COM2 off
        items[4].allowed = true;    // COM5 on
        int answer = serial.ApplyPorts(items, 0);
        EXPECT_EQ(serial.allowedPorts, 0x22u);
        if (writable) {
            EXPECT_EQ(answer, ZEL_PORTS_OK);
            EXPECT_EQ(env.machine[W("SOFTWARE\\Orvanel\\ZEL|Serial Ports")], 0x22u);
            EXPECT_TRUE(env.debugLines.empty());
        } else {
            EXPECT_EQ(answer, ZEL_PORTS_NOT_SAVED);
            ASSERT_EQ(env.debugLines.size(), 1u);
            EXPECT_NE(env.debugLines[0].find(W("Serial Ports")), WString::npos);
        }
    }
}

// A unit that says when it goes.
struct CountedUnit : CBrailleUnit {
    CountedUnit(CZelDriver& d, CZelComms* c, int& alive)
        : CBrailleUnit(d, 0, c, ZT("tst"), ZT("Test"), "TST", 1), alive(alive)
    {
        ++alive;
    }
    ~CountedUnit() override { --alive; }
    int& alive;
};

TEST(ConfigDialog, UnitsClosedWhileItRunsAreFreedOnlyAfterIt)
{
    FakeEnvironment env;
    TestDriver driver(env);
    driver.Initialise(KEY);
    int alive = 0;
    driver.AddUnit(0, new CountedUnit(driver, driver.connections[0].get(), alive));
    CBrailleUnit* unit = driver.UnitAt(0);
    int aliveInside = -1;
    env.dialog = [&](CZelDriver& d) {
        d.configDialog = &env;   // the dialog is open
        EXPECT_EQ(d.Control(DRIVER_CONTROL_CONFIGURE), 0);   // a second one comes forward
        d.Control(DRIVER_CONTROL_DETECT);                  // served by the dialog's loop
        env.tick();
        aliveInside = alive;
        EXPECT_EQ(d.unitCount, 0u);
        EXPECT_EQ(unit->driver.unitCount, 0u);   // the old unit may still be touched
        d.configDialog = nullptr;
        return 2;
    };
    EXPECT_EQ(driver.Control(DRIVER_CONTROL_CONFIGURE), 2);
    EXPECT_EQ(aliveInside, 1);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(env.broughtForward, std::vector<void*>{&env});
}

} // namespace
} // namespace zel::driver::test
