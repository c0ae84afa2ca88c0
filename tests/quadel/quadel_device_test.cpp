// The quadel device's data and parsers: the model table, HID input records
// and serial key packets as tables of cases.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "zel/testkit/fake_driver_environment.h"
#include "quadel_driver.h"
#include "zel/testkit/framework_test_driver.h"
#include "zel/codes.h"
#include "zel/testkit/wait_until.h"

namespace zel::quadel {
namespace {

using namespace zel::driver;
using namespace zel::driver::test;
using Bytes = std::vector<uint8_t>;

// Checks the driver's model choice, key decoding and display frames without hardware. A Display
// describes one device; a Rig copies it into a driver, creates the unit on the HID or the serial
// connection and hands raw packets straight to the parser, while a KeyLog records the callbacks as
// text such as "2:3+4", strip 2 with keys 3 and 4. Tables of cases then compare those texts. The
// last test instead opens a fake HID device, so that reader and tick take part as well.
struct Display {
    uint32_t cells;
    bool noteTouch = false;
    bool mantis = false;
    // Asks for status cells: three cells leave the text strip, two for status and one as
    // separator, so 40 cells become 37.
    bool status = false;
    uint8_t type = 0;
};

// A driver with a unit for this display on one connection, its key
// callback recording.
struct Rig {
    // The fields are filled in by hand in place of detection, and before CreateBrailleUnit,
    // because the unit's model name and strip sizes follow from them.
    Rig(const Display& d, bool overHid)
    {
        driver.statusOption = d.status;
        driver.modelType = d.type;
        driver.cellCount = d.cells;
        driver.isNoteTouch = d.noteTouch;
        driver.isMantis = d.mantis;
        // The HID connection keeps its own cell count and flags, which have to agree with the
        // driver's.
        driver.hid().cellCount = d.cells;
        driver.hid().flags = {d.noteTouch, d.mantis};
        // The cast gives both branches one pointer type, which the conditional needs.
        CZelComms* c = overHid ? static_cast<CZelComms*>(&driver.hid()) : &driver.serial();
        driver.CreateBrailleUnit(0, c);
        unit = driver.UnitAt(0);
        // Set directly instead of through Open, as there is no device behind the connection.
        unit->keyCallback = &KeyLog::callback;
        unit->keyUser = &log;
        unit->isOpen = true;
        // The log has to know how many bytes the key bits take, and the models have between 10 and
        // 19 buttons.
        log.bytes = keyBitsSize(unit->strips[QDL_STRIP_BUTTONS]->info.count);
    }
    // Runs the packets through the parser in order and returns what was reported since the Rig was
    // made; the log is not cleared in between.
    std::vector<std::string> feed(const std::vector<Bytes>& packets)
    {
        for (const Bytes& p : packets)
            driver.ParseInputPacket(0, p.data(), p.size());
        std::vector<std::string> out;
        for (const auto& e : log.events)
            out.push_back(KeyLog::describe(e));
        return out;
    }
    // Must come before driver, which is constructed with it.
    FakeEnvironment env;
    CBrailliantBiDriver driver{env};
    CBrailleUnit* unit = nullptr;
    KeyLog log;
};

TEST(Quadel, ModelTableByCellsAndFlags)
{
    struct Case {
        // The flags matter as well as the count: 40 cells are a BI 40 or, with the Mantis flag, a
        // Mantis with the 80-cell layout, and 32 cells are a BI 32 or a BrailleNote Touch.
        Display display;
        const char16_t* name;
        const char* id;
        const char16_t* buttons;
        uint32_t keys;
        uint32_t displayCells;
    } cases[] = {
        {{80}, u"HumanWare Brailliant B 80", "BBI80", u"buttons_80", 10, 80},
        {{40, false, true}, u"HumanWare APH Mantis", "BBI80", u"buttons_80", 10, 40},
        {{40}, u"HumanWare Brailliant BI 40", "BBI40", u"buttons_40", 19, 40},
        {{18}, u"HumanWare BrailleNote Touch 18", "BNT32", u"buttons_bnt", 13, 18},
        {{32, true}, u"HumanWare BrailleNote Touch 32", "BNT32", u"buttons_bnt", 13, 32},
        {{14}, u"HumanWare Brailliant BI 14", "BBI14", u"buttons_bi14", 18, 14},
        {{20}, u"HumanWare Chameleon/BI 20 X", "BBI14", u"buttons_bi14", 18, 20},
        {{32}, u"HumanWare Brailliant BI 32", "BBI40", u"buttons_40", 19, 32},
        {{40, false, false, true}, u"HumanWare Brailliant BI 40", "BBI40", u"buttons_40", 19, 37},
        // Too few cells for status cells: none are carved out.
        {{2, false, false, true}, u"HumanWare Brailliant BI 32", "BBI40", u"buttons_40", 19, 2},
        {{3, false, false, true}, u"HumanWare Brailliant BI 32", "BBI40", u"buttons_40", 19, 3},
    };
    for (const Case& c : cases) {
        for (bool overHid : {true, false}) {
            SCOPED_TRACE(std::to_string(c.display.cells) + (overHid ? " over HID" : " over serial"));
            Rig rig(c.display, overHid);
            CBrailleUnit& u = *rig.unit;
            EXPECT_EQ(std::u16string(u.info.modelName, u.info.modelName + std::char_traits<char16_t>::length(c.name)),
                      std::u16string(c.name));
            EXPECT_STREQ(u.info.modelId, c.id);
            EXPECT_EQ(u.strips[0]->info.count, c.displayCells);
            // Two status cells are expected exactly when three cells are missing from the text
            // strip: 37 + 3 = 40 gives 2, while the 2-cell display keeps both its cells and gives
            // 0.
            EXPECT_EQ(u.strips[1]->info.count, c.displayCells + 3 == c.display.cells ? 2u : 0u);
            EXPECT_EQ(u.strips[2]->info.count, c.keys);
            EXPECT_EQ(std::u16string(u.strips[2]->info.name,
                                     u.strips[2]->info.name + std::char_traits<char16_t>::length(c.buttons)),
                      std::u16string(c.buttons));
        }
    }
}

TEST(Quadel, HidInputRecordsAsATable)
{
    // A record is report id 4, then the codes of all keys held, ended by 0; {4, 0} means all up
    // and reports the chord. Code 5 is key 3, but with 80 cells or on a Mantis the keys start at
    // 0B. Routing codes start at 50, so 53 is cell 3. With status cells, 50 and 51 are those, 52
    // is the separator and 53 is text cell 0.
    struct Case {
        const char* what;
        Display display;
        std::vector<Bytes> records;
        std::vector<std::string> reported;
    } cases[] = {
        {"two keys, then all up", {40}, {{4, 5, 6, 0}, {4, 0}}, {"2:3+4"}},
        {"80 cells: 0B is key 0", {80}, {{4, 0x0B, 0}, {4, 0}}, {"2:0"}},
        {"80 cells: 02 to 0A are no keys", {80}, {{4, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0}, {4, 0}}, {}},
        {"40-cell Mantis is shifted as 80 cells", {40, false, true}, {{4, 0x0B}, {4, 0}}, {"2:0"}},
        {"BrailleNote Touch 32: 12 is key 10", {32, true}, {{4, 0x12}, {4, 0}}, {"2:10"}},
        {"BI 14: 14 is key 12", {14}, {{4, 0x14}, {4, 0}}, {"2:12"}},
        {"1E reports the chord and ends the record", {40}, {{4, 5, 0x1E, 6}}, {"2:3"}},
        {"22 reports the chord too", {40}, {{4, 7, 0x22}}, {"2:5"}},
        {"21 drops the rest", {40}, {{4, 5, 0x21, 6}, {4, 0}}, {"2:3"}},
        {"01 is skipped", {40}, {{4, 1, 5, 0}, {4, 0}}, {"2:3"}},
        {"keys beyond the strip", {40}, {{4, 0x40, 0}, {4, 0}}, {}},
        {"routing without status cells", {40}, {{4, 0x53}}, {"0:(3,0,1)"}},
        {"routing over the separator", {40, false, false, true}, {{4, 0x52}}, {}},
        {"routing past the status cells", {40, false, false, true}, {{4, 0x53}}, {"0:(0,0,1)"}},
        {"routing over a status cell", {40, false, false, true}, {{4, 0x51}}, {"1:(1,0,1)"}},
        {"another report id", {40}, {{5, 5, 0}, {5, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Rig for each case, so that no key stays held from the one before.
        Rig rig(c.display, true);
        EXPECT_EQ(rig.feed(c.records), c.reported);
    }
}

// A serial packet is 1B, the kind (05 press, 06 release), the payload length and the payload, here
// a single key code.
Bytes press(uint8_t code) { return {0x1B, 0x05, 0x01, code}; }
Bytes release(uint8_t code) { return {0x1B, 0x06, 0x01, code}; }

TEST(Quadel, SerialKeyPacketsAsATable)
{
    // Serial keys come one at a time, so the parser has to gather presses until a release: four
    // packets for 05 and 06 still make one chord. Routing is reported on the press alone; with
    // status cells 55 is text cell 5 - 3 = 2. The type 16 in the last cases is what the driver
    // holds for a BrailleNote Touch on a serial port.
    struct Case {
        const char* what;
        Display display;
        std::vector<Bytes> packets;
        std::vector<std::string> reported;
    } cases[] = {
        {"two presses, two releases: one chord", {40}, {press(5), press(6), release(5), release(6)}, {"2:3+4"}},
        {"80 cells: 0B is key 0", {80}, {press(0x0B), release(0x0B)}, {"2:0"}},
        {"80 cells: 0A is no key", {80}, {press(0x0A), release(0x0A)}, {}},
        {"14 cells: 14 is key 12", {14}, {press(0x14), release(0x14)}, {"2:12"}},
        {"codes above 25 are no keys", {40}, {press(0x30), release(0x30)}, {}},
        {"routing on press only", {40, false, false, true}, {press(0x55), release(0x55)}, {"0:(2,0,1)"}},
        {"routing without status cells", {40}, {press(0x50)}, {"0:(0,0,1)"}},
        {"BrailleNote Touch: a press of 21 is ignored", {32, true, false, false, 16}, {press(0x21), release(0x21)},
         {}},
        {"BrailleNote Touch: a release after a pending press is ignored", {32, true, false, false, 16},
         {press(0x10), release(0x10)}, {}},
        {"BrailleNote Touch: other keys as usual", {32, true, false, false, 16}, {press(5), release(5)}, {"2:3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.display, false);
        EXPECT_EQ(rig.feed(c.packets), c.reported);
    }
}

TEST(Quadel, DisplayFramesOfBothConnections)
{
    for (bool status : {false, true}) {
        SCOPED_TRACE(status ? "with status cells" : "without");
        Rig rig({20, false, false, status}, true);
        // The frame covers the whole row of the display, so it keeps 20 cells whether or not some
        // of them are status cells.
        std::vector<uint8_t> cells = rig.driver.Cells(*rig.unit);
        ASSERT_EQ(cells.size(), 20u);
        // With status cells, 0 and 1 are those and cell 2 must stay blank; without them there is
        // nothing to check here.
        EXPECT_EQ(status ? cells[2] : 0, 0) << "the separator";
    }
}

TEST(Quadel, PacketsQueuedTogetherWaitForNoPauseBetweenThem)
{
    // Ten key presses, each a press report and a release report, queued
    // before one tick: ten callbacks in that tick, without a 10 ms pause
    // behind every packet (which made such a tick last 200 ms and more).
    constexpr int KEYS = 10;
    FakeEnvironment env;
    FakeHid& device = env.addHid(QDL_VENDOR, 0xC006, 64);
    CBrailliantBiDriver driver{env};
    // Path and cell count are set by hand, as no detection runs in this test.
    driver.hid().devicePath = device.entry.path;
    driver.hid().cellCount = 40;
    driver.CreateBrailleUnit(0, &driver.hid());
    KeyLog log;
    CBrailleUnit* unit = driver.UnitAt(0);
    log.bytes = keyBitsSize(unit->strips[QDL_STRIP_BUTTONS]->info.count);
    // Really opens the fake device, unlike Rig, so that the reader queues what it sends.
    ASSERT_EQ(unit->Open(&KeyLog::callback, &log), RESULT_OK);
    for (int i = 0; i < KEYS; ++i) {
        device.send({4, 5, 0});
        device.send({4, 0});
    }
    // The reports reach the queue through the reader, so the test waits for all 20; a tick started
    // earlier might handle only some of them.
    ASSERT_TRUE(testkit::waitUntil([&] { return driver.hid().reader.Pending() == 2 * KEYS; }, 2000));
    auto start = std::chrono::steady_clock::now();
    env.tick();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(log.events.size(), size_t(KEYS));
    // The limit is half of what one pause per packet would cost: with 10 ms and 20 packets, 100 of
    // 200 ms.
    EXPECT_LT(took, std::chrono::milliseconds(2 * KEYS * QDL_POLL_PAUSE_MS / 2));
    // Closed before the end of the test because the unit holds the address of log, which is
    // destroyed before driver.
    unit->Close();
}

} // namespace
} // namespace zel::quadel
