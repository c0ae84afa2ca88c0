// The hexaran device against a scripted serial line and a scripted HID
// device: identity both ways, the display packet of each form, input
// packets as a table, the model table, and the doubled-1B and routing-bitmap
// framing of real displays.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "zel/testkit/fake_driver_environment.h"
#include "hexaran_driver.h"
#include "hexaran_models.h"
#include "zel/testkit/framework_test_driver.h"
#include "zel/testkit/wait_until.h"
#include "zel/codes.h"

namespace zel::hexaran {
namespace {

using namespace zel::driver;
using namespace zel::driver::test;
using Bytes = std::vector<uint8_t>;

const WChar* KEY = ZT("SOFTWARE\\Orvanel\\ZEL\\hexaran");

// Stands for the framing of data bytes on the serial line: each 1B goes out twice, so a lone 1B
// can only start a packet. {05, 1B} becomes {05, 1B, 1B}.
Bytes doubled(const Bytes& data)
{
    Bytes out;
    for (uint8_t b : data) {
        out.push_back(b);
        if (b == 0x1B)
            out.push_back(b);
    }
    return out;
}

// The name field is 16 bytes wide: a shorter name is filled up with zeros, a longer one is cut.
// "VarioUltra 40" has 13 characters and gets three zeros.
Bytes nameBytes(std::string name)
{
    name.resize(16, '\0');
    return Bytes(name.begin(), name.end());
}

// The script answers the identity request by queueing both reply packets as waiting input. It
// captures cells and name by value because it runs long after this function has returned.
FakeLine serialDisplay(uint8_t cells, const std::string& name)
{
    FakeLine line;
    line.respond = [cells, name](FakeLine& l, const Bytes& bytes) {
        // Only a write of exactly these four bytes is answered, so both requests must arrive in
        // one write. Display packets bring no input.
        if (bytes != Bytes{0x1B, 0x01, 0x1B, 0x84})
            return;
        Bytes reply{0x1B, 0x01};
        for (uint8_t b : doubled({cells}))
            reply.push_back(b);
        // This 1B starts the second packet, so it stays single; only the data goes through
        // doubled().
        reply.push_back(0x1B);
        reply.push_back(0x84);
        for (uint8_t b : doubled(nameBytes(name)))
            reply.push_back(b);
        l.waiting.insert(l.waiting.end(), reply.begin(), reply.end());
    };
    return line;
}

void usbDisplay(FakeHid& hid, uint8_t cells, const std::string& name)
{
    hid.respond = [cells, name](FakeHid& h, const Bytes& report) {
        // One type byte and 16 name bytes leave byte 17 zero. The cell count reply uses only bytes
        // 0 and 1.
        Bytes reply(18, 0);
        if (report[0] == 0x02 && report[1] == 0x01) {
            reply[0] = 0x01;
            reply[1] = cells;
        } else if (report[0] == 0x02 && report[1] == 0x84) {
            reply[0] = 0x84;
            Bytes n = nameBytes(name);
            std::copy(n.begin(), n.end(), reply.begin() + 1);
        } else {
            // Other reports, such as the display packets that start with 01, get no reply.
            return;
        }
        h.send(reply);
    };
}

// The display is scripted in env first, then the driver is initialised, detects it and opens the
// unit. env is declared before driver so that it is destroyed after it.
struct Hexaran : ::testing::Test {
    void initialise(bool status)
    {
        // Bit n of the mask stands for COMn, so this is 8 and allows COM3, the line that
        // startSerial scripts.
        env.machine[W("SOFTWARE\\Orvanel\\ZEL|Serial Ports")] = 1u << 3;
        if (status)
            env.dwords[W("status")] = 1;
        driver = std::make_unique<CHexaranDriver>(env);
        driver->Initialise(KEY);
    }
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    void openUnit()
    {
        unit = driver->UnitFor(1);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->Open(&KeyLog::callback, &keys), RESULT_OK);
        keys.bytes = HXR_KEY_BYTES;
    }
    // A display of `cells` cells on COM3, detected and opened.
    void startSerial(uint8_t cells, bool status = false, const std::string& name = "VarioUltra 40")
    {
        env.lines[3] = serialDisplay(cells, name);
        initialise(status);
        ASSERT_EQ(driver->Control(DRIVER_CONTROL_DETECT), 1);
        openUnit();
        // Drops the identity request from the log, so that a test compares only the bytes it
        // caused itself.
        env.lines[3].written.clear();
    }
    // The report length is twice the cell count, 80 bytes for 40 cells. The function returns a
    // value, so it has to use EXPECT: ASSERT works only in functions returning void.
    FakeHid& startUsb(uint16_t product, uint8_t cells, const std::string& name, bool status = false)
    {
        FakeHid& hid = env.addHid(0x0904, product, 2 * cells);
        usbDisplay(hid, cells, name);
        initialise(status);
        EXPECT_EQ(driver->Control(DRIVER_CONTROL_DETECT), 1);
        openUnit();
        return hid;
    }
    // All bytes are queued before the single tick, so several packets, or a cut one, are handled
    // in one pass.
    void feed(const Bytes& bytes)
    {
        for (uint8_t b : bytes)
            env.lines[3].waiting.push_back(b);
        env.tick();
    }
    FakeEnvironment env;
    std::unique_ptr<CHexaranDriver> driver;
    CBrailleUnit* unit = nullptr;
    KeyLog keys;
};

TEST_F(Hexaran, SerialIdentityGivesCellsAndNameAndTheSerialConnection)
{
    startSerial(40);
    EXPECT_EQ(driver->cellCount, 40u);
    EXPECT_EQ(driver->modelName, W("VarioUltra 40"));
    EXPECT_EQ(env.dwords[W("cells")], 40u);
    EXPECT_EQ(env.strings[W("name")], W("VarioUltra 40"));
    // The serial connection is the second one: its index is stored.
    EXPECT_EQ(env.dwords[W("connection")], 1u);
    EXPECT_EQ(env.dwords[W("port")], 3u);
    // Without the status option all 40 cells belong to the display strip.
    EXPECT_EQ(unit->strips[HXR_STRIP_DISPLAY]->info.count, 40u);
    EXPECT_EQ(unit->strips[HXR_STRIP_BUTTONS]->info.count, 29u);
}

TEST_F(Hexaran, SerialDisplayPacketDoublesEveryEscape)
{
    // With the status option, 8 cells split into two status cells, one blank separator and five
    // display cells.
    startSerial(8, true);
    DisplayCell cells[5] = {{0x01, 0}, {0xFF, 0}, {0, 0}, {0, 0}, {0x10, 0}};
    // BrailleCell bits 0 to 3 are dots 1, 4, 2 and 5: device byte 1B.
    DisplayCell status[2] = {{0x0F, 0}, {0, 0}};
    ASSERT_EQ(unit->SetDisplay(HXR_STRIP_DISPLAY, cells), RESULT_OK);
    ASSERT_EQ(unit->SetDisplay(HXR_STRIP_STATUS, status), RESULT_OK);
    env.tick();
    // After the header 1B 01 come the status cells 1B (doubled) and 00, the separator 00, then the
    // display cells. Pattern 10 is bit 4, which is dot 3, so the last device byte is 04. Both
    // strips travel in one packet.
    EXPECT_EQ(env.lines[3].written, (Bytes{0x1B, 0x01, 0x1B, 0x1B, 0x00, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x04}));
    // An unchanged display is not sent again.
    env.lines[3].written.clear();
    env.tick();
    EXPECT_TRUE(env.lines[3].written.empty());
}

// Routing numbers count from 1 over the whole display: 5 gives cell 4, but with status cells 1 and
// 2 are status, 3 is the separator and 4 is display cell 0. In the bitmap, byte 2 is 12 hex, whose
// highest bit is 4, so the cell is 2 * 8 + 4 = 20.
TEST_F(Hexaran, InputPacketsAsATable)
{
    // Key numbers are 8 * key byte + bit. Packet 33 carries key byte 2 first, then key byte 1: 01
    // gives key 16, and 1B gives 8, 9, 11 and 12. Packet 34 with 02 gives 3 * 8 + 1 = 25.
    struct Case {
        const char* name;
        bool status;
        Bytes line;
        std::vector<std::string> events;   // "strip:cell:row:action" or "keys:k,k"
    } cases[] = {
        {"routing key 5", false, {0x1B, 0x27, 0x05}, {"0:4:0:1"}},
        {"routing key 0 is none", false, {0x1B, 0x27, 0x00}, {}},
        {"status key 1", true, {0x1B, 0x27, 0x01}, {"1:0:0:1"}},
        {"separator", true, {0x1B, 0x27, 0x03}, {}},
        {"first display key with status", true, {0x1B, 0x27, 0x04}, {"0:0:0:1"}},
        // A routing key 27 is a doubled 1B like any data byte.
        {"routing key 27", false, {0x1B, 0x27, 0x1B, 0x1B}, {"0:26:0:1"}},
        // Bitmap of a 40-cell display: 5 bytes; the first set byte's highest bit.
        {"bitmap", false, {0x1B, 0x22, 0x00, 0x00, 0x12, 0x00, 0x00}, {"0:20:0:1"}},
        {"empty bitmap", false, {0x1B, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00}, {}},
        // Extra bitmap bytes before the next ESC belong to no packet.
        {"long bitmap", false, {0x1B, 0x22, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0x1B, 0x27, 0x02},
         {"0:32:0:1", "0:1:0:1"}},
        // Dots 1-2-4-5 are key byte 1B: doubled, and the release is not lost.
        {"chord 1B", false, {0x1B, 0x24, 0x1B, 0x1B, 0x1B, 0x24, 0x00}, {"keys:0,1,3,4"}},
        {"key bytes 1 and 2", false, {0x1B, 0x33, 0x01, 0x1B, 0x1B, 0x1B, 0x33, 0x00, 0x00}, {"keys:8,9,11,12,16"}},
        {"key byte 3", false, {0x1B, 0x34, 0x02, 0x1B, 0x34, 0x00}, {"keys:25"}},
        // A single 1B inside a packet starts the next packet.
        {"cut packet", false, {0x1B, 0x33, 0x01, 0x1B, 0x27, 0x07}, {"0:6:0:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env = FakeEnvironment();
        // The log outlives a case, so events of the case before would otherwise be counted again.
        keys.events.clear();
        startSerial(40, c.status);
        feed(c.line);
        std::vector<std::string> seen;
        for (const KeyLog::Event& e : keys.events) {
            if (e.strip == HXR_STRIP_BUTTONS) {
                std::string k = "keys:";
                // "keys:" is five characters long, so the comma is left out before the first key
                // only.
                for (int key : KeyLog::keys(e))
                    k += (k.size() > 5 ? "," : "") + std::to_string(key);
                seen.push_back(k);
            } else {
                RoutingKey r = KeyLog::routing(e);
                seen.push_back(std::to_string(e.strip) + ":" + std::to_string(r.cell) + ":" + std::to_string(r.row) +
                               ":" + std::to_string(r.action));
            }
        }
        // A chord is expected once, although its press and its release are two packets. EXPECT
        // lets the remaining cases run after a mismatch.
        EXPECT_EQ(seen, c.events);
        // The driver was built on env, so it must be gone before the next round overwrites env.
        driver.reset();
    }
}

// Two status cells and a separator would use up all three cells, so the status strip gets none and
// the display strip keeps all three.
TEST_F(Hexaran, StatusOptionOnATinyDisplayDoesNotUnderflow)
{
    startSerial(3, true);
    EXPECT_EQ(unit->strips[HXR_STRIP_DISPLAY]->info.count, 3u);
    EXPECT_EQ(unit->strips[HXR_STRIP_STATUS]->info.count, 0u);
}

TEST_F(Hexaran, UsbIdentifiesByIdAndReportsAndTheNameServesTheNextStart)
{
    env.addHid(0x0904, 0x7777, 64);   // not of the family table
    // The display reports an empty name, so the expected "Vario340" has to come from the model
    // table, by product 6201 and 40 cells.
    FakeHid& hid = startUsb(0x6201, 40, "");
    EXPECT_EQ(driver->connection, HXR_CONNECTION_USB);
    EXPECT_EQ(env.dwords[W("cells")], 40u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(unit->info.modelName)), u"Vario340");
    // Every output report is padded to the device's length.
    for (const Bytes& r : hid.writes())
        EXPECT_EQ(r.size(), 80u);

    // Saved cells, name and connection: the next start builds the unit at once.
    driver.reset();
    // A name that neither the display nor the table gives, so finding it below proves that it was
    // read from the settings. No detection is run before UnitFor.
    env.strings[W("name")] = W("Vario Stored");
    env.dwords[W("connection")] = HXR_CONNECTION_USB;
    driver = std::make_unique<CHexaranDriver>(env);
    driver->Initialise(KEY);
    ASSERT_NE(driver->UnitFor(1), nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(driver->UnitFor(1)->info.modelName)),
              u"Vario Stored");
}

TEST_F(Hexaran, UsbReportsArePacketsWithoutEscapes)
{
    FakeHid& hid = startUsb(0x6001, 40, "Vario4");
    hid.send({0x27, 0x05, 0, 0});
    // The 1B stands single here; on the serial line it would be doubled.
    hid.send({0x24, 0x1B, 0, 0});
    hid.send({0x24, 0x00, 0, 0});
    auto& usb = driver->usb();
    // Reports reach the driver through a reader, so the test waits until all three are pending and
    // one tick can handle them all.
    ASSERT_TRUE(testkit::waitUntil([&] { return usb.reader.Pending() == 3; }, 3000, 2));
    env.tick();
    // Three reports make two events: the routing key, and one chord for press and release
    // together.
    ASSERT_EQ(keys.events.size(), 2u);
    RoutingKey r = KeyLog::routing(keys.events[0]);
    EXPECT_EQ((std::tuple{keys.events[0].strip, r.cell, r.row, r.action}), (std::tuple{0, 4, 0, 1}));
    EXPECT_EQ(KeyLog::keys(keys.events[1]), (std::vector<int>{0, 1, 3, 4}));

    DisplayCell cells[40] = {{0x0F, 0}};   // dots 1-2-4-5: device byte 1B
    ASSERT_EQ(unit->SetDisplay(HXR_STRIP_DISPLAY, cells), RESULT_OK);
    env.tick();
    Bytes last = hid.writes().back();
    ASSERT_EQ(last.size(), 80u);
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 3), (Bytes{0x01, 0x1B, 0x00}));
    // Byte 0 is the packet type and bytes 1 to 40 are the cells, so byte 41 is the first of the
    // padding.
    EXPECT_EQ(last[41], 0);
}

// USB is saved as the connection but no HID device exists, so Initialise ends with connection -1,
// and the saved cell count alone builds no unit.
TEST_F(Hexaran, AMissingUsbDisplayDropsTheSavedUsbConnection)
{
    env.dwords[W("connection")] = HXR_CONNECTION_USB;
    env.dwords[W("cells")] = 40;
    initialise(false);
    EXPECT_EQ(driver->connection, -1);
    EXPECT_EQ(driver->UnitFor(1), nullptr);
}

// Cell counts pick the name within a family. Product 0000 with 80 cells still gets a name, while
// 6201 with 24 cells gets an empty one.
TEST(HexaranModels, NameByFamilyAndCells)
{
    struct Case {
        uint16_t product;
        uint32_t cells;
        const char16_t* name;
    } cases[] = {
        {0x6001, 20, u"Vario4 20"}, {0x6101, 20, u"VarioUltra20"}, {0x6102, 32, u"VarioUltra32"},
        {0x6201, 40, u"Vario340"},  {0x6301, 40, u"Vario4 40"},    {0x6103, 40, u"VarioUltra40"},
        {0x6005, 64, u"Vario4 64"}, {0x0000, 80, u"Vario4 80"},    {0x6201, 24, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultModelName(c.cells, usbFamily(c.product)), c.name) << c.product << " " << c.cells;
    EXPECT_EQ(usbFamily(0x6006), 0);
}

} // namespace
} // namespace zel::hexaran
