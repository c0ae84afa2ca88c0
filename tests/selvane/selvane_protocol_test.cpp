// The selvane device against a scripted serial line: the identity packet and
// its acknowledgement, the display packet with and without status cells,
// rockers, extra keys, the key byte and routing bitmaps, packets of another
// display, and a display that stays silent when a session starts.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "zel/testkit/fake_driver_environment.h"
#include "selvane_driver.h"
#include "zel/testkit/framework_test_driver.h"
#include "zel/codes.h"

namespace zel::selvane {
namespace {

using namespace zel::driver;
using namespace zel::driver::test;
using Bytes = std::vector<uint8_t>;

const WChar* KEY = ZT("SOFTWARE\\Orvanel\\ZEL\\selvane");
const Bytes QUERY{0x1B, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00, 0x04};

// The length byte counts the content before escaping: nine bytes with one 1B among them give
// length 9, yet ten bytes follow. The length itself is not doubled.
Bytes framed(uint8_t kind, const Bytes& content)
{
    Bytes out{0x1B, kind, uint8_t(content.size())};
    for (uint8_t b : content) {
        out.push_back(b);
        if (b == 0x1B)
            out.push_back(b);
    }
    return out;
}

// The display's P packet: identifiers, then five more bytes.
Bytes identity(uint16_t id1, uint16_t id2)
{
    // The 0x1B among the trailing bytes makes every identity packet carry a doubled escape, so the
    // tests also cover its undoing.
    return framed(0x50, {uint8_t(id1), uint8_t(id1 >> 8), uint8_t(id2), uint8_t(id2 >> 8), 1, 2, 0x1B, 0, 0});
}

struct Selvane : ::testing::Test {
    // Takes the driver from a scripted line on port 3 through detection to an open unit. The line,
    // the port mask and the status setting must be in env before Initialise and detection run.
    void start(uint16_t id1, bool status = false, uint16_t id2 = 0x1234)
    {
        FakeLine line;
        // The identifiers are captured by value, but silent is read through this at each query, so
        // a test can mute the display after start has returned.
        line.respond = [this, id1, id2](FakeLine& l, const Bytes& bytes) {
            if (bytes == QUERY && !silent)
                for (uint8_t b : identity(id1, id2))
                    l.waiting.push_back(b);
        };
        env.lines[3] = line;
        env.machine[W("SOFTWARE\\Orvanel\\ZEL|Serial Ports")] = 1u << 3;
        if (status)
            env.dwords[W("status")] = 1;
        driver.Initialise(KEY);
        ASSERT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
        unit = driver.UnitFor(1);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->Open(&KeyLog::callback, &keys), RESULT_OK);
        // The number of key bytes follows from the model's button count, which is known only once
        // detection has built the strips.
        keys.bytes = keyBitsSize(unit->strips[SLV_STRIP_BUTTONS]->info.count);
        // Drops the traffic of detection and opening, so tests see only what is written after
        // start.
        env.lines[3].written.clear();
    }
    // A Q packet of the display's layout: flags, rockers, extra bits, key byte, bitmap.
    Bytes data(uint8_t flags, Bytes rockers, uint8_t extra, uint8_t key, Bytes bitmap, uint16_t id1 = 0)
    {
        // Zero stands for the detected display's own identifier; another value makes a packet of a
        // different display.
        id1 = id1 ? id1 : driver.deviceId1;
        uint16_t id2 = driver.deviceId2;
        // Short lists are padded with zeros, so a case names only the leading bytes it cares
        // about. The bitmap has one bit a cell: 8 bytes for 64 cells, 10 for 80. The unescaped
        // content is thus 19 or 22 bytes long.
        rockers.resize(driver.layout == SLV_LAYOUT_80 ? 4 : 3, 0);
        bitmap.resize((driver.cellCount + 7) / 8, 0);
        Bytes c{uint8_t(id1), uint8_t(id1 >> 8), uint8_t(id2), uint8_t(id2 >> 8), flags, 0};
        c.insert(c.end(), rockers.begin(), rockers.end());
        c.push_back(extra);
        c.push_back(key);
        c.insert(c.end(), bitmap.begin(), bitmap.end());
        return framed(0x51, c);
    }
    // Queued bytes have no effect until the tick, which gives the driver its turn to read them;
    // the resulting events collect in keys.
    void feed(const Bytes& bytes)
    {
        for (uint8_t b : bytes)
            env.lines[3].waiting.push_back(b);
        env.tick();
    }
    // Turns the log into text: "keys:0,1" for a key event, "strip:cell:action" for a routing key.
    // The log is emptied, so each call returns only what came since the last one.
    std::vector<std::string> events()
    {
        std::vector<std::string> seen;
        for (const KeyLog::Event& e : keys.events) {
            if (e.strip == SLV_STRIP_BUTTONS) {
                std::string k = "keys:";
                // "keys:" is five characters long, so the comma is left out before the first key
                // only.
                for (int key : KeyLog::keys(e))
                    k += (k.size() > 5 ? "," : "") + std::to_string(key);
                seen.push_back(k);
            } else {
                RoutingKey r = KeyLog::routing(e);
                seen.push_back(std::to_string(e.strip) + ":" + std::to_string(r.cell) + ":" + std::to_string(r.action));
            }
        }
        keys.events.clear();
        return seen;
    }
    // Must stay ahead of driver, which is constructed from it; members are built in the order of
    // declaration.
    FakeEnvironment env;
    CSelvaneDriver driver{env};
    CBrailleUnit* unit = nullptr;
    KeyLog keys;
    bool silent = false;
};

TEST_F(Selvane, IdentityGivesTheModelAndIsAcknowledged)
{
    struct Case {
        uint16_t id1;
        uint32_t cells, keys;
        const char16_t* name;
        const char* modelId;
    } cases[] = {{0x4181, 64, 15, u"Selvane 64", "SLV64"}, {0x4180, 80, 18, u"Selvane 80", "SLV80"}};
    for (const Case& c : cases) {
        // The environment is replaced in place because the driver was built on this object. The
        // same driver then detects the second model, so nothing of the first may linger.
        env = FakeEnvironment();
        start(c.id1);
        EXPECT_EQ(driver.cellCount, c.cells);
        EXPECT_EQ(driver.deviceId1, c.id1);
        EXPECT_EQ(driver.deviceId2, 0x1234);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(unit->info.modelName)), c.name);
        EXPECT_STREQ(unit->info.modelId, c.modelId);
        EXPECT_EQ(unit->strips[SLV_STRIP_BUTTONS]->info.count, c.keys);
        EXPECT_EQ(env.dwords[W("cells")], c.cells);
        // Every P packet is acknowledged with its identifiers as received.
        feed(identity(c.id1, 0x1234));
        // Identifiers travel low byte first: 0x1234 is sent as 34 12.
        EXPECT_EQ(env.lines[3].written, (Bytes{0x1B, 0x50, 0x05, uint8_t(c.id1), uint8_t(c.id1 >> 8), 0x34, 0x12, 0x01}));
        unit->Close();
    }
}

TEST_F(Selvane, AnUnknownIdentifierIsAcknowledgedButChangesNothing)
{
    start(0x4181);
    feed(identity(0x5555, 0x0001));
    // The reply echoes the unknown identifiers, while the two checks below hold the driver to its
    // detected model.
    EXPECT_EQ(env.lines[3].written, (Bytes{0x1B, 0x50, 0x05, 0x55, 0x55, 0x01, 0x00, 0x01}));
    EXPECT_EQ(driver.cellCount, 64u);
    EXPECT_EQ(driver.deviceId1, 0x4181);
}

TEST_F(Selvane, DisplayPacketWithAndWithoutStatusCells)
{
    for (bool status : {false, true}) {
        SCOPED_TRACE(status);
        env = FakeEnvironment();
        // The second identifier 0x1B02 puts an escape value into the packet head, where the test
        // expects it undoubled.
        start(0x4180, status, 0x1B02);
        std::vector<DisplayCell> cells(unit->strips[SLV_STRIP_DISPLAY]->info.count, DisplayCell{0, 0});
        cells[0] = {0x0F, 0};   // dots 1-2-4-5: device byte 1B
        ASSERT_EQ(unit->SetDisplay(SLV_STRIP_DISPLAY, cells.data()), RESULT_OK);
        env.tick();
        const Bytes& w = env.lines[3].written;
        // 0x57 is 87: the 80 cells plus the seven bytes between the length and the first cell. The
        // last of those seven is the cell count, 0x50.
        Bytes head{0x1B, 0x51, 0x57, 0x80, 0x41, 0x02, 0x1B, 0x00, 0x00, 0x50};
        ASSERT_GE(w.size(), head.size());
        EXPECT_EQ(Bytes(w.begin(), w.begin() + 10), head);   // identifiers as they are
        Bytes cellsPart(w.begin() + 10, w.end());
        // With status cells on, three blank ones come before the 77 of the text. Either way the
        // data is 81 bytes: 80 cells and one doubled 1B, which the length byte does not count.
        Bytes expected = status ? Bytes{0, 0, 0, 0x1B, 0x1B} : Bytes{0x1B, 0x1B};
        expected.resize(status ? 3 + 77 + 1 : 80 + 1, 0);
        EXPECT_EQ(cellsPart, expected);
        unit->Close();
    }
}

TEST_F(Selvane, DataPacketsAsATable)
{
    struct Case {
        const char* name;
        uint16_t id1;
        bool status;
        // Tells which parts of the packet count: 01 the rockers, 02 the extra bits, 04 the key
        // byte, 08 the bitmap.
        uint8_t flags;
        // A rocker's movement is reported from its single packet, without a release. 0x80 counts
        // as at rest although its sign bit is set.
        Bytes rockers;
        uint8_t extra, key;
        // Bit 2 of byte 1 is cell 8 + 2 = 10. With status cells on, the first two bits are
        // expected on strip 1, and the third gives no event.
        Bytes bitmap;
        // Empty for the key byte and the extra bits: these keys are still held, and they are
        // reported only on release.
        std::vector<std::string> events;
    } cases[] = {
        {"key byte", 0x4181, false, 0x04, {}, 0, 0x1B, {}, {}},
        {"rocker negative", 0x4181, false, 0x01, {0xFF}, 0, 0, {}, {"keys:7"}},
        {"rocker positive, second", 0x4181, false, 0x01, {0, 0x05}, 0, 0, {}, {"keys:9"}},
        {"rocker at rest", 0x4181, false, 0x01, {0x80, 0, 0}, 0, 0, {}, {}},
        {"fourth rocker of the 80-cell layout", 0x4180, false, 0x01, {0, 0, 0, 0x81}, 0, 0, {}, {"keys:16"}},
        {"extra keys, 17 beyond the 64-cell strip", 0x4181, false, 0x02, {}, 0x0F, 0, {}, {}},
        {"routing press", 0x4181, false, 0x08, {}, 0, 0, {0x00, 0x04}, {"0:10:1"}},
        {"routing with status cells", 0x4181, true, 0x08, {}, 0, 0, {0x07}, {"1:0:1", "1:1:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env = FakeEnvironment();
        start(c.id1, c.status);
        feed(data(c.flags, c.rockers, c.extra, c.key, c.bitmap));
        EXPECT_EQ(events(), c.events);
        unit->Close();
    }
}

TEST_F(Selvane, KeysRoutingAndReleasesAcrossPackets)
{
    start(0x4180);
    // Keys gather over several packets and come out as one event once all are up. 0x1B adds keys
    // 0, 1, 3 and 4, and the extra bits 0x09 add 8 and 17. The third packet flags both groups as
    // zero, which ends the chord.
    feed(data(0x04, {}, 0, 0x1B, {}));
    feed(data(0x02, {}, 0x09, 0x1B, {}));
    feed(data(0x06, {}, 0x00, 0x00, {}));
    EXPECT_EQ(events(), std::vector<std::string>{"keys:0,1,3,4,8,17"});
    // Bit 7 of byte 9 is cell 9 * 8 + 7 = 79, the last one. Routing keys report press and release
    // separately, as actions 1 and 0.
    feed(data(0x08, {}, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}));
    feed(data(0x08, {}, 0, 0, {}));
    EXPECT_EQ(events(), (std::vector<std::string>{"0:79:1", "0:79:0"}));
}

TEST_F(Selvane, PacketsOfAnotherDisplayOrTooShortAreIgnored)
{
    start(0x4181);
    // Press and release are both sent, since a press alone gives no event even from the right
    // display and would prove nothing.
    feed(data(0x04, {}, 0, 0x01, {}, 0x4180));
    feed(data(0x04, {}, 0, 0x00, {}, 0x4180));
    EXPECT_TRUE(events().empty());
    // A Q packet of the 64-cell layout with L = 18.
    Bytes shortOne = data(0x04, {}, 0, 0x01, {});
    // The full content is 19 bytes, so 18 with one byte removed is a well-framed packet that is
    // just too short. The valid release after it would report key 0 had the press been taken.
    shortOne[2] = 18;
    shortOne.pop_back();
    feed(shortOne);
    feed(data(0x04, {}, 0, 0x00, {}));
    EXPECT_TRUE(events().empty());
}

TEST_F(Selvane, ASilentDisplayAtSessionStartKeepsTheLiveCellCount)
{
    start(0x4180);
    unit->Close();
    // From here the query goes unanswered, so the second session has only the cell count the
    // driver already holds.
    silent = true;
    ASSERT_EQ(unit->Open(&KeyLog::callback, &keys), RESULT_OK);
    EXPECT_EQ(driver.cellCount, 80u);
    EXPECT_EQ(env.dwords[W("cells")], 80u);
    DisplayCell cells[77] = {{0x01, 0}};
    ASSERT_EQ(unit->SetDisplay(SLV_STRIP_DISPLAY, cells), RESULT_OK);
    // Cleared between SetDisplay and the tick, so index 0 below is the start of the packet the
    // tick sends.
    env.lines[3].written.clear();
    env.tick();
    ASSERT_GE(env.lines[3].written.size(), 10u);
    EXPECT_EQ(env.lines[3].written[2], 80 + 7);
    EXPECT_EQ(env.lines[3].written[9], 80);
}

} // namespace
} // namespace zel::selvane
