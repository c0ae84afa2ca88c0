// The braille exports end to end on the fake strip driver and the fake
// classic driver, each in process and in a driver host: every request
// reaches the driver in the driver's own interface, the answers come back,
// sizes learnt from the queries bound every copy, and key events queued on
// the unit are fetched with ZelGetButtonPressed.
#include <functional>

#include "api_fixture.h"
#include "zel/testkit/key_window.h"

namespace zel::testkit {
namespace {

constexpr int32_t UNIT = 1;
// Tag and unit number make the handle, so it is known without an open call; SetUp checks that
// ZelOpenBraille gives the same value.
constexpr int32_t HANDLE_ = int32_t(BRAILLE_HANDLE_TAG | UNIT);
constexpr UINT KEY_MESSAGE = WM_APP + 21;
constexpr uint32_t SHAPE = 0xABCD1234;   // only the low 16 bits travel
// The value the drivers must see, in their log as decimal 4660.
constexpr int SHAPE_SENT = 0x1234;

// The values index the answer and calls arrays of BrailleCase, so they must stay 0 and 1.
enum Kind { STRIP = 0, CLASSIC = 1 };

struct BrailleParam {
    Kind kind;
    Placement placement;
};

// Gives names such as StripHosted; gtest accepts letters, digits and underscores here and needs
// each name to differ.
std::string paramName(const ::testing::TestParamInfo<BrailleParam>& info)
{
    return std::string(info.param.kind == STRIP ? "Strip" : "Classic") +
           (info.param.placement == Placement::InProcess ? "InProcess" : "Hosted");
}

// The server is shared by the tests of one parameter, but each test opens its own client context.
// A test therefore starts with no strip and no size known, and must call queryAll before it uses
// them.
class BrailleApiTest : public ::testing::TestWithParam<BrailleParam> {
protected:
    void SetUp() override
    {
        kind = GetParam().kind;
        bool hosted = GetParam().placement == Placement::Hosted;
        std::wstring fake = kind == STRIP ? L"fake_strip" : L"fake_classic";
        std::wstring display = kind == STRIP ? L"Fake Strip" : L"Fake Classic";
        // The four combinations give four names, such as strip_hosted, and so four separate
        // servers.
        std::string name = std::string(kind == STRIP ? "strip" : "classic") + (hosted ? "_hosted" : "_in_process");
        // Every language query also presses routing key 5 of the display.
        install = &installation(name, {{fake, display, hosted, {"key_on=BrldGetLangId"}},
                                       {L"fake_speech", L"Fake Speech", hosted, {}}});
        ASSERT_NE(install->window, nullptr);
        // Watches the display's driver alone; the speech fake is driver 1.
        log = CallLog(install->dll(0));
        // One window lasts through the tests of this fixture, so it may still receive events from
        // an earlier test.
        static KeyWindow window(KEY_MESSAGE);
        keyWindow = &window;
        keyWindow->takeFocus();
        ASSERT_EQ(ZelInit(CLIENT_MODE_ALWAYS, keyWindow->handle(), KEY_MESSAGE), 0);
        int32_t handle = 0;
        ASSERT_EQ(ZelOpenBraille(UNIT, &handle), 0);
        ASSERT_EQ(handle, HANDLE_);
        ASSERT_EQ(ZelClearDisplay(HANDLE_), 0);   // takes the output before anything is watched
        log.mark();
    }
    // gtest runs this even when SetUp stopped at a failed assertion, so the context is closed
    // before the next test.
    void TearDown() override
    {
        ZelCloseBraille(HANDLE_);
        ZelEnd();
    }
    // The strip sizes and the classic sizes, learnt as a client must.
    void queryAll()
    {
        BrailleInfoEx ex{};
        ASSERT_EQ(ZelQueryBrailleEx(UNIT, &ex, sizeof ex, 44), 0);
        ASSERT_EQ(ex.stripCount, 3u);
        for (uint32_t s = 0; s < ex.stripCount; ++s) {
            StripInfo info{};
            ASSERT_EQ(ZelQueryStrip(UNIT, s, &info, sizeof info, 44), 0) << s;
        }
        // The classic query comes last and so decides the form of later key events: a test that
        // needs strip events must call ZelQueryBrailleEx again.
        BrailleInfo classic{};
        ASSERT_EQ(ZelQueryBraille(UNIT, &classic, 44), 0);
        log.mark();
    }
    // The calls since the last mark, in order and joined by "; "; empty when the driver saw none.
    std::string callsText() const
    {
        std::string text;
        for (const std::string& c : log.calls())
            text += (text.empty() ? "" : "; ") + c;
        return text;
    }

    Kind kind = STRIP;
    Installation* install = nullptr;
    CallLog log;
    KeyWindow* keyWindow = nullptr;
};

// Each cell differs from its neighbours, so a shifted or cut copy shows. cells(4, 0x60) is 60 00
// 61 80 62 00 63 80 in memory.
std::vector<DisplayCell> cells(size_t n, uint8_t first)
{
    std::vector<DisplayCell> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = {uint8_t(first + i), uint8_t(i % 2 ? 0x80 : 0)};
    return v;
}

std::string hex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = static_cast<const uint8_t*>(data)[i];
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string text(const wchar_t* t) { return narrow(t); }

struct BrailleCase {
    const char* name;
    std::function<std::string()> call;
    std::string answer[2];   // by driver kind; an empty classic answer = the strip answer
    // An empty text here means no driver call at all; unlike answer, it does not stand for the
    // strip text.
    std::string calls[2];    // what the driver saw, by kind
};

// The same call is made on both drivers, and the log shows how it was translated: a strip call
// becomes a classic one on the classic driver, and a classic call becomes strip calls on the strip
// driver.
TEST_P(BrailleApiTest, EveryRequestReachesTheDriverInItsOwnInterface)
{
    const auto display = cells(40, 0x10), status = cells(4, 0x60);
    const std::string displayHex = hex(display.data(), 80), statusHex = hex(status.data(), 8);
    // Forty blank cells of two bytes, as 160 hex digits: clearing one strip on the classic driver
    // is done by sending it blank cells.
    const std::string zeros(160, '0');
    // The strip driver gives no single classic description, so it is put together from the answers
    // for the unit and its three strips.
    const std::string queryStrips =
        "BrldQueryBrailleEx(1,ptr,ptr,44)=0; BrldQueryStrip(1,0,ptr,ptr,44)=0; BrldQueryStrip(1,1,ptr,ptr,44)=0; "
        "BrldQueryStrip(1,2,ptr,ptr,44)=0";
    const std::string shape = std::to_string(SHAPE_SENT);
    // In the cursor rows, position 45 lies past the 40 cells, so the strip driver is sent -1 and
    // answers 0, while the classic driver is sent 45 as it is and answers 8.
    const BrailleCase cases[] = {
        {"classic description", [] {
             BrailleInfo i{};
             int32_t r = ZelQueryBraille(UNIT, &i, 44);
             return outcome(r, {i.cells, i.lines, i.statusCells, i.keys, i.flags, i.cursorBlinkSteps}) + " " +
                    text(i.modelName);
         }, {"0 40 1 4 12 38 3 Fake Strip 40", "0 40 1 4 12 6 3 Fake Classic 40"},
         {queryStrips, "BrldQueryBraille(1,ptr,44)=0"}},
        {"strip description", [] {
             BrailleInfoEx x{};
             int32_t r = ZelQueryBrailleEx(UNIT, &x, sizeof x, 44);
             return outcome(r, {x.stripCount, x.cursorBlinkSteps, x.languageCount}) + " " + text(x.modelName) + " " + x.modelId;
         }, {"0 3 3 1 Fake Strip 40 FS40", "0 3 3 1 Fake Classic 40 FC40"},
         {"BrldQueryBrailleEx(1,ptr,ptr,44)=0", "BrldQueryBraille(1,ptr,44)=0"}},
        {"strip description longer than the record", [] {
             // The buffer really holds the 300 bytes claimed. The driver is asked before the size
             // is refused, so its call appears in the log.
             uint8_t x[300] = {};
             return outcome(ZelQueryBrailleEx(UNIT, reinterpret_cast<BrailleInfoEx*>(x), 300, 44));
         }, {"22", ""}, {"BrldQueryBrailleEx(1,ptr,ptr,44)=0", "BrldQueryBraille(1,ptr,44)=0"}},
        {"display strip", [] {
             // The classic driver has no strips, so there the strip description is made up without
             // a new driver call and with a name of its own.
             StripInfo s{};
             int32_t r = ZelQueryStrip(UNIT, 0, &s, sizeof s, 44);
             return outcome(r, {s.type, s.count, s.rows}) + " " + text(s.name);
         }, {"0 0 40 1 Display", "0 0 40 1 Display Cell Strip"}, {"BrldQueryStrip(1,0,ptr,ptr,44)=0", ""}},
        {"buttons strip", [] {
             StripInfo s{};
             int32_t r = ZelQueryStrip(UNIT, 2, &s, sizeof s, 44);
             return outcome(r, {s.type, s.count}) + " " + text(s.name);
         }, {"0 3 12 Buttons", "0 3 12 Key Strip"}, {"BrldQueryStrip(1,2,ptr,ptr,44)=0", ""}},
        {"strip beyond the unit's", [] {
             // Strips are numbered 0 to 2, so 3 is refused before either driver is called.
             StripInfo s{};
             return outcome(ZelQueryStrip(UNIT, 3, &s, sizeof s, 44));
         }, {"23", ""}, {"", ""}},
        {"language", [] {
             // This query also makes the fake press routing key 5, so its event may be queued
             // while the later cases run.
             int32_t l = -1;
             int32_t r = ZelGetBrailleLangId(UNIT, 0, &l);
             return outcome(r, {l});
         }, {"0 44", ""}, {"BrldGetLangId(1,0,ptr)=0", "BrldGetLangId(1,0,ptr)=0"}},
        {"button label", [] {
             wchar_t t[32] = {};
             // The length counts the closing null: Button3 has 7 characters and gives 8.
             int32_t n = -1;
             int32_t r = ZelQueryButton(UNIT, 3, t, &n, 44);
             return outcome(r, {n}) + " " + text(t);
         }, {"0 8 Button3", ""}, {"BrldQueryButtonStrip(1,2,3,ptr,ptr,44)=0", "BrldQueryButton(1,3,ptr,ptr,44)=0"}},
        {"valid key value", [] { return outcome(ZelIsKeyValid(UNIT, 0x4)); }, {"1", ""},
         {"BrldIsKeyValidStrip(1,2,0400)=1", "BrldIsKeyValid(1,4)=1"}},
        {"key value beyond the keys", [] { return outcome(ZelIsKeyValid(UNIT, 0x10000)); }, {"0", ""},
         {"BrldIsKeyValidStrip(1,2,0000)=0", "BrldIsKeyValid(1,65536)=0"}},
        {"key combination", [] {
             // The strip driver gives the bytes 03 00, read low byte first as the value 3. In the
             // same way key value 4 goes out as 0400, while 0x10000 loses its high part and
             // arrives as 0000.
             int32_t v = -1;
             int32_t r = ZelGetButtonCombination(UNIT, 1, &v);
             return outcome(r, {v});
         }, {"0 3", ""}, {"BrldGetButtonCombinationStrip(1,1,ptr,ptr)=0", "BrldGetButtonCombination(1,1,ptr)=0"}},
        {"set display", [&] { return outcome(ZelSetDisplay(HANDLE_, display.data(), status.data())); }, {"0", ""},
         {"BrldSetDisplayStrip(1,0," + displayHex + ")=0; BrldSetDisplayStrip(1,1," + statusHex + ")=0",
          "BrldSetDisplay(1," + displayHex + "," + statusHex + ")=0"}},
        {"clear display", [] { return outcome(ZelClearDisplay(HANDLE_)); }, {"0", ""},
         {"BrldClearDisplayStrip(1,-1)=0", "BrldClearDisplay(1)=0"}},
        {"cursor", [] { return outcome(ZelSetCursor(HANDLE_, 5, SHAPE, 2)); }, {"0", ""},
         {"BrldSetCursorStrip(1,0,5," + shape + ",2)=0", "BrldSetCursor(1,5," + shape + ",2)=0"}},
        {"cursor past the display", [] { return outcome(ZelSetCursor(HANDLE_, 45, SHAPE, 2)); }, {"0", "8"},
         {"BrldSetCursorStrip(1,0,-1," + shape + ",2)=0", "BrldSetCursor(1,45," + shape + ",2)=8"}},
        {"driver name", [] {
             wchar_t n[128] = {};
             int32_t r = ZelQueryBrailleDriverName(UNIT, n);
             return outcome(r) + " " + text(n);
         }, {"0 Fake Strip", "0 Fake Classic"}, {"", ""}},
        {"display strip cells", [&] { return outcome(ZelSetDisplayStrip(HANDLE_, 0, display.data())); }, {"0", ""},
         {"BrldSetDisplayStrip(1,0," + displayHex + ")=0", "BrldSetDisplay(1," + displayHex + ",null)=0"}},
        {"status strip cells", [&] { return outcome(ZelSetDisplayStrip(HANDLE_, 1, status.data())); }, {"0", ""},
         {"BrldSetDisplayStrip(1,1," + statusHex + ")=0", "BrldSetDisplay(1,null," + statusHex + ")=0"}},
        {"cells to the buttons strip", [&] { return outcome(ZelSetDisplayStrip(HANDLE_, 2, display.data())); },
         {"23", ""}, {"BrldSetDisplayStrip(1,2,ptr)=23", ""}},
        {"clear one strip", [] { return outcome(ZelClearDisplayStrip(HANDLE_, 0)); }, {"0", ""},
         {"BrldClearDisplayStrip(1,0)=0", "BrldSetDisplay(1," + zeros + ",null)=0"}},
        {"clear every strip", [] { return outcome(ZelClearDisplayStrip(HANDLE_, uint32_t(-1))); }, {"0", ""},
         {"BrldClearDisplayStrip(1,-1)=0", "BrldClearDisplay(1)=0"}},
        {"strip cursor", [] { return outcome(ZelSetCursorStrip(HANDLE_, 0, 7, SHAPE, 1)); }, {"0", ""},
         {"BrldSetCursorStrip(1,0,7," + shape + ",1)=0", "BrldSetCursor(1,7," + shape + ",1)=0"}},
        {"status strip cursor", [] { return outcome(ZelSetCursorStrip(HANDLE_, 1, 2, SHAPE, 1)); }, {"0", ""},
         {"BrldSetCursorStrip(1,1,2," + shape + ",1)=0", ""}},
        {"cursor of every strip", [] { return outcome(ZelSetCursorStrip(HANDLE_, uint32_t(-1), 3, SHAPE, 1)); },
         {"23", "0"}, {"BrldSetCursorStrip(1,-1,3," + shape + ",1)=23", "BrldSetCursor(1,3," + shape + ",1)=0"}},
        {"strip button label", [] {
             wchar_t t[32] = {};
             int32_t n = -1;
             int32_t r = ZelQueryButtonStrip(UNIT, 2, 5, t, &n, 44);
             return outcome(r, {n}) + " " + text(t);
         }, {"0 8 Button5", ""}, {"BrldQueryButtonStrip(1,2,5,ptr,ptr,44)=0", "BrldQueryButton(1,5,ptr,ptr,44)=0"}},
        {"routing row label", [] {
             // The classic driver has no routing strip, so the label is given without a call and
             // is a different text: 14 characters and the null make 15.
             wchar_t t[32] = {};
             int32_t n = -1;
             int32_t r = ZelQueryButtonStrip(UNIT, 0, 0, t, &n, 44);
             return outcome(r, {n}) + " " + text(t);
         }, {"0 16 Display Routing", "0 15 Routing button"}, {"BrldQueryButtonStrip(1,0,0,ptr,ptr,44)=0", ""}},
        {"valid key bits", [] {
             uint8_t bits[2] = {0x02, 0};
             return outcome(ZelIsKeyValidStrip(UNIT, 2, bits));
         }, {"1", ""}, {"BrldIsKeyValidStrip(1,2,0200)=1", "BrldIsKeyValid(1,2)=1"}},
        {"valid routing key", [] {
             // Three 4-byte numbers, low byte first: 5, 0 and 1 travel as 05000000 00000000
             // 01000000.
             RoutingKey key{5, 0, 1};
             return outcome(ZelIsKeyValidStrip(UNIT, 0, &key));
         }, {"1", "0"}, {"BrldIsKeyValidStrip(1,0,050000000000000001000000)=1", ""}},
        {"strip key combination", [] {
             // Two bytes are written, and the third printed one keeps the filler, which shows that
             // the copy stopped at the length.
             uint8_t data[16];
             memset(data, 0xEE, sizeof data);
             int32_t strip = -1, n = -1;
             int32_t r = ZelGetButtonCombinationStrip(UNIT, 1, &strip, data, &n);
             return outcome(r, {strip, n}) + " " + hex(data, 3);
         }, {"0 2 2 0300ee", ""}, {"BrldGetButtonCombinationStrip(1,1,ptr,ptr)=0", "BrldGetButtonCombination(1,1,ptr)=0"}},
        {"event that is not queued", [] {
             // The outputs get start values that show in the text: after a failed fetch they still
             // read 0, -1 and -1.
             uint32_t unit = 0;
             int32_t strip = -1, n = -1;
             return outcome(ZelGetButtonPressed(KEY_EVENT_STRIP | UNIT << 8, 0x1234, &unit, &strip, nullptr, &n),
                            {unit, strip, n});
         }, {"3 0 -1 -1", ""}, {"", ""}},
    };
    // Without this the strip calls would be refused as unknown strips before a driver saw them.
    queryAll();
    for (const BrailleCase& c : cases) {
        log.mark();
        std::string expected = c.answer[kind].empty() ? c.answer[STRIP] : c.answer[kind];
        EXPECT_EQ(c.call(), expected) << c.name;
        EXPECT_EQ(callsText(), c.calls[kind]) << c.name;
    }
}

struct CheckCase {
    const char* name;
    std::function<int32_t()> call;
    int32_t result;
};

TEST_P(BrailleApiTest, ChecksRefuseWithoutARequest)
{
    // Nothing queried yet on this context: no strip is known, no size either.
    auto display = cells(40, 1);
    // Reserved address space without access: reading or writing it faults for certain, unlike an
    // invented address.
    void* noAccess = VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS);
    int32_t handle = 0;
    // These must run before queryAll, which would make strip 0 known, so that the first three
    // calls would no longer be refused for it.
    const CheckCase unqueried[] = {
        {"strip never queried", [&] { return ZelSetDisplayStrip(HANDLE_, 0, display.data()); }, RESULT_BAD_STRIP},
        {"strip cursor never queried", [] { return ZelSetCursorStrip(HANDLE_, 0, 1, 0, 0); }, RESULT_BAD_STRIP},
        {"strip label never queried", [] { return ZelQueryButtonStrip(UNIT, 0, 0, nullptr, nullptr, 44); },
         RESULT_BAD_STRIP},
        {"unit 0", [&] { return ZelOpenBraille(0, &handle); }, RESULT_BAD_UNIT},
        {"unit 64", [] { return ZelQueryBraille(64, nullptr, 44); }, RESULT_BAD_UNIT},
        {"unit without a display", [] { return ZelQueryBraille(2, nullptr, 44); }, RESULT_BAD_UNIT},
        {"key check of a bad unit", [] { return ZelIsKeyValid(2, 1); }, 0},
        {"already open", [&] { return ZelOpenBraille(UNIT, &handle); }, RESULT_ALREADY_OPEN},
        {"synthesiser handle", [&] { return ZelSetDisplay(int32_t(SYNTH_HANDLE_TAG | UNIT), nullptr, nullptr); },
         RESULT_BAD_HANDLE},
        {"unit not open", [] { return ZelClearDisplay(int32_t(BRAILLE_HANDLE_TAG | 2)); }, RESULT_BAD_UNIT},
        {"unit not open, strip call", [] { return ZelClearDisplayStrip(int32_t(BRAILLE_HANDLE_TAG | 2), 0); },
         RESULT_BAD_HANDLE},
        {"event of a unit 0", [] { return ZelGetButtonPressed(KEY_EVENT_STRIP, 1, nullptr, nullptr, nullptr, nullptr); },
         RESULT_BAD_UNIT},
    };
    for (const CheckCase& c : unqueried)
        EXPECT_EQ(c.call(), c.result) << c.name;
    // An empty log shows that the refusals came before a request could reach the display's driver.
    EXPECT_EQ(callsText(), "");

    queryAll();
    // Strip numbers are checked against the unit's strips, never used as given.
    const CheckCase queried[] = {
        {"strip 3 of 3", [&] { return ZelSetDisplayStrip(HANDLE_, 3, display.data()); }, RESULT_BAD_STRIP},
        {"strip 16", [] { return ZelClearDisplayStrip(HANDLE_, 16); }, RESULT_BAD_STRIP},
        {"strip -2", [] { return ZelSetCursorStrip(HANDLE_, uint32_t(-2), 1, 0, 0); }, RESULT_BAD_STRIP},
        {"key strip 7", [&] { return ZelIsKeyValidStrip(UNIT, 7, display.data()); }, 0},
        {"faulting cells", [&] { return ZelSetDisplayStrip(HANDLE_, 0, static_cast<DisplayCell*>(noAccess)); },
         RESULT_BAD_BUFFER},
        {"faulting description", [&] { return ZelQueryBraille(UNIT, static_cast<BrailleInfo*>(noAccess), 44); },
         RESULT_BAD_BUFFER},
        // A fault is no "valid" (RESULT_BAD_BUFFER would read as 1).
        {"faulting key data", [&] { return ZelIsKeyValidStrip(UNIT, 2, noAccess); }, 0},
    };
    log.mark();
    for (const CheckCase& c : queried)
        EXPECT_EQ(c.call(), c.result) << c.name;
    for (const std::string& call : log.calls())
        EXPECT_EQ(call.rfind("BrldQuery", 0), 0u) << call;   // only the description query had a request
    VirtualFree(noAccess, 0, MEM_RELEASE);
}

TEST_P(BrailleApiTest, DisplayBeforeAnyClassicQueryCopiesNoCells)
{
    // No other test sends 40 cells that start at 9, so this pattern can be in the log only if this
    // call copied it.
    auto display = cells(40, 9);
    // The result is 0 all the same: the unknown size limits the copy to nothing and is no error.
    ASSERT_EQ(ZelSetDisplay(HANDLE_, display.data(), display.data()), 0);
    // The flags go out, the cells do not: the driver sees whatever the data area held.
    std::vector<std::string> calls = log.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].find(hex(display.data(), 80)), std::string::npos) << calls[0];
}

// Writes into the shared channel by hand, because the exports would refuse such numbers themselves
// and the server's own check would not be reached.
TEST_P(BrailleApiTest, ServerChecksStripNumbersFromTheChannel)
{
    queryAll();
    RawChannel channel;
    ASSERT_TRUE(channel.ok());
    ClientShare& share = install->clientShare();
    // Window handles have 32 significant bits, so the low half kept in the share is enough to
    // rebuild one.
    HWND unit = reinterpret_cast<HWND>(uintptr_t(share.brailleUnits[UNIT].low));
    // Numbers that are too large or negative; -1 is left out because it stands for all strips in
    // some calls.
    for (int32_t strip : {16, 17, 1000, -2, int32_t(0x80000000)}) {
        for (int32_t code : {int32_t(REQ_SET_DISPLAY_STRIP), int32_t(REQ_QUERY_STRIP)}) {
            // The request must be complete before send, as the server reads it while the message
            // is handled.
            channel->request.code = code;
            channel->request.strip = strip;
            channel->request.language = 44;
            EXPECT_EQ(channel.send(unit, WM_BRAILLE_REQUEST, channel.offset(share)), RESULT_BAD_STRIP)
                << code << " strip " << strip;
        }
    }
    channel->request.code = REQ_QUERY_BRAILLE;
    // A marker: the refusal comes back as the message's result, and 777 must still stand, which
    // shows that the request's own result was left alone.
    channel->request.result = 777;
    HWND synthOnly = reinterpret_cast<HWND>(uintptr_t(share.synthUnits[1].low));
    EXPECT_EQ(channel.send(synthOnly, WM_BRAILLE_REQUEST, channel.offset(share)), RESULT_NOT_BRAILLE_UNIT);
    EXPECT_EQ(channel->request.result, 777);
    // The server must have survived the bad requests, since later tests share it.
    EXPECT_TRUE(IsWindow(install->window));
}

// The newest of a key's queued events, fetched with its data, ends every
// older one; the oldest fetched ends only itself.
TEST_P(BrailleApiTest, QueuedKeyEventsAreFetchedNewestRemovesAllOldestOnlyItself)
{
    queryAll();
    BrailleInfoEx ex{};
    ASSERT_EQ(ZelQueryBrailleEx(UNIT, &ex, sizeof ex, 44), 0);   // the strip form from now on
    auto press = [&](size_t n) {
        // SIZE_MAX events cannot come, so this waits the full 100 ms and lets stragglers in before
        // the list is cleared.
        keyWindow->waitFor(SIZE_MAX, 100);   // events of earlier tests are not ours
        keyWindow->keys.clear();
        int32_t language = 0;
        // Each language query presses routing key 5 once, so n queries must bring n events.
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(ZelGetBrailleLangId(UNIT, 0, &language), 0);
        EXPECT_TRUE(keyWindow->waitFor(n, 5000));
        return keyWindow->keys;
    };
    auto fetch = [](const std::pair<uint32_t, uint32_t>& event, bool withData) {
        uint32_t unit = 0;
        int32_t strip = -1, length = -1;
        uint8_t data[16];
        memset(data, 0xEE, sizeof data);
        int32_t r = ZelGetButtonPressed(event.first, event.second, &unit, &strip, withData ? data : nullptr, &length);
        return outcome(r, {unit, strip, length}) + (r == 0 && withData ? " " + hex(data, 13) : "");
    };
    // Result 0, unit 1, strip 0, 12 bytes; then key 5 as 05000000 00000000 01000000 and one
    // untouched filler byte.
    const std::string routing5 = "0 1 0 12 050000000000000001000000ee";

    auto events = press(3);
    ASSERT_EQ(events.size(), 3u);
    for (const auto& e : events) {
        // The low 16 bits hold the event kind and, from bit 8, the unit: unit 1 adds 0x100.
        EXPECT_EQ(e.first & 0xFFFF, uint32_t(KEY_EVENT_STRIP | UNIT << 8));
        EXPECT_NE(e.second, 0u);
    }
    EXPECT_EQ(fetch(events[0], false), "0 1 0 12");   // without data nothing is removed
    EXPECT_EQ(fetch(events[2], true), routing5);
    // Fetching the newest with data took it off the queue and the two older ones with it, so both
    // repeats give 3.
    EXPECT_EQ(fetch(events[2], true), "3 0 -1 -1");
    EXPECT_EQ(fetch(events[0], true), "3 0 -1 -1");

    events = press(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(fetch(events[0], true), routing5);
    // Event 0 is gone, which makes this the oldest left, so event 2 survives its fetch and is
    // still there below.
    EXPECT_EQ(fetch(events[1], true), routing5);
    EXPECT_EQ(fetch(events[0], true), "3 0 -1 -1");
    EXPECT_EQ(fetch(events[2], true), routing5);

    // After a classic query the same key comes as a display routing code.
    BrailleInfo classic{};
    ASSERT_EQ(ZelQueryBraille(UNIT, &classic, 44), 0);
    events = press(1);
    ASSERT_EQ(events.size(), 1u);
    // The classic form carries the key number 5 itself as the second value, where the strip form
    // carries a number that ZelGetButtonPressed looks up.
    EXPECT_EQ(events[0].first, uint32_t(KEY_EVENT_DISPLAY_ROUTING | UNIT << 8));
    EXPECT_EQ(events[0].second, 5u);
}

INSTANTIATE_TEST_SUITE_P(Driver, BrailleApiTest,
                         ::testing::Values(BrailleParam{STRIP, Placement::InProcess}, BrailleParam{STRIP, Placement::Hosted},
                                           BrailleParam{CLASSIC, Placement::InProcess},
                                           BrailleParam{CLASSIC, Placement::Hosted}),
                         paramName);

} // namespace
} // namespace zel::testkit
