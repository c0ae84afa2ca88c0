// Every braille driver end to end: the server loads it (in process, or in a
// driver host), finds its simulated display, a client of Zel32 writes text
// that the display shows, and a routing key pressed on the display comes
// back to the client. One row per driver.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zel/testkit/sim_display.h"
#include "zel/testkit/braille_driver.h"
#include "zel/codes.h"
#include "zel/testkit/install.h"
#include "zel/testkit/key_window.h"
#include "zel/testkit/process.h"
#include "zel/testkit/server_harness.h"
#include "zel/zel32.h"

namespace zel::test {
namespace {

using sim::SimDisplay;
using testkit::brailleText;
using testkit::deviceHex;

constexpr UINT KEY_MESSAGE = WM_APP + 21;
constexpr int32_t UNIT = 1;
constexpr int32_t HANDLE_ = int32_t(BRAILLE_HANDLE_TAG | 1);

// One driver and how its simulated display is reached.
struct DriverRow {
    const char* name;                        // the product's driver folder, library and settings key
    std::vector<testkit::TestFile> testFiles;   // test builds and stand-ins, into the install folder
    int simulator;                           // the display's control connection (ZEL_SIM)
    std::vector<std::string> setUp;          // simulator commands before the server starts
    long long portsMask;                     // "Serial Ports", -1: none
    uint32_t cells;
    const wchar_t* model;
    // Whether the display shows `hex` (the device bytes of its cells).
    std::function<bool(SimDisplay&, const std::string& hex)> shows;
    std::vector<std::string> pressRouting3;  // simulator commands: routing key over cell 3
    const char* label = nullptr;             // the test's name when two rows share a driver
    std::vector<std::string> pressChord = {};  // simulator commands: keys 0, 1, 3 and 4 together
    bool replug = false;                     // unplugged and plugged back, the display works again
};

bool cellsPrefixed(const std::string& reply, const std::string& hex)
{
    size_t space = reply.find(' ');
    return space != std::string::npos && reply.compare(space + 1, hex.size(), hex) == 0;
}

const DriverRow ROWS[] = {
    {"tavrin", {}, 3, {}, 1 << 3, 40, L"Wine Sim 40",
     [](SimDisplay& d, const std::string& hex) { return d.cells().hex.compare(0, hex.size(), hex) == 0; },
     {"route 3"}, nullptr, {"keys 1b 00 00 00"}, true},
    {"hexaran", {}, 4, {}, 1 << 4, 40, L"VarioUltra 40",
     [](SimDisplay& d, const std::string& hex) { return d.cells().hex.compare(0, hex.size(), hex) == 0; },
     {"route 3"}, "hexaran_serial", {"keys 1b 00 00 00"}, true},
    {"hexaran", {{L"hexaran_sim\\hexaran.dll", L"hexaran\\hexaran.dll"}}, 100, {}, 0, 40, L"Vario340",
     [](SimDisplay& d, const std::string& hex) { return d.cells().hex.compare(0, hex.size(), hex) == 0; },
     {"route 3"}, "hexaran_hid", {"keys 1b 00 00 00"}, true},
    {"selvane", {}, 5, {}, 1 << 5, 80, L"Selvane 80",
     [](SimDisplay& d, const std::string& hex) { return d.cells().hex.compare(0, hex.size(), hex) == 0; },
     {"route 3"}, nullptr, {"keys 1b"}, true},
    {"focus", {{L"focus_standin\\full\\FSBrlDspAPI.DLL", L"FSBrlDspAPI.DLL"}}, 0,
     {"display USB|focus|40|3.2"}, -1, 40, L"Freedom Scientific Focus (40 cell)",
     [](SimDisplay& d, const std::string& hex) { return cellsPrefixed(d.command("cells USB"), hex); },
     {"event USB 1 0x00010304"}},
    // The test build, whose HID backend is the simulator's.
    {"quadel", {{L"quadel_sim\\quadel.dll", L"quadel\\quadel.dll"}}, 1, {}, -1, 40, L"HumanWare Brailliant BI 40",
     [](SimDisplay& d, const std::string& hex) { return d.cells().hex.compare(0, hex.size(), hex) == 0; },
     {"route 3"}, "quadel_hid", {"key 02 03 05 06"}},
    {"quadel", {}, 6, {}, 1 << 6, 40, L"HumanWare Brailliant BI 40",
     [](SimDisplay& d, const std::string& hex) { return d.cells().hex.compare(0, hex.size(), hex) == 0; },
     {"route 3"}, "quadel_serial", {"key 02 03 05 06"}},
};

void writeFile(const std::wstring& path, const std::string& text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(f);
}

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

using Param = std::tuple<size_t, bool>;   // row, hosted

class AllDrivers : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        const DriverRow& row = ROWS[std::get<0>(GetParam())];
        bool hosted = std::get<1>(GetParam());
        std::wstring name = wide(row.name);
        testkit::resetSettings(row.portsMask, (L"SOFTWARE\\Orvanel\\ZEL\\" + name).c_str());
        // The settings of an earlier server would leave the driver waiting to be loaded.
        wchar_t appData[MAX_PATH];
        GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
        DeleteFileW((std::wstring(appData) + L"\\Orvanel\\ZEL\\ZELDriver.ini").c_str());

        std::wstring folder = testkit::installProduct(name + (hosted ? L"_hosted" : L"_direct"), {{name}, row.testFiles});
        ASSERT_FALSE(folder.empty());
        std::wstring drivers = folder + L"\\" + name;
        writeFile(drivers + L"\\" + name + L".sdi", std::string("[ZEL Driver]\r\nname=") + row.name + "\r\ndriver=" +
                                                        row.name + ".dll\r\nenabled=1\r\nexternal=" +
                                                        (hosted ? "1" : "0") + "\r\n");
        ASSERT_TRUE(display.connect(row.simulator));
        for (const std::string& c : row.setUp)
            ASSERT_EQ(display.command(c), "ok") << c;
        ASSERT_TRUE(testkit::startServer(server, folder, L"/s"));
        ASSERT_NE(testkit::waitForServerWindow(share, server, 30000), nullptr);
    }
    void TearDown() override
    {
        ZelCloseBraille(HANDLE_);
        ZelEnd();
        if (HWND w = testkit::waitForServerWindow(share, server, 1000))
            PostMessageW(w, WM_QUIT_REQUEST, 0, 0);
        if (server.waitExit(15000) == -1000)
            server.kill();
    }
    testkit::KeyWindow window{KEY_MESSAGE};
    SimDisplay display;
    testkit::ChildProcess server;
    testkit::SharedView share;
};

TEST_P(AllDrivers, DetectedShowsTextAndSendsKeysBack)
{
    const DriverRow& row = ROWS[std::get<0>(GetParam())];
    ASSERT_EQ(ZelInit(CLIENT_MODE_ALWAYS, window.handle(), KEY_MESSAGE), 0);
    // Detection runs when the server loads the driver: the unit appears.
    int32_t handle = 0;
    testkit::waitUntilPumping([&] { return ZelOpenBraille(UNIT, &handle) == 0; }, 20000);
    ASSERT_EQ(handle, HANDLE_) << "no unit was detected";
    BrailleInfoEx info{};
    ASSERT_EQ(ZelQueryBrailleEx(UNIT, &info, sizeof info, 44), 0);
    EXPECT_STREQ(info.modelName, row.model);
    StripInfo display0{};
    for (uint32_t s = 0; s < info.stripCount; ++s) {
        StripInfo strip{};
        ASSERT_EQ(ZelQueryStrip(UNIT, s, &strip, sizeof strip, 44), 0);
        if (s == 0)
            display0 = strip;
    }
    ASSERT_EQ(display0.count, row.cells);

    ASSERT_EQ(ZelSetDisplayStrip(HANDLE_, 0, brailleText("hello", row.cells).data()), 0);
    std::string hex = deviceHex("hello", row.cells);
    EXPECT_TRUE(testkit::waitUntilPumping([&] { return row.shows(display, hex); }, 5000))
        << "the display does not show the text";

    for (const std::string& c : row.pressRouting3)
        ASSERT_EQ(display.command(c), "ok") << c;
    ASSERT_TRUE(window.waitFor(1, 5000)) << "no key came back";
    uint32_t unit = 0;
    int32_t strip = -1, length = 0;
    uint8_t data[64] = {};
    length = sizeof data;
    ASSERT_EQ(ZelGetButtonPressed(window.keys[0].first, window.keys[0].second, &unit, &strip, data, &length), 0);
    RoutingKey key{};
    memcpy(&key, data, sizeof key);
    EXPECT_EQ((std::tuple{unit, strip, key.cell, key.row, key.action}), (std::tuple{1u, 0, 3, 0, 1}));

    if (!row.pressChord.empty()) {
        size_t before = window.keys.size();
        for (const std::string& c : row.pressChord)
            ASSERT_EQ(display.command(c), "ok") << c;
        // The chord is one event when its keys go up.
        std::vector<uint8_t> bits;
        testkit::waitUntilPumping([&] {
            for (size_t i = before; i < window.keys.size() && bits.empty(); ++i) {
                length = sizeof data;
                if (ZelGetButtonPressed(window.keys[i].first, window.keys[i].second, &unit, &strip, data, &length) ==
                        0 && strip == 2)
                    bits.assign(data, data + length);
            }
            return !bits.empty();
        }, 5000);
        ASSERT_FALSE(bits.empty()) << "no chord came back";
        EXPECT_EQ(bits[0], 0x1B);   // keys 0, 1, 3 and 4
    }

    if (row.replug) {
        // Unplugged: requests still return, and nothing hangs or crashes.
        ASSERT_EQ(display.command("unplug"), "ok");
        DWORD start = GetTickCount();
        ZelSetDisplayStrip(HANDLE_, 0, brailleText("gone", row.cells).data());
        testkit::pumpFor(600);   // the driver's timer meets the missing display a few times
        EXPECT_LT(GetTickCount() - start, 3000u);
        EXPECT_TRUE(server.running());
        // Plugged back and reopened, the display shows cells again.
        ASSERT_EQ(display.command("plug"), "ok");
        ASSERT_EQ(ZelCloseBraille(HANDLE_), 0);
        ASSERT_EQ(ZelOpenBraille(UNIT, &handle), 0);
        ASSERT_EQ(ZelSetDisplayStrip(HANDLE_, 0, brailleText("back", row.cells).data()), 0);
        hex = deviceHex("back", row.cells);
        EXPECT_TRUE(testkit::waitUntilPumping([&] { return row.shows(display, hex); }, 5000))
            << "the display does not show the text after replugging";
    }
}

std::string rowName(const ::testing::TestParamInfo<Param>& info)
{
    const DriverRow& row = ROWS[std::get<0>(info.param)];
    return std::string(row.label ? row.label : row.name) + (std::get<1>(info.param) ? "_Hosted" : "_InProcess");
}

INSTANTIATE_TEST_SUITE_P(Drivers, AllDrivers,
                         ::testing::Combine(::testing::Range(size_t(0), std::size(ROWS)), ::testing::Bool()), rowName);

} // namespace
} // namespace zel::test
