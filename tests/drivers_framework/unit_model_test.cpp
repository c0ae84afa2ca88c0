// The braille unit model: strips, composing cells with cursor and blink,
// key chords, combinations, labels and the entry-point results.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <tuple>

#include "zel/testkit/framework_test_driver.h"
#include "zel/codes.h"
#include "zel/driver/key_labels.h"

namespace zel::driver::test {
namespace {

// A driver whose unit sits on COM3 and is open, with a key log as callback.
struct OpenUnit : ::testing::Test {
    void SetUp() override
    {
        // The line and the settings have to be in env before Initialise and the detection look for
        // them. The ASSERTs stop at the first failed step, so no test body runs with a null or
        // closed unit.
        env.lines[3] = answeringLine();
        env.dwords[W("port")] = 3;
        env.dwords[W("connection")] = 0;
        env.dwords[W("manual")] = 1;
        driver.Initialise(ZT("SOFTWARE\\Orvanel\\ZEL\\test"));
        ASSERT_EQ(driver.Control(DRIVER_CONTROL_DETECT), 1);
        unit = driver.UnitFor(1);
        ASSERT_NE(unit, nullptr);
        ASSERT_EQ(unit->Open(&KeyLog::callback, &keys), RESULT_OK);
    }
    FakeEnvironment env;
    // Declared after env, since it is built on env and must be destroyed before it.
    TestDriver driver{env};
    // Borrowed from the driver: a new detection can delete the unit and leave this pointer
    // dangling.
    CBrailleUnit* unit = nullptr;
    KeyLog keys;
};

// ---------------------------------------------------------------- strips

struct StripCase {
    // The first three fields go into SetupStrip; the rest are what the strip must hold afterwards.
    uint32_t type, count, rows;
    uint32_t labelCount, keyBytes;
    bool cells;
};

TEST(StripSetup, LabelsKeysAndCellsFollowTheType)
{
    // A buttons strip has one label per key and one bit per key, rounded up to whole bytes: 29
    // keys take 4 bytes, 8 keys take 1. Strips with cells have one label per row, so 40 cells in 2
    // rows give 2 labels. The other-keys type takes its label count from the rows argument, 7 in
    // the first case, while 300 gives no labels at all. The unknown type 9 gets neither labels,
    // key bytes nor cells.
    const StripCase cases[] = {
        {STRIP_TYPE_DISPLAY, 40, 2, 2, 0, true},   {STRIP_TYPE_STATUS, 0, 0, 0, 0, false},
        {STRIP_TYPE_AUX_ROUTING, 4, 1, 1, 0, true}, {STRIP_TYPE_BUTTONS, 29, 1, 29, 4, false},
        {STRIP_TYPE_BUTTONS, 8, 1, 8, 1, false},   {STRIP_TYPE_OTHER_KEYS, 3, 7, 7, 0, false},
        {STRIP_TYPE_OTHER_KEYS, 3, 300, 0, 0, false}, {9, 5, 5, 0, 0, false},
    };
    FakeEnvironment env;
    TestDriver driver(env);
    for (const StripCase& c : cases) {
        CBrailleUnit unit(driver, 0, nullptr, ZT("tst"), ZT("m"), "id", 1);
        unit.SetupStrip(0, ZT("S"), c.type, c.count, c.rows, 0, 1, 0);
        const CZelStrip& s = *unit.strips[0];
        SCOPED_TRACE(testing::Message() << "type " << c.type << " count " << c.count << " rows " << c.rows);
        EXPECT_EQ(s.labelCount, c.labelCount);
        EXPECT_EQ(s.keyBytes, c.keyBytes);
        EXPECT_EQ(s.hasCells(), c.cells);
        EXPECT_EQ(s.cellData.size(), c.cells ? c.count : 0u);
        EXPECT_EQ(s.labels.size(), size_t(c.labelCount));   // one language
    }
}

TEST(StripSetup, NamesAndModelTextAreCutToTheirFields)
{
    FakeEnvironment env;
    TestDriver driver(env);
    WString longName(300, 'x');
    CBrailleUnit unit(driver, 0, nullptr, ZT("tst"), longName, "ABCDEFGHIJKLMNOPQRS", 9);
    EXPECT_EQ(unit.info.stripCount, 5u);   // never more strips than the model has room for
    // Building a WString from the array reads up to its terminator, so 127 shows both that the 300
    // characters were cut and that the terminator was kept.
    EXPECT_EQ(WString(unit.info.modelName).size(), 127u);
    // Compared with an explicit length, because the cut id fills all 16 characters and leaves no
    // terminator to rely on. The last three letters of the 19 are dropped.
    EXPECT_EQ(std::string(unit.info.modelId, 16), "ABCDEFGHIJKLMNOP");
    unit.SetupStrip(0, longName, STRIP_TYPE_DISPLAY, 4, 1, 0, 1, 0);
    EXPECT_EQ(WString(unit.strips[0]->info.name).size(), 127u);
}

TEST(DotOrder, BrailleCellBitsBecomeDotNumberBits)
{
    FakeEnvironment env;
    TestDriver driver(env);
    CBrailleUnit unit(driver, 0, nullptr, ZT("tst"), ZT("m"), "id", 1);
    // Argument i names the device bit for BrailleCell bit i. Bit 1 of a cell is dot 4, and the
    // second argument 3 sends it to device bit 3, so 0x02 becomes 0x08. A mixed cell is the OR of
    // its bits: 0x0F gives 0x01, 0x08, 0x02 and 0x10, together 0x1B.
    unit.SetDotOrder(0, 3, 1, 4, 2, 5, 6, 7);
    // BrailleCell bits are dots 1, 4, 2, 5, 3, 6, 7, 8; the device's bit n is dot n + 1.
    const std::pair<uint8_t, uint8_t> cases[] = {{0x01, 0x01}, {0x02, 0x08}, {0x04, 0x02}, {0x08, 0x10},
                                                 {0x10, 0x04}, {0x20, 0x20}, {0x40, 0x40}, {0x80, 0x80},
                                                 {0x00, 0x00}, {0xFF, 0xFF}, {0x0F, 0x1B}};
    for (auto [cell, device] : cases)
        EXPECT_EQ(unit.dotTable[cell], device) << int(cell);
}

// ---------------------------------------------------------------- composing

struct BlinkCase {
    // One cell's input and the sequence it must show. Cell 2 is the one watched, so a cursor at
    // another position tests that its shape stays out of cell 2 while its rate still times the
    // blink mask.
    const char* name;
    uint8_t pattern, blinkMask;
    int cursor;           // cursor position, -1 none
    // The low byte of shape holds dots that are shown steadily, the high byte dots that are added
    // in the first half of each blink period. A rate of 0 means no blinking, and then the high
    // byte is not shown.
    int shape, rate;
    std::vector<uint8_t> ticks;   // composed cell 2, in BrailleCell order, tick by tick
};

TEST_F(OpenUnit, CursorAndBlinkComposeTickByTick)
{
    // At rate 3 a period is 4 ticks. Shape 0x0102 shows 0x01 and 0x02 together, 0x03, for 2 ticks
    // and then 0x02 alone for 2. At rate 2 each half lasts 4 ticks, and pattern 0x10 with shape
    // 0xC000 alternates between 0xD0 and 0x10. A blink mask inverts its dots in the first half:
    // 0x01 with mask 0x03 gives 0x02, then 0x01 again. Without a rate the mask has no effect.
    const BlinkCase cases[] = {
        {"cursor without blinking", 0x00, 0x00, 2, 0x0102, 0, {0x02, 0x02, 0x02, 0x02}},
        {"cursor at rate 3", 0x00, 0x00, 2, 0x0102, 3, {0x03, 0x03, 0x02, 0x02, 0x03, 0x03}},
        {"cursor at rate 2", 0x10, 0x00, 2, 0xC000, 2,
         {0xD0, 0xD0, 0xD0, 0xD0, 0x10, 0x10, 0x10, 0x10, 0xD0}},
        {"blink mask without a cursor rate", 0x01, 0xFF, -1, 0, 0, {0x01, 0x01, 0x01}},
        {"blink mask timed by the cursor rate", 0x01, 0x03, 5, 0, 3, {0x02, 0x02, 0x01, 0x01, 0x02}},
        {"cursor elsewhere", 0x21, 0x00, 3, 0x00FF, 0, {0x21, 0x21}},
    };
    for (const BlinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DisplayCell> cells(8, DisplayCell{0, 0});
        cells[2] = {c.pattern, c.blinkMask};
        ASSERT_EQ(unit->SetDisplay(0, cells.data()), RESULT_OK);
        ASSERT_EQ(unit->SetCursor(0, c.cursor, c.shape, c.rate), RESULT_OK);
        // The expected ticks count from the start of a blink period, so the counter must not carry
        // on from the previous case.
        unit->strips[0]->blinkCounter = 0;
        for (size_t t = 0; t < c.ticks.size(); ++t) {
            env.tick();
            EXPECT_EQ(unit->strips[0]->composed[2], c.ticks[t]) << "tick " << t;
        }
    }
}

TEST_F(OpenUnit, BlinkPeriodsFollowTheRate)
{
    // Each step up in rate shortens the full period by 4 ticks, from 12 down to 4; rate 0 has the
    // period 0, which stands for no blinking.
    const std::pair<int, uint32_t> periods[] = {{0, 0}, {1, 12}, {2, 8}, {3, 4}};
    for (auto [rate, period] : periods) {
        ASSERT_EQ(unit->SetCursor(0, 1, 0x01, rate), RESULT_OK);
        EXPECT_EQ(unit->strips[0]->blinkPeriod, period) << rate;
    }
}

TEST_F(OpenUnit, DeviceSeesOnlyChangedCellsInItsDotOrder)
{
    std::vector<DisplayCell> cells(8, DisplayCell{0, 0});
    cells[0] = {0x0F, 0};   // dots 1, 2, 4, 5
    cells[7] = {0x02, 0};
    ASSERT_EQ(unit->SetDisplay(0, cells.data()), RESULT_OK);
    // Drops whatever was sent before, so the count below covers just the three ticks.
    driver.frames.clear();
    env.tick(3);
    ASSERT_EQ(driver.frames.size(), 1u);   // unchanged cells are not sent again
    // The pattern 0x0F arrives as 0x1B and 0x02 as 0x08: frames hold device dot order, while
    // composed cells stay in BrailleCell order.
    EXPECT_EQ(driver.frames[0], (std::vector<uint8_t>{0x1B, 0, 0, 0, 0, 0, 0, 0x08}));
    // This counter is not cleared along with the frames, so a write made by Open or SetDisplay
    // would break the 3 as well.
    EXPECT_EQ(driver.writes, 3);           // the device is asked every tick and decides
}

TEST_F(OpenUnit, NullCellsKeepTheDisplayAndCloseBlanksIt)
{
    std::vector<DisplayCell> cells(8, DisplayCell{0x3F, 0});
    ASSERT_EQ(unit->SetDisplay(0, cells.data()), RESULT_OK);
    env.tick();
    // Null is accepted as a valid call that leaves the cells alone, and is not an error or a
    // request to blank them.
    EXPECT_EQ(unit->SetDisplay(0, nullptr), RESULT_OK);
    env.tick();
    EXPECT_EQ(unit->strips[0]->composed[4], 0x3F);
    driver.frames.clear();
    // Closing sends exactly one frame, eight empty cells, without waiting for a tick, and the line
    // is closed by the time it returns.
    ASSERT_EQ(unit->Close(), RESULT_OK);
    ASSERT_EQ(driver.frames.size(), 1u);
    EXPECT_EQ(driver.frames[0], std::vector<uint8_t>(8, 0));
    EXPECT_FALSE(static_cast<CZelCommsSerial*>(unit->connection)->IsOpen());
}

// ---------------------------------------------------------------- keys

struct KeyStep {
    // One call on the buttons strip. Which of a, b and c count depends on the kind; Flush uses
    // none of them.
    enum Kind { Down, Up, Bits, Bytes, Flush } kind;
    int a = 0, b = 0, c = 0;   // Down/Up: key; Bits: mask, first, last; Bytes: byte 0, byte 1
};

struct ChordCase {
    const char* name;
    std::vector<KeyStep> steps;
    std::vector<std::vector<int>> reports;   // keys of each callback, in order
};

TEST_F(OpenUnit, ChordsAreReportedOnceWhenTheirLastKeyGoesUp)
{
    using K = KeyStep;
    // A chord gathers every key pressed until no key is held, then goes out as one report. Keys 3
    // and 5 go down and 3 goes up, but 5 is still held, so 7 joins and the report is 3, 5, 7. The
    // strip has keys 0 to 11, so key 12 is dropped. In a run of bits, bit 0 is the first key of
    // the run: 0b101 over 2 to 4 means keys 2 and 4. In a snapshot, byte 1 starts at key 8, so
    // 0x08 there is key 11. A key missing from a later snapshot is not taken as released until the
    // whole snapshot is zero.
    const ChordCase cases[] = {
        {"3 and 5, 3 up, 7 down, 5 and 7 up",
         {{K::Down, 3}, {K::Down, 5}, {K::Up, 3}, {K::Down, 7}, {K::Up, 5}, {K::Up, 7}},
         {{3, 5, 7}}},
        {"two chords in a row", {{K::Down, 1}, {K::Up, 1}, {K::Down, 9}, {K::Up, 9}}, {{1}, {9}}},
        {"a key beyond the strip is ignored", {{K::Down, 12}, {K::Up, 12}, {K::Down, 11}, {K::Up, 11}}, {{11}}},
        {"a run of bits", {{K::Bits, 0b101, 2, 4}, {K::Bits, 0b001, 2, 4}, {K::Bits, 0, 2, 4}}, {{2, 4}}},
        {"bits outside the run keep their state", {{K::Down, 0}, {K::Bits, 0b1, 6, 6}, {K::Bits, 0, 6, 6}},
         {}},
        {"snapshots only add until all are zero",
         {{K::Bytes, 0x01, 0x00}, {K::Bytes, 0x04, 0x00}, {K::Bytes, 0x00, 0x08}, {K::Bytes, 0x00, 0x00}},
         {{0, 2, 11}}},
        {"an all-zero snapshot with nothing pressed", {{K::Bytes, 0x00, 0x00}}, {}},
        {"flush reports what is pending and forgets held keys",
         {{K::Down, 4}, {K::Flush}, {K::Up, 4}, {K::Flush}}, {{4}}},
    };
    for (const ChordCase& c : cases) {
        SCOPED_TRACE(c.name);
        keys.events.clear();
        // A case can end with keys still held, as the one that leaves key 0 down does. Flushing
        // forgets them, and the clear after it removes the report this may cause, so the next case
        // starts empty.
        for (int s = 0; s < 2; ++s)
            unit->FlushKeys(2);
        keys.events.clear();
        for (const KeyStep& step : c.steps) {
            uint8_t bytes[2] = {uint8_t(step.a), uint8_t(step.b)};
            // The mask is split low byte first, with its bit 0 standing for the first key of the
            // run and not for key 0 of the strip.
            uint8_t mask[2] = {uint8_t(step.a), uint8_t(step.a >> 8)};
            switch (step.kind) {
            case K::Down: unit->KeyDown(2, step.a); break;
            case K::Up: unit->KeyUp(2, step.a); break;
            case K::Bits: unit->SetKeyBits(2, mask, step.b, step.c); break;
            case K::Bytes: unit->UpdateKeyBytes(2, bytes); break;
            case K::Flush: unit->FlushKeys(2); break;
            }
        }
        ASSERT_EQ(keys.events.size(), c.reports.size());
        for (size_t i = 0; i < c.reports.size(); ++i) {
            EXPECT_EQ(keys.events[i].strip, 2);
            EXPECT_EQ(KeyLog::keys(keys.events[i]), c.reports[i]);
        }
    }
}

TEST_F(OpenUnit, ANullCallbackStillClearsThePendingKeys)
{
    // With no callback there is nobody to report to, yet the last key going up must still empty
    // the chord. Otherwise key 6 would come out of the flush once the callback is back.
    unit->keyCallback = nullptr;
    unit->KeyDown(2, 6);
    unit->KeyUp(2, 6);
    unit->keyCallback = &KeyLog::callback;
    unit->FlushKeys(2);
    EXPECT_TRUE(keys.events.empty());
}

TEST_F(OpenUnit, RoutingKeysGoOutAtOnceAndAreNotKept)
{
    // The arguments are strip, cell, row and action. Both calls report at once, the one with
    // action 0 too, so a routing key does not wait for its release as a chord does.
    unit->ReportRouting(0, 5, 0, 1);
    unit->ReportRouting(1, 1, 1, 0);
    ASSERT_EQ(keys.events.size(), 2u);
    RoutingKey a = KeyLog::routing(keys.events[0]), b = KeyLog::routing(keys.events[1]);
    EXPECT_EQ(keys.events[0].strip, 0);
    EXPECT_EQ((std::tuple{a.cell, a.row, a.action}), (std::tuple{5, 0, 1}));
    EXPECT_EQ(keys.events[1].strip, 1);
    EXPECT_EQ((std::tuple{b.cell, b.row, b.action}), (std::tuple{1, 1, 0}));
}

// Runs a new detection from inside a key callback, which deletes the very unit that is making the
// call. The user pointer carries this object, since the callback is a static function.
struct DetectingCallback {
    TestDriver* driver;
    int calls = 0;
    static void ZEL_STDCALL callback(void* user, void*, int)
    {
        auto* c = static_cast<DetectingCallback*>(user);
        ++c->calls;
        c->driver->Control(DRIVER_CONTROL_DETECT);
    }
};

// A callback that closes the unit's driver (as a nested DETECT would) must
// find the unit consistent, and the unit must outlive the callback.
TEST_F(OpenUnit, ACallbackThatDeletesTheUnitInsideTheTimerIsSurvived)
{
    DetectingCallback ctx{&driver};
    // Replaces the callback and its user pointer after SetUp has opened the unit; both must change
    // together, because each callback casts the user pointer to its own type.
    unit->keyCallback = &DetectingCallback::callback;
    unit->keyUser = &ctx;
    driver.onByte = [&](int index, uint8_t byte) {
        // Looked up on each byte instead of using the fixture's pointer, which is stale after the
        // nested detection.
        if (CBrailleUnit* u = driver.UnitAt(index))
            u->ReportRouting(0, byte, 0, 1);
    };
    // Byte 1 triggers the report, the callback and the new detection; bytes 2 and 3 are waiting
    // behind it and must not reach the deleted unit.
    env.lines[3].waiting = {1, 2, 3};
    env.tick();
    EXPECT_EQ(ctx.calls, 1);                // the unit that went away parses nothing more
    EXPECT_EQ(driver.parsed.size(), 1u);
    EXPECT_EQ(driver.created, 2);           // the nested detection made a new unit
    // The replacement answers to the same handle 1. The fixture's unit pointer may not be used
    // from here on.
    EXPECT_NE(driver.UnitFor(1), nullptr);
}

TEST_F(OpenUnit, ATimerBodyThatThrowsLeavesTheDriverWorking)
{
    // Only the first byte throws. Byte 7 still appears in parsed, so it is recorded before the
    // handler runs, and byte 8 on the next tick shows that the timer keeps working.
    int throws = 1;
    driver.onByte = [&](int, uint8_t) {
        if (throws-- > 0)
            throw std::runtime_error("device code failed");
    };
    env.lines[3].waiting = {7};
    EXPECT_NO_THROW(env.tick());
    env.lines[3].waiting = {8};
    env.tick();
    EXPECT_EQ(driver.parsed, (std::vector<uint8_t>{7, 8}));
}

// ---------------------------------------------------------------- combinations

TEST_F(OpenUnit, CombinationsGiveTheirStripAndKeyData)
{
    int strip = -1;
    uint8_t bits[2] = {};
    // The strip returned decides how the data is to be read: strip 2 has buttons and gives key
    // bits, where 0x12 is bits 1 and 4, while function 7 gives strip 0 and a RoutingKey. The
    // caller's buffer has to suit either form.
    ASSERT_EQ(unit->GetButtonCombination(3, &strip, bits), RESULT_OK);
    EXPECT_EQ(strip, 2);
    EXPECT_EQ(bits[0], 0x12);   // keys 1 and 4
    RoutingKey key{};
    ASSERT_EQ(unit->GetButtonCombination(7, &strip, &key), RESULT_OK);
    EXPECT_EQ(strip, 0);
    EXPECT_EQ((std::tuple{key.cell, key.row, key.action}), (std::tuple{5, 0, 1}));
    // A function without a combination gets the same answer as 0, a negative number or one far too
    // large.
    for (int function : {0, 50, 51, -1, 1000})
        EXPECT_EQ(unit->GetButtonCombination(function, &strip, bits), RESULT_NOT_SUPPORTED) << function;
}

// ---------------------------------------------------------------- entry results

TEST_F(OpenUnit, EntryOperationsAnswerTheirResults)
{
    BrailleInfoEx info{};
    StripInfo strip{};
    int size = 0, lang = 0, length = 0;
    WChar text[64];
    DisplayCell cells[8] = {};
    // The fields are cell, row and action. Cell 8 is one past the 8 cells of strip 0, and row 1 is
    // past its single row.
    RoutingKey routing{3, 0, 1}, released{3, 0, 0}, beyond{8, 1, 1}, negative{-1, 1, 1};
    // The strip has 12 keys, so the bits 0xF0 of byte 1 stand for 12 to 15 and match no key, while
    // 0x08 is bit 11, the last key.
    uint8_t noKey[2] = {0x00, 0xF0}, oneKey[2] = {0x00, 0x08};
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    // The unit must still be open while these run, or the second open and the display calls would
    // give other results. Strip 3 with the unknown language 49 answers bad strip, so the strip is
    // checked first. Cursor positions run from 0 to 7 with -1 for none, rates up to 3, and -1
    // clears all strips. IsKeyValid answers 1 or 0 instead of a result code.
    const Case cases[] = {
        {"description with a null record", [&] { return unit->QueryDescription(nullptr, &size, 44); }, RESULT_OK},
        {"description, unknown language", [&] { return unit->QueryDescription(&info, &size, 49); },
         RESULT_BAD_LANGUAGE},
        {"strip = strip count before the language", [&] { return unit->QueryStrip(3, &strip, &size, 49); },
         RESULT_BAD_STRIP},
        {"negative strip", [&] { return unit->QueryStrip(-1, &strip, &size, 44); }, RESULT_BAD_STRIP},
        {"cells on a buttons strip", [&] { return unit->SetDisplay(2, cells); }, RESULT_BAD_STRIP},
        {"cursor rate above the steps", [&] { return unit->SetCursor(0, 1, 0, 4); }, RESULT_NOT_SUPPORTED},
        {"cursor beyond the strip", [&] { return unit->SetCursor(0, 8, 0, 0); }, RESULT_NOT_SUPPORTED},
        {"no cursor", [&] { return unit->SetCursor(0, -1, 0, 0); }, RESULT_OK},
        {"cursor on a buttons strip", [&] { return unit->SetCursor(2, 0, 0, 0); }, RESULT_BAD_STRIP},
        {"clear all", [&] { return unit->ClearDisplay(-1); }, RESULT_OK},
        {"clear strip 3", [&] { return unit->ClearDisplay(3); }, RESULT_BAD_STRIP},
        {"label beyond the keys", [&] { return unit->QueryButton(2, 12, text, &length, 44); }, RESULT_BAD_BUTTON},
        {"label of row 2 of a one-row strip", [&] { return unit->QueryButton(0, 1, text, &length, 44); },
         RESULT_BAD_BUTTON},
        {"label, unknown language", [&] { return unit->QueryButton(2, 0, text, &length, 7); }, RESULT_BAD_LANGUAGE},
        {"language index 1 of 1", [&] { return unit->GetLangId(1, &lang); }, RESULT_NOT_SUPPORTED},
        {"language index 0", [&] { return unit->GetLangId(0, &lang); }, RESULT_OK},
        {"second open", [&] { return unit->Open(&KeyLog::callback, &keys); }, RESULT_ALREADY_OPEN},
        {"pressed routing key", [&] { return unit->IsKeyValid(0, &routing); }, 1},
        {"released routing key", [&] { return unit->IsKeyValid(0, &released); }, 0},
        {"routing beyond cells on row 1", [&] { return unit->IsKeyValid(0, &beyond); }, 0},
        {"negative cell on status row 1 of 2", [&] { return unit->IsKeyValid(1, &negative); }, 1},
        {"key bits beyond the keys only", [&] { return unit->IsKeyValid(2, noKey); }, 0},
        {"key 11", [&] { return unit->IsKeyValid(2, oneKey); }, 1},
        {"key data on strip 3", [&] { return unit->IsKeyValid(3, oneKey); }, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.name;
    // Written by the call for index 0, as the calls capture these variables by reference.
    EXPECT_EQ(lang, 44);
    EXPECT_EQ(unit->Close(), RESULT_OK);
    // A second Close answers bad unit, where the display calls below answer not open. Their strip
    // and cells are valid, so the closed state alone causes the refusal.
    EXPECT_EQ(unit->Close(), RESULT_BAD_UNIT);
    EXPECT_EQ(unit->SetDisplay(0, cells), RESULT_NOT_OPEN);
    EXPECT_EQ(unit->ClearDisplay(-1), RESULT_NOT_OPEN);
    EXPECT_EQ(unit->SetCursor(0, 0, 0, 0), RESULT_NOT_OPEN);
}

TEST_F(OpenUnit, FailedSessionClosesTheConnectionAgain)
{
    // The unit has to be closed first, or Open would stop at already open and not reach the
    // connection.
    ASSERT_EQ(unit->Close(), RESULT_OK);
    // The line opens but the device's session fails, so Open must undo the connection it has just
    // made.
    driver.sessionOk = false;
    EXPECT_EQ(unit->Open(&KeyLog::callback, &keys), RESULT_DRIVER_UNAVAILABLE);
    EXPECT_FALSE(unit->connection->IsOpen());
    // The session would still fail, yet the answer changes to cannot open: the line is tried
    // before the session.
    env.lines[3].present = false;
    EXPECT_EQ(unit->Open(&KeyLog::callback, &keys), RESULT_CANNOT_OPEN);
}

// ---------------------------------------------------------------- labels

TEST(KeyLabels, EscapesBecomeUnits)
{
    // A backslash with four hex digits of either case becomes one UTF-16 unit, and a doubled
    // backslash becomes one. When a non-digit cuts the escape short, the backslash and the digits
    // so far vanish and the text goes on from that character: \\0Gx leaves Gx, and \\zz leaves zz.
    const std::pair<const char*, std::u16string> cases[] = {
        {"plain", u"plain"},
        {"\\00E4", u"\u00e4"},
        {"a\\00e4b", u"a\u00e4b"},
        {"\\\\", u"\\"},
        {"\\0Gx", u"Gx"},          // the digits before the non-digit are dropped
        {"\\12", u""},             // a cut escape at the end is dropped
        {"x\\20AC\\0041", u"x\u20acA"},
        {"\\zz", u"zz"},
    };
    for (const auto& [in, out] : cases) {
        WString got = unescapeLabel(W(in));
        EXPECT_EQ(std::u16string(got.begin(), got.end()), out) << in;
    }
}

TEST(KeyLabels, LanguagesComeFromTheFileNamesOnce)
{
    struct Case {
        std::vector<const char*> files;
        std::vector<uint32_t> languages;
    };
    // A language is the five characters between the prefix and the extension, read as a number. 44
    // comes first even with no files; the others follow in the order of the files, unsorted, each
    // once: 49, 49, 7 gives 44, 49, 7. Zero, a minus sign and letters give no language, but a
    // leading blank is accepted, so " 1234" is 1234.
    const Case cases[] = {
        {{"hxr00049.ini", "hxr00044.ini"}, {44, 49}},
        {{}, {44}},
        {{"hxr00049.ini", "HXR00049.INI", "hxr00007.ini"}, {44, 49, 7}},   // a name listed twice
        {{"hxr00000.ini", "hxr-0001.ini", "hxrabcde.ini", "hxr99999.ini"}, {44, 99999}},
        {{"hxr 1234.ini"}, {44, 1234}},
    };
    for (const Case& c : cases) {
        std::vector<WString> names;
        for (const char* f : c.files)
            names.push_back(W(f));
        EXPECT_EQ(languageList(names, ZT("hxr")), c.languages) << c.files.size();
    }
}

TEST(KeyLabels, LabelsLoadPerLanguageOnFirstUseWithTypeDefaults)
{
    FakeEnvironment env;
    env.labelFiles = {W("tst00049.ini")};
    // The profile key joins file, section and entry. Entry numbers are the zero-based key numbers,
    // so B01 is key 1 of the buttons strip and C01 is row 1 of the status strip. The escape is
    // stored raw and decoded on loading.
    env.profile[W("C:\\drv\\tst00049.ini|Buttons|B01")] = W("Links\\00E4");
    env.profile[W("C:\\drv\\tst00044.ini|Status Cells|C01")] = W("Second row");
    env.lines[3] = answeringLine();
    env.dwords[W("port")] = 3;
    TestDriver driver(env);
    driver.Initialise(ZT("SOFTWARE\\Orvanel\\ZEL\\test"));
    // Set on the driver itself after Initialise, so nothing loaded there can replace them before
    // Connect uses them.
    driver.manual = 1;
    driver.connection = 0;
    ASSERT_TRUE(driver.Connect(false));
    CBrailleUnit& unit = *driver.UnitFor(1);
    EXPECT_EQ(unit.info.languageCount, 2u);
    struct Case {
        int strip, key, lang;
        std::u16string label;
    };
    // Entries without a text fall back to the default of their strip type. Button defaults carry
    // the key number; the display strip has a single row and no number, while the two status rows
    // are numbered from 0.
    const Case cases[] = {
        {2, 1, 49, u"Links\u00e4"}, {2, 0, 49, u"Button0"},        {2, 11, 44, u"Button11"},
        {0, 0, 44, u"Display Routing"}, {1, 0, 44, u"Status Routing 0"}, {1, 1, 44, u"Second row"},
    };
    for (const Case& c : cases) {
        WChar text[64] = {};
        int length = 0;
        // With a null buffer the call gives just the length, terminator included, so a caller can
        // size its buffer before asking for the text.
        ASSERT_EQ(unit.QueryButton(c.strip, c.key, nullptr, &length, c.lang), RESULT_OK);
        EXPECT_EQ(size_t(length), c.label.size() + 1);
        ASSERT_EQ(unit.QueryButton(c.strip, c.key, text, &length, c.lang), RESULT_OK);
        EXPECT_EQ(std::u16string(text, text + length - 1), c.label);
    }
    int id = 0;
    EXPECT_EQ(unit.GetLangId(1, &id), RESULT_OK);
    EXPECT_EQ(id, 49);
}

TEST(Text, IndexFormats)
{
    // Just the first number placeholder is filled: "%d %d" with 7 leaves the second as written.
    // Zero padding to a width works, %% becomes one percent sign, and a format without a
    // placeholder comes back unchanged.
    const std::tuple<const char*, int, const char*> cases[] = {
        {"B%02d", 3, "B03"}, {"C%02d", 12, "C12"}, {"Button%d", 0, "Button0"}, {"%d", -5, "-5"},
        {"COM%d", 10, "COM10"}, {"100%% %d", 1, "100% 1"}, {"%05d", 49, "00049"}, {"no format", 1, "no format"},
        {"%d %d", 7, "7 %d"},
    };
    for (auto [format, value, out] : cases)
        EXPECT_EQ(formatIndex(W(format), value, 40), W(out)) << format;
}

} // namespace
} // namespace zel::driver::test
