// focus.dll under Wine against the stand-in display library, which the
// display simulator drives: binding the library's entry points, the hidden
// window, key messages through it, and unloading and loading the driver
// again in one process.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "zel/testkit/sim_display.h"
#include "zel/testkit/braille_driver.h"
#include "zel/codes.h"
#include "zel/testkit/install.h"
#include "zel/testkit/process.h"

namespace zel::focus::test {
namespace {

using testkit::DriverLibrary;
using testkit::KeyRecord;
using zel::testkit::pumpFor;
using zel::testkit::waitUntilPumping;
using zel::sim::SimDisplay;

const wchar_t* FOCUS_KEY = L"SOFTWARE\\Orvanel\\ZEL\\focus";
const char* SETTINGS_PATH = "SOFTWARE\\Orvanel\\ZEL\\focus";

class FocusLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.connect(0)) << "no display library simulator";
        sim.command("clear");
        ASSERT_EQ(sim.command("display USB|focus|40|3.2"), "ok");
        testkit::resetSettings(-1, FOCUS_KEY);
        useStandIn(L"full");
    }
    void TearDown() override { SetCurrentDirectoryW(testkit::binFolder().c_str()); }

    // The maker's library is looked up by name: the current directory picks
    // which stand-in (a folder without one: no library at all).
    static void useStandIn(const wchar_t* variant)
    {
        std::wstring folder = testkit::binFolder() + L"\\focus_standin\\" + variant;
        CreateDirectoryW(folder.c_str(), nullptr);
        SetCurrentDirectoryW(folder.c_str());
    }
    static bool standInLoaded() { return GetModuleHandleA("FSBrlDspAPI.DLL") != nullptr; }

    // Loads focus.dll and initialises it; detects when asked.
    void start(DriverLibrary& driver, bool detect)
    {
        ASSERT_TRUE(driver.load(testkit::productFolder() + L"\\focus\\focus.dll"));
        ASSERT_EQ(driver.initialise(SETTINGS_PATH, 0), RESULT_OK);
        if (detect)
            ASSERT_EQ(driver.control(DRIVER_CONTROL_DETECT), 1);
    }
    std::string event(int kind, unsigned data)
    {
        char line[64];
        snprintf(line, sizeof line, "event USB %d 0x%x", kind, data);
        return sim.command(line);
    }

    SimDisplay sim;
};

TEST_F(FocusLibraryTest, BindingNeedsEveryRequiredEntryPoint)
{
    struct Case {
        const wchar_t* variant;
        int openResult;
        bool configured;
    } cases[] = {
        {L"none", RESULT_CANNOT_OPEN, false},          // no library
        {L"partial", RESULT_CANNOT_OPEN, false},       // a required entry point missing
        {L"noconfigure", RESULT_OK, false},            // the optional one missing
        {L"full", RESULT_OK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant, c.variant + wcslen(c.variant)));
        useStandIn(c.variant);
        sim.command("clear");
        // A stored model and connection build the unit without detection.
        testkit::writeDword(L"type", 6, FOCUS_KEY);
        testkit::writeDword(L"connection", 0, FOCUS_KEY);
        {
            DriverLibrary driver;
            start(driver, false);
            KeyRecord keys;
            EXPECT_EQ(driver.open(1, &KeyRecord::callback, &keys), c.openResult);
            std::string log = sim.command("log");
            if (c.openResult == RESULT_OK) {
                EXPECT_EQ(log, std::string("fbOpen(USB,1025);fbGetDisplayName(99);fbGetFirmwareVersion(17);") +
                                   (c.configured ? "fbConfigure(2);" : "") + "fbSetVariBraille(128)");
                EXPECT_EQ(driver.close(1), RESULT_OK);
            } else {
                EXPECT_EQ(log, "") << "nothing reaches an incomplete library";
                // Detection finds nothing either.
                EXPECT_EQ(driver.control(DRIVER_CONTROL_DETECT), 1);
                EXPECT_EQ(driver.control(DRIVER_CONTROL_NUM_BRAILLE), 0);
            }
        }
        EXPECT_FALSE(standInLoaded()) << "the library is freed with its last reference";
        testkit::resetSettings(-1, FOCUS_KEY);
    }
}

TEST_F(FocusLibraryTest, HiddenWindowOfItsOwnClassWhileOpen)
{
    DriverLibrary driver;
    start(driver, true);
    DWORD type = 0;
    EXPECT_TRUE(testkit::readDword(L"type", type, FOCUS_KEY));
    EXPECT_EQ(type, 6u);
    WNDCLASSW wc{};
    EXPECT_TRUE(GetClassInfoW(driver.handle(), L"FocusBrialle", &wc));
    EXPECT_EQ(FindWindowW(L"FocusBrialle", nullptr), nullptr) << "no window before the display is opened";
    KeyRecord keys;
    ASSERT_EQ(driver.open(1, &KeyRecord::callback, &keys), RESULT_OK);
    HWND window = FindWindowW(L"FocusBrialle", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_EQ(GetWindowTextLengthW(window), 0);
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    EXPECT_EQ(sim.command("opens USB"), "1");
    ASSERT_EQ(driver.close(1), RESULT_OK);
    EXPECT_EQ(FindWindowW(L"FocusBrialle", nullptr), nullptr);
    EXPECT_EQ(sim.command("opens USB"), "0");
    // A display that refuses to open gives the open error.
    ASSERT_EQ(sim.command("refuse USB 1"), "ok");
    EXPECT_EQ(driver.open(1, &KeyRecord::callback, &keys), RESULT_CANNOT_OPEN);
    EXPECT_EQ(FindWindowW(L"FocusBrialle", nullptr), nullptr);
}

TEST_F(FocusLibraryTest, KeyMessagesArriveThroughTheWindow)
{
    DriverLibrary driver;
    start(driver, true);
    KeyRecord keys;
    ASSERT_EQ(driver.open(1, &KeyRecord::callback, &keys), RESULT_OK);
    ASSERT_EQ(event(1, 0x1305), "ok");   // right wheel, direction 1, two steps
    ASSERT_TRUE(keys.waitFor(2, 5000));
    EXPECT_EQ(keys.events, (std::vector<std::string>{"2:19", "4:(1,2,0)"}));
    keys.events.clear();
    // A link notice whose data look like keys, then an all-up report: nothing.
    std::string before = sim.command("posted");
    ASSERT_EQ(event(2, 0x00010203), "ok");
    ASSERT_EQ(event(1, 0x03), "ok");
    waitUntilPumping([&] { return std::atoi(sim.command("posted").c_str()) >= std::atoi(before.c_str()) + 2; }, 5000);
    pumpFor(50);   // time for a key the two events might wrongly give
    EXPECT_TRUE(keys.events.empty()) << keys.events.front();
    ASSERT_EQ(event(3, 0x20), "ok");
    ASSERT_EQ(event(3, 0), "ok");
    ASSERT_TRUE(keys.waitFor(1, 5000));
    EXPECT_EQ(keys.events, (std::vector<std::string>{"2:22"}));
    driver.close(1);
}

TEST_F(FocusLibraryTest, UnloadedAndLoadedAgainInOneProcess)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            DriverLibrary driver;
            start(driver, true);
            ASSERT_EQ(driver.control(DRIVER_CONTROL_NUM_BRAILLE), 1);
            KeyRecord keys;
            ASSERT_EQ(driver.open(1, &KeyRecord::callback, &keys), RESULT_OK);
            ASSERT_EQ(event(1, 0x00010704), "ok");
            ASSERT_TRUE(keys.waitFor(1, 5000));
            EXPECT_EQ(keys.events.front(), "0:(7,0,1)");
            // Unloaded while open, as a server that drops the driver does.
        }
        EXPECT_FALSE(standInLoaded());
        EXPECT_EQ(sim.command("opens USB"), "0");
    }
}

TEST_F(FocusLibraryTest, CellsAndFirmnessReachTheDisplay)
{
    testkit::writeDword(L"firmness", 200, FOCUS_KEY);
    DriverLibrary driver;
    start(driver, true);
    KeyRecord keys;
    ASSERT_EQ(driver.open(1, &KeyRecord::callback, &keys), RESULT_OK);
    EXPECT_NE(sim.command("log").find("fbSetVariBraille(200)"), std::string::npos);
    ASSERT_EQ(driver.setDisplayStrip(1, 0, testkit::brailleText("focus", 40).data()), RESULT_OK);
    std::string want = testkit::deviceHex("focus", 40);
    std::string shown;
    auto shows = [&] { return (shown = sim.command("cells USB")).find(want) != std::string::npos; };
    EXPECT_TRUE(waitUntilPumping(shows, 5000)) << shown;
    driver.close(1);
}

} // namespace
} // namespace zel::focus::test
