// quadel.dll under Wine: its test build (the simulator's HID backend)
// against simulated HID displays, USB and Bluetooth, and simulated serial
// displays on pty COM ports; the shipped build against Wine's own HID
// devices.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "zel/testkit/sim_display.h"
#include "zel/testkit/braille_driver.h"
#include "zel/codes.h"
#include "zel/driver/win_hid.h"
#include "zel/testkit/install.h"
#include "zel/testkit/process.h"

namespace zel::quadel::test {
namespace {

using testkit::DriverLibrary;
using testkit::KeyRecord;
using zel::testkit::pumpFor;
using zel::sim::SimDisplay;

// Drives the built quadel.dll through its driver functions while simulated displays stand at the
// other end. A test sets up the simulators and the registry, calls initialise to make the driver
// detect, then checks the unit count, the model name, the stored settings, the cells the display
// received and the keys reported back. Registry and simulators are shared between tests, so SetUp
// puts both into a known state before the DLL is loaded. The last test does without the fixture
// and runs the shipped DLL from a folder of its own.
const wchar_t* QUADEL_KEY = L"SOFTWARE\\Orvanel\\ZEL\\quadel";
const char* SETTINGS_PATH = "SOFTWARE\\Orvanel\\ZEL\\quadel";
const wchar_t* USB_SERIAL = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_1c71&Pid_c005";
// Ids of the simulated displays. For the serial ones the id is also the COM port number, and the
// tests use it for the port mask and the stored port.
constexpr int HID_USB = 1, HID_BLUETOOTH = 2, COM_TOUCH = 5, COM_HIGH = 12;

// Bit n of the mask allows COMn, so 1 << 5 = 0x20 allows COM5 alone and 0 allows no port.
void setPortsMask(DWORD mask)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, names::SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, L"Serial Ports", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mask), sizeof mask);
    RegCloseKey(key);
}

DWORD stored(const wchar_t* name)
{
    // Stays as it is when the value is missing, so a test can tell "not stored" from a stored 0.
    DWORD v = 0xFFFFFFFF;
    testkit::readDword(name, v, QUADEL_KEY);
    return v;
}

// Fixture with four connected simulators and the loaded test build. Tests start with the USB
// display plugged in and the Bluetooth one unplugged; one that wants another display found has to
// unplug the USB one first.
class QuadelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int id : {HID_USB, HID_BLUETOOTH, COM_TOUCH, COM_HIGH})
            ASSERT_TRUE(sims[id].connect(id)) << "no simulated display " << id;
        testkit::resetSettings(-1, QUADEL_KEY);
        // Ports listed under this key are searched even when the mask forbids them, so a leftover
        // entry would change what detection finds.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, USB_SERIAL);
        sims[HID_USB].command("plug");
        sims[HID_BLUETOOTH].command("unplug");
        sims[COM_TOUCH].command("type 16");
        ASSERT_TRUE(driver.load(testkit::binFolder() + L"\\quadel_sim\\quadel.dll"));
    }
    void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, USB_SERIAL); }

    // Initialises again (which detects) and tells how many units it found.
    int initialise()
    {
        // Closing first lets one test detect several times, with other simulator or registry
        // settings in between.
        driver.closeDown();
        EXPECT_EQ(driver.initialise(SETTINGS_PATH, 0), RESULT_OK);
        return driver.control(DRIVER_CONTROL_NUM_BRAILLE);
    }
    std::wstring modelName()
    {
        BrailleInfoEx info{};
        int size = 0;
        driver.queryBrailleEx(1, &info, &size, 44);
        return info.modelName;
    }
    // Waits until the display's cells start with hex.
    static bool shows(SimDisplay& d, const std::string& hex) { return d.waitForCells(hex, 5000); }

    // Opens unit 1 with keys recorded.
    void open(KeyRecord& keys)
    {
        ASSERT_EQ(driver.open(1, &KeyRecord::callback, &keys), RESULT_OK);
        // The number of buttons depends on the model, so it is asked from strip 2 of the opened
        // unit instead of being fixed here.
        StripInfo buttons{};
        int size = 0;
        ASSERT_EQ(driver.queryStrip(1, 2, &buttons, &size, 44), RESULT_OK);
        keys.keyCount = int(buttons.count);
    }

    std::map<int, SimDisplay> sims;
    // Declared after sims and therefore destroyed before them, while the simulator objects still
    // exist.
    DriverLibrary driver;
};

TEST_F(QuadelTest, HidDisplayIsIdentifiedShowsCellsAndSendsKeys)
{
    ASSERT_EQ(initialise(), 1) << "found at initialisation";
    EXPECT_EQ(modelName(), L"HumanWare Brailliant BI 40");
    KeyRecord keys;
    open(keys);
    ASSERT_EQ(driver.setDisplayStrip(1, 0, testkit::brailleText("bi", 40).data()), RESULT_OK);
    EXPECT_TRUE(shows(sims[HID_USB], testkit::deviceHex("bi", 40))) << sims[HID_USB].cells().hex;
    // On this model the key number is the code minus 2, so 05 and 06 pressed together are reported
    // as "2:3+4": strip 2, keys 3 and 4. Routing key 3 comes as cell 3 of strip 0.
    ASSERT_EQ(sims[HID_USB].command("key 05 06"), "ok");
    ASSERT_EQ(sims[HID_USB].command("route 3"), "ok");
    ASSERT_TRUE(keys.waitFor(2, 5000));
    EXPECT_EQ(keys.events, (std::vector<std::string>{"2:3+4", "0:(3,0,1)"}));
    driver.close(1);
}

TEST_F(QuadelTest, BluetoothDisplaysAreMatchedByManufacturerAndName)
{
    struct Case {
        const char* strings;   // manufacturer|product
        // Whether the display answers the identity feature report. The third case repeats the
        // strings of the first with this off, and is then not taken.
        bool answers;
        const wchar_t* model;  // null: not taken
    } cases[] = {
        {"HumanWare Inc.|Brailliant BI 20X", true, L"HumanWare Chameleon/BI 20 X"},
        {"HumanWare|BrailleNote Touch 32 Plus", true, L"HumanWare BrailleNote Touch 32"},
        {"HumanWare Inc.|Brailliant BI 20X", false, nullptr},   // refuses the identity report
        {"Acme|Brailliant", true, nullptr},
        {"HumanWare|Keyboard", true, nullptr},
    };
    SimDisplay& bt = sims[HID_BLUETOOTH];
    // With the USB display gone, a unit found below can only be the Bluetooth one.
    sims[HID_USB].command("unplug");
    bt.command("plug");
    // Not the vendor id of the display's USB device, so manufacturer and product name have to
    // decide.
    bt.command("vendor 046d");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strings);
        ASSERT_EQ(bt.command(std::string("strings ") + c.strings), "ok");
        ASSERT_EQ(bt.command(std::string("feature ") + (c.answers ? "1" : "0")), "ok");
        // The Bluetooth display's cell count follows its name.
        bt.command(std::string("count ") + (std::string(c.strings).find("Touch") != std::string::npos ? "32" : "20"));
        int units = initialise();
        EXPECT_EQ(units, c.model ? 1 : 0);
        // The name is read from unit 1, which exists only if one was found.
        if (c.model && units == 1)
            EXPECT_EQ(modelName(), c.model);
    }
}

TEST_F(QuadelTest, SerialIdentityStoresTypeAndCellsAndKeysArriveWhole)
{
    sims[HID_USB].command("unplug");
    setPortsMask(1u << COM_TOUCH);
    // The simulator's counter is not set back here, so the test compares the difference.
    int queriesBefore = std::atoi(sims[COM_TOUCH].command("queries").c_str());
    ASSERT_EQ(initialise(), 1);
    // Two identity queries that were written are enough.
    EXPECT_EQ(std::atoi(sims[COM_TOUCH].command("queries").c_str()) - queriesBefore, 2);
    EXPECT_EQ(modelName(), L"HumanWare BrailleNote Touch 32");
    // The type is the 16 that SetUp gave the simulator.
    EXPECT_EQ(stored(L"type"), 16u);
    EXPECT_EQ(stored(L"cells"), 32u);
    EXPECT_EQ(stored(L"port"), DWORD(COM_TOUCH));
    EXPECT_EQ(stored(L"connection"), 0xFFFFFFFFu) << "detection does not store the connection";
    KeyRecord keys;
    open(keys);
    SimDisplay& d = sims[COM_TOUCH];
    ASSERT_EQ(driver.setDisplayStrip(1, 0, testkit::brailleText("note", 32).data()), RESULT_OK);
    EXPECT_TRUE(shows(d, testkit::deviceHex("note", 32))) << d.cells().hex;

    // The cases run in order on one open unit and build on each other: the first leaves 05 and 06
    // held and reports nothing, the second releases them and gets the chord. In the raw case the
    // length byte 0c announces 12 payload bytes; the first, 08, counts and gives key 6, and the
    // release that follows must still be recognised.
    struct Case {
        std::string command;
        std::vector<std::string> reported;
    } cases[] = {
        {"press 05 06", {}},
        {"release 05 06", {"2:3+4"}},
        {"route 3", {"0:(3,0,1)"}},
        {"split 07", {"2:5"}},   // each packet in two writes 20 ms apart
        {"key 21", {}},          // ignored on a BrailleNote Touch
        // A press whose payload is longer than a record keeps its first bytes.
        {"raw 1b 05 0c 08 00 00 00 00 00 00 00 00 00 00 00 1b 06 01 08", {"2:6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        keys.events.clear();
        ASSERT_EQ(d.command(c.command), "ok");
        // For a case that reports nothing the awaited count is 0, and the pause after it does the
        // checking.
        keys.waitFor(c.reported.size(), 3000);
        pumpFor(300);   // time for a key too many, which must not come
        EXPECT_EQ(keys.events, c.reported);
    }
    // A burst of 60 press and release pairs in one write: every key arrives.
    keys.events.clear();
    ASSERT_EQ(d.command("burst 60"), "ok");
    EXPECT_TRUE(keys.waitFor(60, 10000)) << keys.events.size() << " of 60";
    // Must stop the test on failure, since the loop indexes all 60 events.
    ASSERT_EQ(keys.events.size(), 60u);
    // The burst runs through keys 1 to 7 again and again: event 0 is key 1, event 7 is key 1 again
    // and event 59 is key 1 + 59 % 7 = 4. A lost or swapped key shows up at its index.
    for (size_t i = 0; i < 60; ++i)
        EXPECT_EQ(keys.events[i], "2:" + std::to_string(1 + i % 7)) << i;
    driver.close(1);
}

TEST_F(QuadelTest, SerialPortsAboveNineAndTheUsbSerialSearch)
{
    sims[HID_USB].command("unplug");
    // Keeps the COM5 display from answering, so that the unit found must be the one on COM12.
    sims[COM_TOUCH].command("silent 1");
    setPortsMask(1u << COM_HIGH);
    EXPECT_EQ(initialise(), 1) << "COM12 is probed when allowed";
    EXPECT_EQ(stored(L"port"), DWORD(COM_HIGH));
    EXPECT_EQ(modelName(), L"HumanWare Brailliant BI 40");

    // Not allowed, but listed as a port of the display's own USB-serial device.
    testkit::resetSettings(-1, QUADEL_KEY);
    // The first half left COM12 stored as the port, and the search below must not find it there.
    testkit::writeDword(L"port", 0, QUADEL_KEY);
    setPortsMask(0);
    // The counter-check: without a permitted or listed port nothing is found, so the unit found
    // further down is due to the registry entry.
    EXPECT_EQ(initialise(), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(USB_SERIAL) + L"\\SIM12\\Device Parameters").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: six characters of two bytes make 12.
    RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"COM12"), 12);
    RegCloseKey(key);
    EXPECT_EQ(initialise(), 1);
    EXPECT_EQ(stored(L"port"), DWORD(COM_HIGH));
    // SetUp does not send this command, so the test switches the display back on itself.
    sims[COM_TOUCH].command("silent 0");
}

// The shipped library asks the system's HID stack: even told to take Wine's
// own devices by their names, it takes none that does not answer as a display.
TEST(QuadelShipped, WinesOwnDevicesAreNeverTaken)
{
    std::vector<driver::HidDeviceEntry> devices = driver::WinHidBackend().list();
    // A separate folder, because the quadel.sdi written below has to lie beside the DLL without
    // touching the product folder.
    std::wstring folder = testkit::binFolder() + L"\\quadel_shipped_run";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW((testkit::productFolder() + L"\\quadel\\quadel.dll").c_str(), (folder + L"\\quadel.dll").c_str(), FALSE));
    std::string sdi = "[BluetoothHID]\r\n";
    int n = 0;
    for (const auto& d : devices) {
        if (!d.manufacturer.empty() && n == 0)
            sdi += "manufacturer=" + std::string(d.manufacturer.begin(), d.manufacturer.end()) + "\r\n";
        if (!d.product.empty()) {
            char key[16];
            // Counts only devices that have a product name, so the keys run Name00, Name01 and on
            // without gaps.
            snprintf(key, sizeof key, "Name%02d=", n++);
            sdi += key + std::string(d.product.begin(), d.product.end()) + "\r\n";
        }
    }
    HANDLE f = CreateFileW((folder + L"\\quadel.sdi").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, sdi.data(), DWORD(sdi.size()), &written, nullptr);
    // The file was opened without sharing, so it must be closed before the driver can read it.
    CloseHandle(f);
    testkit::resetSettings(0, QUADEL_KEY);
    DriverLibrary shipped;
    ASSERT_TRUE(shipped.load(folder + L"\\quadel.dll"));
    ASSERT_EQ(shipped.initialise(SETTINGS_PATH, 0), RESULT_OK);
    printf("%u HID devices of Wine's own listed\n", unsigned(devices.size()));
    EXPECT_EQ(shipped.control(DRIVER_CONTROL_NUM_BRAILLE), 0) << devices.size() << " devices listed:\n" << sdi;
    // Detection asked for explicitly has to return 1 and still leave the count at 0.
    EXPECT_EQ(shipped.control(DRIVER_CONTROL_DETECT), 1);
    EXPECT_EQ(shipped.control(DRIVER_CONTROL_NUM_BRAILLE), 0);
}

} // namespace
} // namespace zel::quadel::test
