// The focus device against an in-memory maker's library: identification,
// the model table, the session start, key messages, the idle refresh and
// the library's reference count.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zel/testkit/fake_driver_environment.h"
#include "fake_focus_library.h"
#include "focus_driver.h"
#include "zel/testkit/framework_test_driver.h"
#include "zel/codes.h"

namespace zel::focus::test {
namespace {

using namespace zel::driver;
using namespace zel::driver::test;

// Runs the driver with a library and an environment held in memory, so displays and stored
// settings are plain map entries. The usual path is to add a display, call Initialise, send the
// detect control, then fetch the unit and open it. From there library messages go in through post
// and come out as logged key events, and cells go in through SetDisplay and come out as frames
// when the environment ticks. Settings must be stored before the step that reads them, so several
// tables build a new environment, library and driver for each case.
const WChar* KEY = ZT("SOFTWARE\\Orvanel\\ZEL\\focus");

struct Focus : ::testing::Test {
    // A display on USB with this name and cell count, detected and opened.
    void start(const std::string& name, int cells, bool status = false)
    {
        library.displays["USB"] = FakeDisplay{name, cells};
        // Stored before the unit is built because it changes the strip sizes: 14 cells become 11
        // display cells and 2 status cells.
        if (status)
            env.dwords[W("status")] = 1;
        driver.Initialise(KEY);
        ASSERT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
        unit = driver.UnitFor(1);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->Open(&KeyLog::callback, &keys), RESULT_OK);
        // The size of the key bits follows from the model's button count, which is known only once
        // the unit exists. It must be set before the first key message is logged.
        keys.bytes = keyBitsSize(unit->strips[FOC_STRIP_BUTTONS]->info.count);
    }
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (const auto& e : keys.events)
            out.push_back(KeyLog::describe(e));
        return out;
    }
    FakeEnvironment env;
    FakeFocusLibrary library;
    // Declared after env and library so that it is destroyed before them: the driver unloads the
    // library as it goes, which needs the library to be alive still.
    CFocusDriver driver{env, library};
    CBrailleUnit* unit = nullptr;
    KeyLog keys;
};

TEST_F(Focus, IdentificationByNameAndCells)
{
    struct Case {
        const char* name;
        int cells;
        uint32_t type;        // 0: not identified
        bool typeStored;
    } cases[] = {
        {"focus", 14, 8, true},      {"focus", 40, 6, true},      {"Focus", 44, 1, true},
        {"FOCUS", 70, 2, true},      {"focus", 80, 7, true},      {"focus", 84, 3, true},
        {"focus", 32, 0, true},      {"pm display", 20, 4, true}, {"PM DISPLAY", 40, 5, true},
        {"pm display", 32, 0, false}, {"braille", 40, 0, true},
    };
    library.displays["USB"] = {};
    driver.Initialise(KEY);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.cells));
        library.displays["USB"] = FakeDisplay{c.name, c.cells};
        // A marker that no model uses, so the check below can tell a stored 0 from nothing stored.
        // An unlisted Focus size writes 0, while an unlisted PACmate size leaves the 99 in place.
        env.dwords[W("type")] = 99;
        bool found = driver.connections[0]->Detect(true);
        EXPECT_EQ(found, c.type != 0);
        // One driver serves the whole table, so a 0 after a successful case shows that a failed
        // detection clears the earlier model.
        EXPECT_EQ(driver.modelType, c.type);
        EXPECT_EQ(env.dwords[W("type")], c.typeStored ? c.type : 99u);
    }
}

TEST_F(Focus, EveryModelBuildsItsUnit)
{
    struct Case {
        const char* name;
        int cells;
        const char16_t* model;
        const char* id;
        const char16_t* buttons;
        uint32_t keys, rows;
    } cases[] = {
        {"focus", 44, u"Freedom Scientific Focus (44 cell)", "F44", u"Buttons_44", 21, 1},
        {"focus", 70, u"Freedom Scientific Focus (70 cell)", "F70", u"Buttons_44", 21, 2},
        {"focus", 84, u"Freedom Scientific Focus (84 cell)", "F84", u"Buttons_44", 21, 2},
        {"pm display", 20, u"PACmate Portable Braille Display (20 cell)", "FSPM", u"Buttons_PM40", 6, 2},
        {"pm display", 40, u"PACmate Portable Braille Display (40 cell)", "FSPM", u"Buttons_PM40", 6, 2},
        {"focus", 40, u"Freedom Scientific Focus (40 cell)", "F40", u"Buttons_40", 25, 2},
        {"focus", 80, u"Freedom Scientific Focus (80 cell)", "F80", u"Buttons_80", 29, 2},
        {"focus", 14, u"Freedom Scientific Focus (14 cell)", "F40", u"Buttons_40", 25, 2},
    };
    for (bool status : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.id) + (status ? " with status cells" : ""));
            FakeEnvironment e;
            FakeFocusLibrary l;
            l.displays["USB"] = FakeDisplay{c.name, c.cells};
            e.dwords[W("status")] = status;
            CFocusDriver d(e, l);
            d.Initialise(KEY);
            ASSERT_EQ(d.Control(DRIVER_CONTROL_DETECT), 1);
            CBrailleUnit& u = *d.UnitFor(1);
            EXPECT_EQ(WString(u.info.modelName), WString(c.model, c.model + std::char_traits<char16_t>::length(c.model)));
            EXPECT_STREQ(u.info.modelId, c.id);
            ASSERT_EQ(u.strips.size(), 5u);
            const StripInfo& display = u.strips[0]->info;
            const StripInfo& statusCells = u.strips[1]->info;
            const StripInfo& buttons = u.strips[2]->info;
            // Status cells cost three cells, two for status and one as separator: 40 cells leave
            // 37 for the display strip, and 14 leave 11.
            EXPECT_EQ(display.count, uint32_t(c.cells) - (status ? 3 : 0));
            EXPECT_EQ(display.rows, c.rows);
            EXPECT_EQ(statusCells.count, status ? 2u : 0u);
            EXPECT_EQ(statusCells.rows, status ? c.rows : 0u);
            EXPECT_EQ(buttons.count, c.keys);
            EXPECT_EQ(WString(buttons.name), WString(c.buttons, c.buttons + std::char_traits<char16_t>::length(c.buttons)));
            // Strips 3 and 4 are the left and the right wheel, the numbers under which the key
            // message table expects wheel events.
            for (int wheel : {3, 4}) {
                EXPECT_EQ(u.strips[size_t(wheel)]->info.type, uint32_t(STRIP_TYPE_OTHER_KEYS));
                EXPECT_EQ(u.strips[size_t(wheel)]->info.count, 3u);
                EXPECT_EQ(u.strips[size_t(wheel)]->info.flags, uint32_t(STRIP_FLAGS_WHEEL));
            }
            // The stored type alone builds the unit at the next start.
            CFocusDriver again(e, l);
            // No detect control follows. Initialise alone has to build the unit from this
            // connection and the type that detection left in the same environment.
            e.dwords[W("connection")] = 0;
            again.Initialise(KEY);
            ASSERT_NE(again.UnitFor(1), nullptr);
            EXPECT_STREQ(again.UnitFor(1)->info.modelId, c.id);
        }
    }
}

TEST_F(Focus, SessionConfiguresOnlyFocusOfFirmwareThreeOnAndSetsFirmness)
{
    struct Case {
        const char* name;
        int cells;
        const char* version;
        bool configured;
    } cases[] = {
        {"focus", 40, "3.1", true},  {"Focus", 44, "4.0", true},   {"focus", 40, "2.9", false},
        {"focus", 80, "", false},    {"pm display", 40, "3.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.version);
        FakeEnvironment e;
        FakeFocusLibrary l;
        l.displays["USB"] = FakeDisplay{c.name, c.cells, c.version};
        e.dwords[W("firmness")] = 200;
        CFocusDriver d(e, l);
        d.Initialise(KEY);
        ASSERT_EQ(d.Control(DRIVER_CONTROL_DETECT), 1);
        // Detection has to open the display to read its name and cells, so its calls are dropped
        // here to leave just those of the session.
        l.calls.clear();
        ASSERT_EQ(d.UnitFor(1)->Open(&KeyLog::callback, &keys), RESULT_OK);
        std::vector<std::string> expected{"open USB", "name", "version"};
        // Both name and version decide: a Focus at 3.1 or 4.0 is configured, while one at 2.9, one
        // with an empty version and a PACmate at 3.0 are not. The call belongs between reading the
        // version and setting the firmness.
        if (c.configured)
            expected.push_back("configure");
        expected.push_back("firmness 200");
        EXPECT_EQ(l.calls, expected);
    }
    // Without a stored value the firmness is 128.
    start("focus", 40);
    // Firmness is the last call of a session start, so the end of the log is enough to check it.
    EXPECT_EQ(library.calls.back(), "firmness 128");
}

TEST_F(Focus, KeyMessagesAsATable)
{
    using Events = std::vector<std::pair<uint32_t, uint32_t>>;   // (kind, lParam)
    struct Case {
        const char* what;
        const char* name;
        // The model sets how many buttons exist, and keys beyond that are dropped. A top byte of
        // 0xF0 means keys 25 to 28, which fit the 29 keys of the 80 cell model but not the 21 of
        // the 44 cell one.
        int cells;
        // With status cells the routing position is split: 0 and 1 belong to the status strip, 2
        // is the separator and reports nothing, and higher ones move down by three, so cell 5
        // becomes display cell 2.
        bool status;
        // For kind 1 the low byte selects the layout: 3 is key bits, 4 is routing, 5 is a wheel
        // turn, and 6 is ignored. In 0x00010504 the 05 is the cell and the 01 above it means
        // pressed; the top byte is the row, as 0x01000904 shows with row 1. Kind 3 carries rocker
        // bits, and kind 2 gives nothing even when its data would fit a key layout.
        Events posted;
        // The strip number stands before the colon. Keys are gathered while down and reported
        // together once a message shows none: 0x0503 sets bits 0 and 2, and the following 0x03
        // gives "2:0+2". Rocker codes 0x40 and 0x80 arrive one after the other and still end as
        // "2:23+24". A wheel press reports its wheel event at once, before the keys, whereas a
        // turn reports its button first and then the wheel.
        std::vector<std::string> reported;
    } cases[] = {
        {"rocker down then up", "focus", 40, false, {{3, 0x10}, {3, 0}}, {"2:21"}},
        {"two rocker keys", "focus", 40, false, {{3, 0x40}, {3, 0x80}, {3, 0}}, {"2:23+24"}},
        {"unknown rocker code", "focus", 40, false, {{3, 0x08}, {3, 0}}, {}},
        {"first key byte, then all up", "focus", 40, false, {{1, 0x0503}, {1, 0x03}}, {"2:0+2"}},
        {"third byte: key 8 and the left wheel pressed", "focus", 40, false, {{1, 0x050003}, {1, 0x03}},
         {"3:(0,0,1)", "2:8+15"}},
        {"third byte: the right wheel pressed", "focus", 40, false, {{1, 0x020003}, {1, 0x03}}, {"4:(0,0,1)", "2:18"}},
        {"third byte keys 8 to 12", "focus", 40, false, {{1, 0xBC0003}, {1, 0x03}}, {"2:8+9+10+11+12"}},
        {"fourth byte keys", "focus", 80, false, {{1, 0xF3000003u}, {1, 0x03}}, {"2:13+14+25+26+27+28"}},
        {"fourth byte keys beyond the strip", "focus", 44, false, {{1, 0xF0000003u}, {1, 0x03}}, {}},
        {"PACmate: the right wheel pressed is key 3", "pm display", 40, false, {{1, 0x020003}, {1, 0x03}},
         {"4:(0,0,1)", "2:3"}},
        {"PACmate: keys beyond its six are dropped", "pm display", 20, false, {{1, 0x040003}, {1, 0x03}}, {}},
        {"routing without status cells", "focus", 40, false, {{1, 0x00010504}}, {"0:(5,0,1)"}},
        {"routing keeps the row", "focus", 70, false, {{1, 0x01000904}}, {"0:(9,1,0)"}},
        {"routing over a status cell", "focus", 40, true, {{1, 0x00010104}}, {"1:(1,0,1)"}},
        {"routing over the separator", "focus", 40, true, {{1, 0x00010204}}, {}},
        {"routing past the status cells", "focus", 40, true, {{1, 0x00010504}}, {"0:(2,0,1)"}},
        {"right wheel, direction 1, two steps", "focus", 40, false, {{1, 0x1305}}, {"2:19", "4:(1,2,0)"}},
        {"left wheel, direction 1, no steps", "focus", 40, false, {{1, 0x0805}}, {"2:16", "3:(1,0,0)"}},
        {"left wheel, direction 2", "focus", 40, false, {{1, 0x0105}}, {"2:17", "3:(2,0,0)"}},
        {"PACmate right wheel, direction 2", "pm display", 40, false, {{1, 0x1A05}}, {"2:5", "4:(2,1,0)"}},
        {"other data byte", "focus", 40, false, {{1, 0x0306}, {1, 0x03}}, {}},
        {"a link notice is no key input", "focus", 40, false, {{2, 0x00010203}, {2, 0x03}, {1, 0x03}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeEnvironment e;
        FakeFocusLibrary l;
        l.displays["USB"] = FakeDisplay{c.name, c.cells};
        e.dwords[W("status")] = c.status;
        CFocusDriver d(e, l);
        d.Initialise(KEY);
        ASSERT_EQ(d.Control(DRIVER_CONTROL_DETECT), 1);
        KeyLog log;
        CBrailleUnit& u = *d.UnitFor(1);
        // Must come before the posting loop, since post goes to the newest window and that has to
        // be this session's.
        ASSERT_EQ(u.Open(&KeyLog::callback, &log), RESULT_OK);
        log.bytes = keyBitsSize(u.strips[FOC_STRIP_BUTTONS]->info.count);
        // The fake calls the window's target directly, so the events are in the log when the loop
        // ends and no waiting is needed.
        for (auto [kind, data] : c.posted)
            l.post(kind, data);
        std::vector<std::string> got;
        for (const auto& ev : log.events)
            got.push_back(KeyLog::describe(ev));
        EXPECT_EQ(got, c.reported);
    }
}

TEST_F(Focus, WritesStatusSeparatorAndCellsAndRefreshesAnIdleDisplay)
{
    start("focus", 14, true);
    DisplayCell cells[11] = {};
    cells[0].pattern = 0x01;   // dot 1
    cells[10].pattern = 0x02;  // dot 2: device bit 3 in the display's dot order
    DisplayCell status[2] = {};
    status[1].pattern = 0x08;  // dot 4: device bit 4
    ASSERT_EQ(unit->SetDisplay(FOC_STRIP_DISPLAY, cells), RESULT_OK);
    ASSERT_EQ(unit->SetDisplay(FOC_STRIP_STATUS, status), RESULT_OK);
    library.frames.clear();
    // Two strips have changed, but one tick sends a single frame that holds both.
    env.tick();
    // Status cells come first, then the empty separator, then the eleven display cells. The status
    // pattern 0x08 arrives as 0x10 at index 1, and the last cell's 0x02 as 0x08 at index 13.
    std::vector<uint8_t> block{0x00, 0x10, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08};
    ASSERT_EQ(library.frames, (std::vector<std::vector<uint8_t>>{block}));
    library.frames.clear();
    // The idle count starts at the tick that wrote the block: 479 quiet ticks write nothing, and
    // the next one, the 480th, triggers the refresh.
    env.tick(479);
    EXPECT_TRUE(library.frames.empty()) << "an unchanged display is not written";
    env.tick();
    // A refresh is two frames, a blank one and then the unchanged content.
    EXPECT_EQ(library.frames, (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(14, 0), block}));
    library.frames.clear();
    // A failed write loses that frame but still restarts the idle count.
    library.writesSucceed = false;
    cells[1].pattern = 0x01;
    unit->SetDisplay(FOC_STRIP_DISPLAY, cells);
    // The first tick tries the changed cells and fails, which the fake still records. The other
    // 479 stay one short of a refresh; had the failure not restarted the count, two more frames
    // would follow.
    env.tick(480);
    EXPECT_EQ(library.frames.size(), 1u);
}

TEST_F(Focus, OneLibraryLoadForBothConnectionsFreedWithTheLastOne)
{
    {
        FakeEnvironment e;
        FakeFocusLibrary l;
        {
            CFocusDriver d(e, l);
            d.Initialise(KEY);
            // A repeated Initialise must not take another library reference, or the single unload
            // checked below would not free it.
            d.Initialise(KEY);
            EXPECT_EQ(l.loads, 1);
            EXPECT_TRUE(d.LibraryLoaded());
        }
        EXPECT_EQ(l.unloads, 1);
        EXPECT_FALSE(l.loaded);
    }
    // Without the library nothing opens and detection finds nothing; a
    // later initialisation tries again.
    library.loadable = false;
    library.displays["USB"] = {};
    driver.Initialise(KEY);
    EXPECT_FALSE(driver.LibraryLoaded());
    // The control answers 1 even when it finds nothing, so the number of displays has to be asked
    // for separately.
    EXPECT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
    EXPECT_EQ(driver.Control(DRIVER_CONTROL_NUM_BRAILLE), 0);
    EXPECT_FALSE(driver.connections[0]->Open());
    // The failed open must not leave a hidden window behind.
    EXPECT_EQ(library.liveWindows, 0);
    library.loadable = true;
    driver.Initialise(KEY);
    EXPECT_TRUE(driver.LibraryLoaded());
}

TEST_F(Focus, SerialDetectionWritesThePortButNotTheConnection)
{
    library.displays["COM4"] = FakeDisplay{"focus", 44};
    library.displays["\\\\.\\COM12"] = FakeDisplay{"pm display", 20};
    // Bit 4 stands for COM4, so the display on COM12 is not considered here. The two displays are
    // different models, and the type 1 checked below proves which one was found.
    env.machine[W("SOFTWARE\\Orvanel\\ZEL|Serial Ports")] = 1u << 4;
    driver.Initialise(KEY);
    ASSERT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
    ASSERT_NE(driver.UnitFor(1), nullptr);
    EXPECT_EQ(driver.modelType, 1u);
    EXPECT_EQ(env.dwords[W("port")], 4u);
    EXPECT_EQ(env.dwords.count(W("connection")), 0u);
    // Detection makes windows to open ports with, and has to destroy them before it returns.
    EXPECT_EQ(library.liveWindows, 0);
    // A saved port above 9 is opened by its device name.
    CFocusDriver manual(env, library);
    env.dwords[W("manual")] = 1;
    env.dwords[W("connection")] = 1;
    env.dwords[W("port")] = 12;
    // The first driver's detection stored type 1 in this shared environment. Without erasing it,
    // Initialise could build a unit from the old model before the new detection runs.
    env.dwords.erase(W("type"));
    manual.Initialise(KEY);
    ASSERT_EQ(manual.Control(DRIVER_CONTROL_DETECT), 1);
    ASSERT_NE(manual.UnitFor(1), nullptr);
    EXPECT_EQ(manual.modelType, 4u);
    KeyLog log;
    ASSERT_EQ(manual.UnitFor(1)->Open(&KeyLog::callback, &log), RESULT_OK);
    EXPECT_NE(std::find(library.calls.begin(), library.calls.end(), "open \\\\.\\COM12"), library.calls.end());
    WChar name[16];
    // The name given to users lacks the device prefix used for opening, and the returned length of
    // 5 leaves out the terminating null.
    EXPECT_EQ(manual.connections[1]->GetName(name, 16), 5u);
    EXPECT_EQ(WString(name), W("COM12"));
}

} // namespace
} // namespace zel::focus::test
