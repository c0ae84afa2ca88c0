// The driver object: settings, detection over the connections, the timer,
// and the serial connection's detection rules.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "zel/testkit/framework_test_driver.h"
#include "zel/codes.h"

namespace zel::driver::test {
namespace {

// Runs the driver object against an in-memory environment and checks both the driver's fields and
// what the environment recorded. A test fills the environment first, because Initialise reads the
// settings, then builds the driver, initialises it and sends control codes or calls a connection
// directly. The entries in env.lines decide what a probe meets: a port without an entry fails to
// open, an empty FakeLine opens but stays silent, and answeringLine() is taken for a display. The
// environment is declared before the driver so that it outlives it.
const WChar* KEY = ZT("SOFTWARE\\Orvanel\\ZEL\\test");
// Machine values are looked up in the fake as "path|name", which is why the tests append "|Serial
// Ports" to this path.
const WString PORTS_KEY = W("SOFTWARE\\Orvanel\\ZEL");

// The cast is unchecked and relies on connection 0 of the test driver being the serial one.
CZelCommsSerial& serial(TestDriver& d) { return static_cast<CZelCommsSerial&>(*d.connections[0]); }

// Values missing from the registry leave the defaults: status 0 and connection -1. The "port"
// value feeds both savedPort and currentPort.
TEST(DriverSettings, InitialiseReadsEverySettingAndKeepsMissingOnes)
{
    FakeEnvironment env;
    env.dwords[W("manual")] = 1;
    env.dwords[W("port")] = 5;
    env.machine[PORTS_KEY + W("|Serial Ports")] = 0x30;
    TestDriver driver(env);
    driver.Initialise(KEY);
    EXPECT_EQ(env.keyPath, W("SOFTWARE\\Orvanel\\ZEL\\test"));
    EXPECT_EQ(driver.manual, 1u);
    EXPECT_EQ(driver.statusOption, 0);
    EXPECT_EQ(driver.connection, -1);
    EXPECT_EQ(serial(driver).allowedPorts, 0x30u);
    EXPECT_EQ(serial(driver).savedPort, 5);
    EXPECT_EQ(serial(driver).currentPort, 5);
    EXPECT_EQ(driver.moduleFolder, W("C:\\drv"));

    // Closed down and initialised again, the same object re-reads everything.
    driver.CloseAll();
    env.dwords[W("manual")] = 0;
    env.dwords[W("status")] = 1;
    driver.Initialise(KEY);
    EXPECT_EQ(driver.manual, 0u);
    EXPECT_EQ(driver.statusOption, 1);
}

// The stored manual value of 1 must not reach the driver when the key is refused. Detection still
// answers 1 with no unit found, so that answer means that it ran, not that a display is there.
TEST(DriverSettings, WithoutAKeyNothingIsReadOrWritten)
{
    FakeEnvironment env;
    env.keyOpenable = false;
    env.dwords[W("manual")] = 1;
    TestDriver driver(env);
    driver.Initialise(KEY);
    EXPECT_FALSE(driver.hasSettingsKey);
    EXPECT_EQ(driver.manual, 0u);
    EXPECT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
    EXPECT_EQ(driver.Control(DRIVER_CONTROL_NUM_BRAILLE), 0);
    EXPECT_EQ(env.dwords.size(), 1u);   // only the test's own value: nothing was written
}

struct ControlCase {
    int code, expected;
};

TEST(DriverControl, CodesAndTheirResults)
{
    FakeEnvironment env;
    env.lines[3] = answeringLine();
    env.machine[PORTS_KEY + W("|Serial Ports")] = 1u << 3;
    TestDriver driver(env);
    driver.Initialise(KEY);
    // The cases share one driver, so their order matters: the number of displays is 0 before the
    // detection and 1 after it. A code can carry an argument in its upper 16 bits, as the 44 does
    // here.
    const ControlCase cases[] = {
        {DRIVER_CONTROL_NUM_BRAILLE, 0}, {DRIVER_CONTROL_DETECT, 1}, {DRIVER_CONTROL_NUM_BRAILLE, 1},
        {DRIVER_CONTROL_NUM_SYNTH, 1},  {DRIVER_CONTROL_SET_LANGUAGE | (44 << 16), RESULT_NOT_SUPPORTED},
        {DRIVER_CONTROL_CONFIGURE, 0},  {99, RESULT_NOT_SUPPORTED},
    };
    for (const ControlCase& c : cases)
        EXPECT_EQ(driver.Control(c.code), c.expected) << c.code;
}

TEST(DriverDetection, FoundDisplayStoresPortAndConnectionAndStartsTheTimer)
{
    FakeEnvironment env;
    env.lines[3] = answeringLine();
    // This mask allows ports 1 to 15, so the scan order decides. Ports 1 and 2 have no line and
    // fail to open, port 3 answers, and nothing after it is tried.
    env.machine[PORTS_KEY + W("|Serial Ports")] = 0xFFFF;
    TestDriver driver(env);
    driver.Initialise(KEY);
    ASSERT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
    EXPECT_EQ(driver.unitCount, 1u);
    EXPECT_EQ(driver.connection, 0);
    EXPECT_EQ(env.dwords[W("port")], 3u);
    EXPECT_EQ(env.dwords[W("connection")], 0u);
    EXPECT_EQ(env.timerPeriod, 120u);
    // A unit's index counts from 0 while UnitFor counts from 1, so index 0 here and UnitFor(1)
    // below are the same unit.
    EXPECT_EQ(driver.connections[0]->unitIndex, 0);
    EXPECT_EQ(env.openAttempts, (std::vector<int>{1, 2, 3}));   // COM1 and COM2 were tried first
    WChar name[8];
    // GetName answers the length without the terminating zero, 4 for "COM3".
    EXPECT_EQ(driver.connections[0]->GetName(name, 8), 4u);
    EXPECT_EQ(WString(name), W("COM3"));
    EXPECT_EQ(driver.DeviceInfoText(), W("Test Model on COM3\r\n"));

    // A second detection closes the open unit and makes a new one.
    CBrailleUnit* first = driver.UnitFor(1);
    // The unit is opened so that the second detection has an open one to close. Afterwards the
    // unit is fetched again instead of using first, because detection has replaced it.
    ASSERT_EQ(first->Open(nullptr, nullptr), RESULT_OK);
    ASSERT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
    EXPECT_EQ(driver.created, 2);
    EXPECT_FALSE(driver.UnitFor(1)->isOpen);
}

TEST(DriverDetection, NoDisplayLeavesNoUnitAndNoConnection)
{
    FakeEnvironment env;
    env.lines[1] = FakeLine{};   // a port that opens but says nothing
    TestDriver driver(env);
    driver.Initialise(KEY);
    EXPECT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
    EXPECT_EQ(driver.Control(DRIVER_CONTROL_NUM_BRAILLE), 0);
    EXPECT_EQ(driver.connection, -1);
    EXPECT_EQ(driver.UnitFor(1), nullptr);
    // Unit numbers start at 1, so 0 and negative numbers give null whatever has been detected.
    EXPECT_EQ(driver.UnitFor(0), nullptr);
    EXPECT_EQ(driver.UnitFor(-1), nullptr);
    EXPECT_EQ(env.timerStarts, 0);
    EXPECT_EQ(env.dwords[W("port")], 0u);   // "port" is stored unchanged
    // A failed automatic detection writes no connection at all, unlike manual mode, where a silent
    // port stores -1.
    EXPECT_EQ(env.dwords.count(W("connection")), 0u);
}

TEST(DriverDetection, ManualModeUsesOnlyTheSavedPort)
{
    struct Case {
        const char* name;
        int32_t connection;
        int savedPort;
        bool found;
        std::vector<int> opened;
        std::optional<uint32_t> storedConnection;
    };
    // A connection of -1 means that the value is not written beforehand, and an empty
    // storedConnection means that it must still be absent at the end.
    const Case cases[] = {
        {"saved port answers", 0, 4, true, {4}, 0},
        {"saved port silent: connection cleared, port kept", 0, 5, false, {5}, uint32_t(-1)},
        {"no connection: nothing happens", -1, 4, false, {}, std::nullopt},
        {"connection beyond the list: nothing happens", 3, 4, false, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No port mask is set, which would allow only COM1 and COM2 in a scan. That ports 4 and 5
        // are opened shows that manual mode goes by the saved port and not by the mask.
        FakeEnvironment env;
        env.lines[4] = answeringLine();
        env.lines[5] = FakeLine{};
        env.dwords[W("manual")] = 1;
        env.dwords[W("port")] = uint32_t(c.savedPort);
        if (c.connection != -1)
            env.dwords[W("connection")] = uint32_t(c.connection);
        TestDriver driver(env);
        driver.Initialise(KEY);
        driver.Control(DRIVER_CONTROL_DETECT);
        EXPECT_EQ(driver.unitCount, c.found ? 1u : 0u);
        EXPECT_EQ(env.openAttempts, c.opened);
        // find() is used because operator[] would create the entry and hide that it was absent.
        auto it = env.dwords.find(W("connection"));
        EXPECT_EQ(it == env.dwords.end() ? std::nullopt : std::optional<uint32_t>(it->second), c.storedConnection);
        if (!c.opened.empty())
            EXPECT_EQ(env.dwords[W("port")], uint32_t(c.savedPort));
        // In the silent case the registry gets -1 while the driver's own field stays 0, so the two
        // differ on purpose until the settings are read again.
        EXPECT_EQ(driver.connection, c.connection);   // the field keeps its value
    }
}

TEST(DriverTimer, OnlyOpenUnitsAreRefreshedAndPolled)
{
    FakeEnvironment env;
    env.lines[3] = answeringLine();
    env.machine[PORTS_KEY + W("|Serial Ports")] = 1u << 3;
    TestDriver driver(env);
    driver.Initialise(KEY);
    driver.Control(DRIVER_CONTROL_DETECT);
    CBrailleUnit* unit = driver.UnitFor(1);
    // The timer already runs after detection, but the unit is not open yet, so two ticks must
    // write nothing.
    env.tick(2);
    EXPECT_EQ(driver.writes, 0);
    ASSERT_EQ(unit->Open(nullptr, nullptr), RESULT_OK);
    // The assignment replaces whatever the line still held, so exactly 9 and 8 are there for the
    // next tick to parse.
    env.lines[3].waiting = {9, 8};
    env.tick();
    EXPECT_EQ(driver.writes, 1);
    EXPECT_EQ(driver.parsed, (std::vector<uint8_t>{9, 8}));
    EXPECT_EQ(unit->Close(), RESULT_OK);
    // The size is taken after Close, so anything that closing itself sends is not counted against
    // the ticks that follow.
    size_t written = env.lines[3].written.size();
    env.lines[3].waiting = {7};
    env.tick(2);
    EXPECT_EQ(driver.parsed.size(), 2u);            // no input read while closed
    EXPECT_EQ(env.lines[3].written.size(), written);
    driver.CloseAll();
    EXPECT_EQ(env.timerDriver, nullptr);
}

// ---------------------------------------------------------------- serial rules

TEST(SerialRules, PortNames)
{
    const std::pair<int, const char*> cases[] = {{1, "COM1"}, {9, "COM9"}, {10, "\\\\.\\COM10"}, {255, "\\\\.\\COM255"}};
    for (auto [port, name] : cases)
        EXPECT_EQ(portDeviceName(port), W(name)) << port;
}

TEST(SerialRules, FtdiCandidatesMatchWholeAndCaseSensitively)
{
    constexpr std::u16string_view hexaranLike[] = {u"VID_0403&PID_FE70", u"VID_0904&PID_2001"};
    constexpr std::u16string_view selvaneLike[] = {u"VID_0403&PID_FE76"};
    struct Case {
        const char* id;
        const char* port;
        int inFirst, inSecond;
    };
    // The result is the port number, or 0 for no match. An id counts only if it is the FTDIBUS
    // prefix followed by exactly one entry of the list: other case, extra text, a missing digit or
    // another bus all give 0. The port must also be COM with a number, so "LPT1" and "COM" fail
    // despite a listed id.
    const Case cases[] = {
        {"FTDIBUS\\COMPORT&VID_0403&PID_FE70", "COM7", 7, 0},
        {"ftdibus\\comport&vid_0403&pid_fe70", "COM7", 0, 0},
        {"FTDIBUS\\COMPORT&VID_0403&PID_FE70&extra", "COM7", 0, 0},
        {"FTDIBUS\\COMPORT&VID_0403&PID_FE7", "COM7", 0, 0},
        {"USB\\VID_0403&PID_FE70", "COM7", 0, 0},
        {"FTDIBUS\\COMPORT&VID_0403&PID_FE76", "COM12", 0, 12},
        {"FTDIBUS\\COMPORT&VID_0904&PID_2001", "LPT1", 0, 0},
        {"FTDIBUS\\COMPORT&VID_0904&PID_2001", "COM", 0, 0},
    };
    for (const Case& c : cases) {
        ComPortEntry e{W(c.id), W(c.port)};
        EXPECT_EQ(ftdiCandidatePort(e, hexaranLike), c.inFirst) << c.id << " " << c.port;
        EXPECT_EQ(ftdiCandidatePort(e, selvaneLike), c.inSecond) << c.id << " " << c.port;
    }
}

TEST(SerialRules, ProbingFollowsTheMaskAndTheScanIgnoresIt)
{
    struct Case {
        const char* name;
        std::optional<uint32_t> mask;
        std::vector<ComPortEntry> ftdi;
        int displayOn;
        std::vector<int> opened;
        int foundOn;
    };
    // A missing mask and a mask of 0 differ: the first allows COM1 and COM2, the second none.
    // Listed FTDI ports are tried after the mask's ports and need no bit, so COM7 follows 1 and 2,
    // and COM12 is reached with a mask of 0.
    const Case cases[] = {
        {"no mask: COM1 and COM2 only", std::nullopt, {}, 3, {1, 2}, 0},
        {"mask with COM3", 1u << 3, {}, 3, {3}, 3},
        {"mask bit 0 names no port", 1u, {}, 3, {}, 0},
        {"allow-listed FTDI port on COM7", std::nullopt,
         {{W("FTDIBUS\\COMPORT&VID_0403&PID_FE70"), W("COM7")}}, 7, {1, 2, 7}, 7},
        {"FTDI port not on the list", 0u, {{W("FTDIBUS\\COMPORT&VID_0403&PID_6001"), W("COM7")}}, 7, {}, 0},
        {"FTDI port above 9", 0u, {{W("FTDIBUS\\COMPORT&VID_0403&PID_FE70"), W("COM12")}}, 12, {12}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment env;
        // All five ports can be opened, so the recorded attempts show the driver's choice of ports
        // and not which of them exist.
        for (int p : {1, 2, 3, 7, 12})
            env.lines[p] = p == c.displayOn ? answeringLine() : FakeLine{};
        if (c.mask)
            env.machine[PORTS_KEY + W("|Serial Ports")] = *c.mask;
        env.comPorts = c.ftdi;
        TestDriver driver(env);
        driver.Initialise(KEY);
        bool found = driver.connections[0]->Detect(true);
        EXPECT_EQ(found, c.foundOn != 0);
        EXPECT_EQ(env.openAttempts, c.opened);
        if (found)
            EXPECT_EQ(env.dwords[W("port")], uint32_t(c.foundOn));
        EXPECT_FALSE(driver.connections[0]->IsOpen());   // every probe closes its port
    }
}

TEST(SerialRules, OpenUsesTheFixedLineSettings)
{
    FakeEnvironment env;
    env.lines[3] = answeringLine();
    TestDriver driver(env);
    // The port is set directly and Initialise is not called, so the line settings checked below
    // cannot come from the registry.
    serial(driver).currentPort = 3;
    ASSERT_TRUE(driver.connections[0]->Open());
    // This refers into the port object, so the settings are compared before the connection is
    // closed.
    const LineSettings& s = env.lastPort->settings;
    EXPECT_EQ(s.baudRate, 19200u);
    EXPECT_EQ((std::tuple{s.dataBits, s.parity, s.stopBits}), (std::tuple{8, 0, 0}));
    EXPECT_EQ((std::tuple{s.outxCtsFlow, s.outX, s.inX, s.dtrControl, s.rtsControl}),
              (std::tuple{false, false, false, 0, 0}));
    EXPECT_EQ((std::tuple{s.xonLimit, s.xoffLimit, s.xonChar, s.xoffChar}), (std::tuple{100, 100, 0x11, 0x13}));
    uint8_t text[] = "ab";
    EXPECT_EQ(driver.connections[0]->Write(text, 0, 0), 2u);   // length 0: a NUL-terminated string
    EXPECT_TRUE(driver.connections[0]->Close());
    // Closing twice answers false the second time, and reading or writing a closed connection
    // moves 0 bytes.
    EXPECT_FALSE(driver.connections[0]->Close());
    EXPECT_EQ(driver.connections[0]->Read(text, 2, 0), 0u);
    EXPECT_EQ(driver.connections[0]->Write(text, 2, 0), 0u);
    // Port 0 stands for no port, so opening must fail.
    serial(driver).currentPort = 0;
    EXPECT_FALSE(driver.connections[0]->Open());
}

} // namespace
} // namespace zel::driver::test
