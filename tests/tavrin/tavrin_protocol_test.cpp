// The tavrin device against a scripted serial line: identity, layouts,
// display packets, routing bitmaps and key bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "zel/testkit/fake_driver_environment.h"
#include "tavrin_driver.h"
#include "zel/testkit/framework_test_driver.h"
#include "zel/codes.h"

namespace zel::tavrin {
namespace {

using namespace zel::driver;
using namespace zel::driver::test;
using Bytes = std::vector<uint8_t>;

// The registry path given to Initialise. The tests still name a stored value by its bare name,
// such as env.dwords[W("cells")], so this path is no part of those keys.
const WChar* KEY = ZT("SOFTWARE\\Orvanel\\ZEL\\tavrin");

// What a display answers to the identity query.
Bytes identityReply(uint8_t cells, std::string name)
{
    // The name field is a fixed 16 bytes: a shorter name is filled up with zeros and a longer one
    // is cut.
    name.resize(16, '\0');
    Bytes reply{0x1B, 0x01, cells};
    // A data byte equal to 1B goes over the line twice, so a display of 27 cells (0x1B) needs the
    // extra byte. Without it the count would read as the start of the next packet.
    if (cells == 0x1B)
        reply.push_back(0x1B);
    reply.push_back(0x1B);
    reply.push_back(0x84);
    reply.insert(reply.end(), name.begin(), name.end());
    return reply;
}

FakeLine displayLine(uint8_t cells, const std::string& name)
{
    FakeLine line;
    // The answer comes only when the bytes handed over are exactly the four of the query, so
    // display packets sent later get no reply. The cell count and the name are captured by value
    // because the line outlives this call.
    line.respond = [cells, name](FakeLine& l, const Bytes& bytes) {
        if (bytes == Bytes{0x1B, 0x01, 0x1B, 0x84})
            for (uint8_t b : identityReply(cells, name))
                l.waiting.push_back(b);
    };
    return line;
}

struct Tavrin : ::testing::Test {
    // Detects a display of `cells` cells named `name` on COM3 and opens it.
    void start(uint8_t cells, const std::string& name, bool status = false)
    {
        // The line, the port mask (bit 3 stands for COM3) and the status option have to be in
        // place before Initialise and the detection, which work from them.
        env.lines[3] = displayLine(cells, name);
        env.machine[W("SOFTWARE\\Orvanel\\ZEL|Serial Ports")] = 1u << 3;
        if (status)
            env.dwords[W("status")] = 1;
        driver.Initialise(KEY);
        // A result of 1 does not prove that a display was found, since a silent port gives it too.
        // The unit check below is what shows success.
        ASSERT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
        unit = driver.UnitFor(1);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->Open(&KeyLog::callback, &keys), RESULT_OK);
        // The size of a key report depends on the layout: 29 keys take four bytes and 6 keys take
        // one. It is therefore set only after the unit is known.
        keys.bytes = keyBitsSize(unit->strips[TVR_STRIP_BUTTONS]->info.count);
        // Drops the identity query, so that the tests compare only what is written after opening.
        env.lines[3].written.clear();
    }
    void feed(const Bytes& bytes)
    {
        // The whole input is queued before a single tick, so the driver has to take several
        // packets in one timer call.
        for (uint8_t b : bytes)
            env.lines[3].waiting.push_back(b);
        env.tick();
    }
    FakeEnvironment env;
    CTavrinDriver driver{env};
    CBrailleUnit* unit = nullptr;
    KeyLog keys;
};

TEST_F(Tavrin, IdentityGivesCellsAndNameAndStoresThem)
{
    start(40, "Test Display 40");
    EXPECT_EQ(driver.cellCount, 40u);
    EXPECT_EQ(driver.modelName, W("Test Display 40"));
    EXPECT_EQ(env.dwords[W("cells")], 40u);
    EXPECT_EQ(env.strings[W("name")], W("Test Display 40"));
    EXPECT_EQ(env.dwords[W("port")], 3u);
    EXPECT_EQ(WString(unit->info.modelName), W("Test Display 40"));
    EXPECT_EQ(std::string(unit->info.modelId), "TVR40");
    // A later cell count does not change the known one.
    driver.ParseInputByte(0, 0x1B);
    // These three bytes announce 0x50, that is 80 cells, as a fresh identity packet would. The
    // count has to stay at the 40 learned during detection.
    driver.ParseInputByte(0, 0x01);
    driver.ParseInputByte(0, 0x50);
    EXPECT_EQ(driver.cellCount, 40u);
}

TEST(TavrinIdentity, ASilentPortIsAskedFourTimesAndStoresNoCells)
{
    FakeEnvironment env;
    env.lines[3] = FakeLine{};
    env.machine[W("SOFTWARE\\Orvanel\\ZEL|Serial Ports")] = 1u << 3;
    // A count of 40 is stored beforehand, so the last check shows that the failed search replaces
    // it with 0 and does not merely leave it unset.
    env.dwords[W("cells")] = 40;
    CTavrinDriver driver(env);
    driver.Initialise(KEY);
    driver.connection = -1;
    ASSERT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
    EXPECT_EQ(driver.unitCount, 0u);
    Bytes query{0x1B, 0x01, 0x1B, 0x84}, four;
    for (int i = 0; i < 4; ++i)
        four.insert(four.end(), query.begin(), query.end());
    // Four queries of four bytes: exactly 16 bytes, with nothing else written to the port.
    EXPECT_EQ(env.lines[3].written, four);
    EXPECT_EQ(env.dwords[W("cells")], 0u);
}

TEST(TavrinIdentity, SavedSettingsMakeTheUnitWithoutTalking)
{
    FakeEnvironment env;
    env.dwords[W("cells")] = 20;
    env.dwords[W("connection")] = 0;
    env.strings[W("name")] = W("a name that is far too long");
    CTavrinDriver driver(env);
    driver.Initialise(KEY);
    ASSERT_EQ(driver.unitCount, 1u);
    // No port may have been opened: the unit comes from the stored cell count, connection and name
    // alone.
    EXPECT_TRUE(env.openAttempts.empty());
    EXPECT_EQ(driver.modelName, W("a name that is f"));   // 16 characters at most
    // The name holds neither "Orbit" nor "Connect", so it is the 20 cells that select this layout.
    EXPECT_EQ(driver.layout, TVR_LAYOUT_CONNECT);
}

// One row: the name and cell count the display reports and the status option, then what the unit
// must show. An empty name means that the driver has to supply a model name itself.
struct LayoutCase {
    const char* name;
    uint8_t cells;
    bool status;
    int layout;
    const char* modelName;
    const char* buttons;
    uint32_t keys, displayCells, statusCells;
};

TEST(TavrinLayouts, ChosenByNameAndCellCount)
{
    // A name containing "Connect" or "Orbit" selects the Connect layout, and case matters: "orbit"
    // with 40 cells stays Brailliant. Without such a name, 12 and 20 cells select Connect. Status
    // cells cost three cells, two for status and one separator, so 80 cells become 77 + 2 and 4
    // become 1 + 2.
    const LayoutCase cases[] = {
        {"", 12, false, TVR_LAYOUT_CONNECT, "VarioConnect", "Connect Buttons", 29, 12, 0},
        {"", 20, false, TVR_LAYOUT_CONNECT, "Orbit", "Connect Buttons", 29, 20, 0},
        {"", 40, false, TVR_LAYOUT_BRAILLIANT, "Brailliant", "Brailliant Buttons", 6, 40, 0},
        {"My Orbit", 40, false, TVR_LAYOUT_CONNECT, "My Orbit", "Connect Buttons", 29, 40, 0},
        {"xConnect", 80, true, TVR_LAYOUT_CONNECT, "xConnect", "Connect Buttons", 29, 77, 2},
        {"orbit", 40, true, TVR_LAYOUT_BRAILLIANT, "orbit", "Brailliant Buttons", 6, 37, 2},
        // Three cells leave no room for status cells: the option is not applied.
        {"", 3, true, TVR_LAYOUT_BRAILLIANT, "Brailliant", "Brailliant Buttons", 6, 3, 0},
        {"", 4, true, TVR_LAYOUT_BRAILLIANT, "Brailliant", "Brailliant Buttons", 6, 1, 2},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << int(c.cells) << " status " << c.status);
        // Each row gets its own environment and driver, so no stored cell count or name carries
        // over from the row before.
        FakeEnvironment env;
        env.lines[3] = displayLine(c.cells, c.name);
        env.machine[W("SOFTWARE\\Orvanel\\ZEL|Serial Ports")] = 1u << 3;
        env.dwords[W("status")] = c.status;
        CTavrinDriver driver(env);
        driver.Initialise(KEY);
        driver.Control(DRIVER_CONTROL_DETECT);
        CBrailleUnit* unit = driver.UnitFor(1);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(driver.layout, c.layout);
        EXPECT_EQ(WString(unit->info.modelName), W(c.modelName));
        const StripInfo& buttons = unit->strips[TVR_STRIP_BUTTONS]->info;
        EXPECT_EQ(WString(buttons.name), W(c.buttons));
        EXPECT_EQ((std::tuple{buttons.type, buttons.count, buttons.rows}), (std::tuple{3u, c.keys, 1u}));
        const StripInfo& display = unit->strips[TVR_STRIP_DISPLAY]->info;
        EXPECT_EQ((std::tuple{display.count, display.rows, display.flags}), (std::tuple{c.displayCells, 1u, 0x122u}));
        const StripInfo& status = unit->strips[TVR_STRIP_STATUS]->info;
        // The status strip exists even when it is not in use, but then with zero cells, zero rows
        // and zero flags. Multiplying by this 0 or 1 gives both expectations from one line.
        uint32_t on = c.statusCells ? 1 : 0;
        EXPECT_EQ((std::tuple{status.type, status.count, status.rows, status.flags}),
                  (std::tuple{1u, c.statusCells, on, 0x24u * on}));
    }
}

TEST(TavrinLayouts, CombinationsFollowTheLayout)
{
    struct Case {
        uint8_t cells;
        int function;
        int result;
        std::vector<int> keys;
    };
    // With 12 cells the answer refers to the 29 Connect keys, with 40 to the 6 Brailliant keys, so
    // the same kind of request yields different key numbers. An empty list goes with a function
    // the layout does not offer.
    const Case cases[] = {
        {12, 1, RESULT_OK, {17, 24}}, {12, 16, RESULT_OK, {3, 13}}, {12, 50, RESULT_OK, {18}},
        {12, 0, RESULT_NOT_SUPPORTED, {}}, {40, 33, RESULT_OK, {0, 1, 3, 4}}, {40, 20, RESULT_OK, {1, 2, 4}},
        {40, 8, RESULT_NOT_SUPPORTED, {}}, {40, 37, RESULT_OK, {0, 4}}, {40, 51, RESULT_NOT_SUPPORTED, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.cells) << " cells, function " << c.function);
        FakeEnvironment env;
        env.dwords[W("cells")] = c.cells;
        env.dwords[W("connection")] = 0;
        CTavrinDriver driver(env);
        driver.Initialise(KEY);
        int strip = -1;
        // Four bytes hold up to 32 keys, enough for the 29 of the larger layout. They start at
        // zero because all four are decoded below, including any the driver leaves alone. Keys 17
        // and 24, for example, are bit 1 of byte 2 and bit 0 of byte 3.
        uint8_t bits[4] = {};
        ASSERT_EQ(driver.UnitFor(1)->GetButtonCombination(c.function, &strip, bits), c.result);
        if (c.result != RESULT_OK)
            continue;
        EXPECT_EQ(strip, TVR_STRIP_BUTTONS);
        KeyLog::Event e{strip, Bytes(bits, bits + 4)};
        EXPECT_EQ(KeyLog::keys(e), c.keys);
    }
}

TEST_F(Tavrin, DisplayPacketCarriesStatusCellsAndDoublesEvery1B)
{
    start(40, "", true);
    // With the status option on, 40 cells split into 2 status cells, 1 separator and 37 display
    // cells.
    std::vector<DisplayCell> display(37, DisplayCell{0, 0}), status(2, DisplayCell{0, 0});
    display[0] = {0x0F, 0};   // becomes device byte 1B
    display[36] = {0x01, 0};
    status[1] = {0x3F, 0};
    ASSERT_EQ(unit->SetDisplay(TVR_STRIP_DISPLAY, display.data()), RESULT_OK);
    ASSERT_EQ(unit->SetDisplay(TVR_STRIP_STATUS, status.data()), RESULT_OK);
    // Both strips are set before the tick, and one packet carries them together.
    env.tick();
    // The order on the line is the header 1B 01, the two status cells (00, 3F), the blank
    // separator (00) and then the display cells, the first of them as 1B 1B. With 35 blanks and
    // the final 01 this makes 43 bytes.
    Bytes expected{0x1B, 0x01, 0x00, 0x3F, 0x00, 0x1B, 0x1B};
    expected.insert(expected.end(), 35, 0x00);
    expected.push_back(0x01);
    EXPECT_EQ(env.lines[3].written, expected);
    env.tick(3);
    EXPECT_EQ(env.lines[3].written.size(), expected.size());   // unchanged: nothing more sent
    // A change of the status strip alone sends the whole display again.
    status[0] = {0x0F, 0};
    unit->SetDisplay(TVR_STRIP_STATUS, status.data());
    env.tick();
    // The second packet is one byte longer, 44 instead of 43, because the first status cell is now
    // also 1B and is doubled: 87 bytes in all.
    EXPECT_EQ(env.lines[3].written.size(), 2 * expected.size() + 1);
}

TEST_F(Tavrin, DisplayPacketWithoutStatusCells)
{
    start(12, "");
    std::vector<DisplayCell> display(12, DisplayCell{0x0F, 0});
    unit->SetDisplay(TVR_STRIP_DISPLAY, display.data());
    env.tick();
    // Without status cells the display cells follow the header directly, with no separator. Twelve
    // cells of 1B give 2 + 24 = 26 bytes.
    Bytes expected{0x1B, 0x01};
    for (int i = 0; i < 12; ++i)
        expected.insert(expected.end(), {0x1B, 0x1B});
    EXPECT_EQ(env.lines[3].written, expected);
}

// Each bitmap goes out as a packet of its own, one bit per cell, lowest bit first: five bytes for
// 40 cells, two for 10. Events arise from the difference to the previous bitmap, so a press
// followed by a release takes two bitmaps.
struct RoutingCase {
    const char* name;
    uint8_t cells;
    bool status;
    std::vector<Bytes> bitmaps;
    std::vector<std::tuple<int, int, int>> events;   // strip, cell, action
};

TEST(TavrinRouting, BitmapChangesBecomePressesAndReleases)
{
    // Byte 4 with 0x80 is cell 4 * 8 + 7 = 39. With status cells on, bits 0 and 1 belong to strip
    // 1, bit 2 is the separator and gives no event, and bit 5 becomes display cell 5 - 3 = 2. For
    // 10 cells, 0xFC in byte 1 means bits 10 to 15, which are all dropped.
    const RoutingCase cases[] = {
        {"cell 5, status off", 40, false, {{0x20, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {{0, 5, 1}, {0, 5, 0}}},
        {"cell 5, status on", 40, true, {{0x20, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {{0, 2, 1}, {0, 2, 0}}},
        {"separator and status keys", 40, true, {{0x07, 0, 0, 0, 0}}, {{1, 0, 1}, {1, 1, 1}}},
        {"two keys at once, last cell", 40, false, {{0x01, 0, 0, 0, 0x80}}, {{0, 0, 1}, {0, 39, 1}}},
        {"bits beyond the cell count", 10, false, {{0x00, 0xFC}}, {}},
        {"cell 9 of 10", 10, false, {{0x00, 0x02}}, {{0, 9, 1}}},
        {"a bitmap arriving with 1B doubled", 40, false, {{0x1B, 0, 0, 0, 0}}, {{0, 0, 1}, {0, 1, 1}, {0, 3, 1}, {0, 4, 1}}},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment env;
        env.dwords[W("cells")] = c.cells;
        env.dwords[W("connection")] = 0;
        env.dwords[W("status")] = c.status;
        // The stored port lets Open use the line without any detection, so the line needs no
        // identity reply.
        env.dwords[W("port")] = 3;
        env.lines[3] = FakeLine{};
        CTavrinDriver driver(env);
        driver.Initialise(KEY);
        KeyLog keys;
        CBrailleUnit* unit = driver.UnitFor(1);
        ASSERT_EQ(unit->Open(&KeyLog::callback, &keys), RESULT_OK);
        for (const Bytes& bitmap : c.bitmaps) {
            Bytes packet{0x1B, 0x22};
            for (uint8_t b : bitmap) {
                // Doubles 1B as the display does. The bitmap 1B then has to arrive as bits 0, 1, 3
                // and 4, not as the start of a new packet.
                packet.push_back(b);
                if (b == 0x1B)
                    packet.push_back(b);
            }
            for (uint8_t b : packet)
                env.lines[3].waiting.push_back(b);
            // One tick for each bitmap, so that the press is handled before the release is queued.
            env.tick();
        }
        std::vector<std::tuple<int, int, int>> got;
        for (const auto& e : keys.events) {
            RoutingKey k = KeyLog::routing(e);
            EXPECT_EQ(k.row, 0);
            got.emplace_back(e.strip, k.cell, k.action);
        }
        EXPECT_EQ(got, c.events);
    }
}

TEST_F(Tavrin, KeyBytesFromTheirPackets)
{
    start(20, "");   // 29 keys: four key bytes
    struct Case {
        const char* name;
        Bytes input;
        std::vector<std::vector<int>> reports;
    };
    // Command 24 carries key byte 0, 33 carries byte 2 and then byte 1, and 34 carries byte 3.
    // Thus 33 01 80 means key 16 and key 15, and 34 10 means key 24 + 4 = 28. A report comes once,
    // when all keys are up again, and lists every key of the chord.
    const Case cases[] = {
        {"1B 24 1B 1B is key byte 0 = 1B", {0x1B, 0x24, 0x1B, 0x1B, 0x1B, 0x24, 0x00}, {{0, 1, 3, 4}}},
        {"33 gives byte 2 then byte 1", {0x1B, 0x33, 0x01, 0x80, 0x1B, 0x33, 0x00, 0x00}, {{15, 16}}},
        {"34 gives byte 3", {0x1B, 0x34, 0x10, 0x1B, 0x34, 0x00}, {{28}}},
        {"a chord over two packets", {0x1B, 0x24, 0x01, 0x1B, 0x34, 0x01, 0x1B, 0x24, 0x00, 0x1B, 0x34, 0x00},
         {{0, 24}}},
        {"an unknown command is ignored", {0x1B, 0x77, 0x01, 0x02, 0x1B, 0x24, 0x02, 0x1B, 0x24, 0x00}, {{1}}},
        {"bytes beyond 18 are dropped until the next ESC",
         {0x1B, 0x99, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0x1B, 0x24, 0x04, 0x1B,
          0x24, 0x00},
         {{2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one driver. Each input ends with its keys released, so the next row
        // starts with no key held, and only the log needs clearing.
        keys.events.clear();
        feed(c.input);
        ASSERT_EQ(keys.events.size(), c.reports.size());
        for (size_t i = 0; i < c.reports.size(); ++i) {
            EXPECT_EQ(keys.events[i].strip, TVR_STRIP_BUTTONS);
            EXPECT_EQ(KeyLog::keys(keys.events[i]), c.reports[i]);
        }
    }
}

TEST_F(Tavrin, KeyBytesBeyondTheStripAreIgnored)
{
    start(40, "");   // 6 keys: one key byte
    // With 6 keys only key byte 0 exists, so presses and releases in bytes 1, 2 and 3 must not
    // produce a report.
    feed({0x1B, 0x34, 0x01, 0x1B, 0x34, 0x00, 0x1B, 0x33, 0x01, 0x01, 0x1B, 0x33, 0x00, 0x00});
    EXPECT_TRUE(keys.events.empty());
    // A press of the last key, bit 5, shows that the driver still takes key packets after the
    // ignored ones.
    feed({0x1B, 0x24, 0x20, 0x1B, 0x24, 0x00});
    ASSERT_EQ(keys.events.size(), 1u);
    EXPECT_EQ(KeyLog::keys(keys.events[0]), (std::vector<int>{5}));
}

} // namespace
} // namespace zel::tavrin
