// Units over the raw client protocol: their windows, the announcement, user
// counting, idle closing and the results for requests they cannot serve.
#include "zel/testkit/server_test.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zel/testkit/fake_driver_log.h"
#include "zel/braille.h"
#include "zel/testkit/crash_report.h"

namespace zel::testkit {
namespace {

// Plays the client side by hand: attach to get a record and a channel, fill in the channel's
// header, then send a message to a unit's window with the record offset as its last argument.
// Tests with two clients keep a separate view and record for each.
class UnitTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        wchar_t appData[MAX_PATH];
        GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
        // The file lies under APPDATA and would otherwise carry over from one test to the next, so
        // it goes before the test starts a server. A failed delete, as when there is no file, is
        // ignored.
        DeleteFileW((std::wstring(appData) + L"\\Orvanel\\ZEL\\ZELDriver.ini").c_str());
    }
    // The attach message goes first, and the channel is then opened under a name made from the id
    // in eight hex digits: 0x71 gives ZEL_CHANNEL_00000071. The returned record offset accompanies
    // each later request. The caller owns the view and must keep it as long as it uses pointers
    // into it.
    int32_t attachChannel(HWND window, DWORD id, SharedView& view)
    {
        EXPECT_NE(sendTimed(window, WM_CLIENT_ATTACH, id, GetCurrentProcessId()), 0);
        wchar_t name[32];
        swprintf(name, 32, L"ZEL_CHANNEL_%08X", unsigned(id));
        view.open(name, sizeof(ClientChannel));
        return findRecord(*clientShare(), id);
    }
    // The message itself carries only the record offset, so the code must be in the channel before
    // it is sent. Other header fields keep whatever the last request left in them, and callers set
    // those they depend on.
    int request(HWND unit, UINT message, int32_t record, ClientChannel* c, int32_t code)
    {
        c->request.code = code;
        return int(sendTimed(unit, message, 0, record));
    }
    HWND synthUnit(int n) const { return reinterpret_cast<HWND>(uintptr_t(clientShare()->synthUnits[n].low)); }
    HWND brailleUnit(int n) const { return reinterpret_cast<HWND>(uintptr_t(clientShare()->brailleUnits[n].low)); }
    static long count(const std::vector<std::string>& calls, const char* name)
    {
        return std::count_if(calls.begin(), calls.end(), [&](const std::string& l) { return fakes::callName(l) == name; });
    }
};

// Two clients open the same unit, so its users go 1, 2, 1, 0. The driver must see an open only at
// the first step and a close only at the last, which is why the log is read between the two closes
// as well as at the end.
TEST_F(UnitTest, OpensAreCountedAndTheDriverSeesOneOpenAndOneClose)
{
    std::wstring dll = addFake(L"fake_speech", "");
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    SharedView a, b;
    int32_t ra = attachChannel(window, 0x71, a), rb = attachChannel(window, 0x72, b);
    HWND unit = synthUnit(1);
    ASSERT_NE(unit, nullptr);
    auto* ca = a.as<ClientChannel>();
    auto* cb = b.as<ClientChannel>();
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, ra, ca, REQ_OPEN_SYNTH), RESULT_OK);
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, rb, cb, REQ_OPEN_SYNTH), RESULT_OK);
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, ra, ca, REQ_CLOSE_SYNTH), RESULT_OK);
    EXPECT_EQ(count(fakes::readCalls(dll), "SyndCloseSynth"), 0);
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, rb, cb, REQ_CLOSE_SYNTH), RESULT_OK);
    auto calls = fakes::readCalls(dll);
    EXPECT_EQ(count(calls, "SyndOpenSynth"), 1);
    EXPECT_EQ(count(calls, "SyndCloseSynth"), 1);
}

// A driver in process that faults for real inside a client's request: the
// server's filter writes the whole report before the server ends with -1.
TEST_F(UnitTest, AFaultInsideADriverCallIsReportedBeforeTheServerEnds)
{
    std::wstring dll = addFake(L"fake_speech", "");
    // The fault is tied to SyndSpeak, so start-up and the open request still succeed and the
    // driver fails only while serving the speak request.
    fakes::writeFakeScript(dll, {"units=1", "fault_entry=SyndSpeak"});
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    SharedView v;
    int32_t record = attachChannel(window, 0x74, v);
    HWND unit = synthUnit(1);
    ASSERT_NE(unit, nullptr);
    auto* c = v.as<ClientChannel>();
    ASSERT_EQ(request(unit, WM_DRIVER_REQUEST, record, c, REQ_OPEN_SYNTH), RESULT_OK);
    // Sent without the helper, which offers neither a longer timeout nor a way to tell a missing
    // answer from a result of 0.
    c->request.code = REQ_SPEAK;
    // Starts as true so that the check below passes only if the send really reports that no answer
    // came.
    bool answered = true;
    sendTimed(unit, WM_DRIVER_REQUEST, 0, record, 30000, &answered);
    EXPECT_FALSE(answered) << "the server answered a request that faulted";
    EXPECT_EQ(server.waitExit(30000), -1);

    std::vector<std::string> report = crashReport(server.id());
    // Stops the test here because entries up to index 3 are read below.
    ASSERT_GT(report.size(), 3u) << "no report from the server";
    EXPECT_EQ(report[report.size() - 2], std::string(60, '-')) << "the report is cut short";
    EXPECT_EQ(report[1], "Name: " + std::string(folder.begin(), folder.end()) + "\\Zel.exe");
    // Searching backwards from position 0 can match only at the start, so this compares a prefix
    // and leaves the rest of the ID open.
    EXPECT_EQ(report[3].rfind("Crash ID: ZEL-000000ca-", 0), 0u) << report[3];
    // The driver's faulting thread, and the server's main thread waiting in
    // the request it was serving (its walk ends where the system delivered
    // the client's message).
    EXPECT_TRUE(stackWalkNames(report, "faultingThread", "fake_speech.dll"));
    for (const char* function : {"Unit::speakRequest", "unitWindowProc"})
        EXPECT_TRUE(stackWalkNames(report, function, "Zel.exe")) << function;
}

TEST_F(UnitTest, RequestsAUnitCannotServeLeaveTheHeaderAlone)
{
    addFake(L"fake_strip", "");
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    SharedView v;
    int32_t record = attachChannel(window, 0x73, v);
    auto* c = v.as<ClientChannel>();
    HWND unit = brailleUnit(1);
    ASSERT_NE(unit, nullptr);
    // A planted value that would reveal a write. A speech message sent to a braille unit is
    // refused through the return value alone, and the header keeps its 77.
    c->request.result = 77;
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, record, c, REQ_SPEAK), RESULT_NOT_SPEECH_UNIT);
    EXPECT_EQ(c->request.result, 77);
    struct Case {
        int32_t code;
        int expected;
    };
    // Here the message suits the unit but the code does not, and the refusal is both returned and
    // written to the header. REQ_SPEAK is among the codes because a speech code is no more valid
    // under the braille message than an unknown one.
    for (Case k : {Case{0, RESULT_BAD_REQUEST}, Case{6, RESULT_BAD_REQUEST}, Case{27, RESULT_BAD_REQUEST},
                   Case{49, RESULT_BAD_REQUEST}, Case{REQ_SPEAK, RESULT_BAD_REQUEST}}) {
        EXPECT_EQ(request(unit, WM_BRAILLE_REQUEST, record, c, k.code), k.expected) << k.code;
        EXPECT_EQ(c->request.result, k.expected);
    }
    // A record offset that names no attached client.
    for (int32_t bogus : {-1, 5, int32_t(sizeof(ClientRecord)) * 9, 0x7FFFFFF0})
        EXPECT_EQ(sendTimed(unit, WM_BRAILLE_REQUEST, 0, bogus), RESULT_BAD_CLIENT) << bogus;
    // After all the refusals the properly attached client is still served.
    EXPECT_EQ(request(unit, WM_BRAILLE_REQUEST, record, c, REQ_GET_DRIVER_NAME), RESULT_OK);
    EXPECT_STREQ(reinterpret_cast<wchar_t*>(c->data), L"Fake");
    // The length counts the terminator: four letters and the null make 5.
    EXPECT_EQ(c->request.length, 5);
}

TEST_F(UnitTest, WithACloseTimeTheSynthesiserIsOpenAnnouncedAndClosedWhenIdle)
{
    std::wstring dll = addFake(L"fake_speech", "closetime=2\r\n");
    HWND window = startAndWait(L"");   // not silent: the unit announces itself
    ASSERT_NE(window, nullptr);
    auto calls = fakes::readCalls(dll);
    // No client has attached, so this open comes from the server itself.
    EXPECT_EQ(count(calls, "SyndOpenSynth"), 1);
    // The whole line is compared below. Its length of 14 is the 13 characters of the text plus the
    // terminator.
    auto append = std::find_if(calls.begin(), calls.end(), [](const std::string& l) { return fakes::callName(l) == "SyndAppend"; });
    ASSERT_NE(append, calls.end());
    // Spoken in the installation's language (44) where the voice has a language parameter.
    EXPECT_EQ(*append, "SyndAppend(1,\"Zel Installed\\0\",14,0,[0,1,44],0)=0");
    EXPECT_EQ(count(calls, "SyndSpeak"), 1);
    // The idle timer ticks every 10 s; the close time has passed by its first tick.
    DWORD start = GetTickCount();
    waitUntil([&] { return count(fakes::readCalls(dll), "SyndCloseSynth") != 0; }, 15000);
    EXPECT_EQ(count(fakes::readCalls(dll), "SyndCloseSynth"), 1);
    // The timer was already running when the clock was read, so the wait can be somewhat shorter
    // than a full tick. The bound of 5 s still lies well above the close time of 2, which shows
    // that closing waits for the tick.
    EXPECT_GE(GetTickCount() - start, 5000u);
}

TEST_F(UnitTest, AppendWithoutLengthAnswersTheLengthUsedAndLongTextIsRefused)
{
    std::wstring dll = addFake(L"fake_speech", "");
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    SharedView v;
    int32_t record = attachChannel(window, 0x74, v);
    auto* c = v.as<ClientChannel>();
    HWND unit = synthUnit(1);
    wcscpy(reinterpret_cast<wchar_t*>(c->data), L"hello");
    // A length of 0 asks the unit to measure the text itself, and the answer, 6 for "hello",
    // includes the terminator.
    c->request.length = 0;
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, record, c, REQ_APPEND), RESULT_OK);
    EXPECT_EQ(c->request.length, 6);
    // A text with no terminator anywhere in the data area, and a length beyond it.
    std::fill_n(reinterpret_cast<wchar_t*>(c->data), CHANNEL_DATA_UNITS, L'x');
    // Measuring again, but now the search reaches the end of the data area without finding a null,
    // and the request must be refused instead of reading on.
    c->request.length = 0;
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, record, c, REQ_APPEND), RESULT_NOT_SUPPORTED);
    c->request.length = int32_t(CHANNEL_DATA_UNITS + 1);
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, record, c, REQ_APPEND), RESULT_NOT_SUPPORTED);
    // A negative length has to be caught too, as it would pass a check against the upper limit
    // alone.
    c->request.length = -5;
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, record, c, REQ_APPEND), RESULT_NOT_SUPPORTED);
}

TEST_F(UnitTest, ManyParametersNeverWritePastTheChannel)
{
    std::wstring dll = addFake(L"fake_speech", "");
    fakes::writeFakeScript(dll, {"units=1", "param_count=300"});
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    // The driver offers 300 parameters but the share publishes 128, the count that the server is
    // expected to work with from here on.
    EXPECT_EQ(clientShare()->synthParamCount[1], 128);
    SharedView v;
    int32_t record = attachChannel(window, 0x75, v);
    auto* c = v.as<ClientChannel>();
    HWND unit = synthUnit(1);
    c->request.value = 0;
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, record, c, REQ_GET_VOICE), RESULT_OK);
    // With this set, append takes voice values from the channel's aux area, so the large parameter
    // count is tried on a second path after the voice request.
    c->request.hasAux = 1;
    wcscpy(reinterpret_cast<wchar_t*>(c->data), L"hi");
    c->request.length = 0;
    EXPECT_EQ(request(unit, WM_DRIVER_REQUEST, record, c, REQ_APPEND), RESULT_OK);
    // An answer from the main window shows that the server is still running after both requests.
    EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);
}

// A classic client on a strip driver with two display lines: cursor and
// cells are spread over the display strips in order.
TEST_F(UnitTest, ClassicRequestsSpanSeveralDisplayStrips)
{
    std::wstring dll = addFake(L"fake_strip2", "");
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    SharedView v;
    int32_t record = attachChannel(window, 0x76, v);
    auto* c = v.as<ClientChannel>();
    HWND unit = brailleUnit(1);
    ASSERT_NE(unit, nullptr);
    c->request.language = 44;
    ASSERT_EQ(request(unit, WM_BRAILLE_REQUEST, record, c, REQ_QUERY_BRAILLE), RESULT_OK);
    BrailleInfo info{};
    memcpy(&info, c->data, sizeof info);
    EXPECT_EQ(info.cells, 40u);
    EXPECT_EQ(info.lines, 2u);
    EXPECT_EQ(info.statusCells, 4u);
    EXPECT_EQ(info.keys, 12u);
    ASSERT_EQ(request(unit, WM_BRAILLE_REQUEST, record, c, REQ_OPEN_BRAILLE), RESULT_OK);

    // Calls made by start-up, the query and the open are left out of the comparison by remembering
    // how many there were.
    size_t before = fakes::readCalls(dll).size();
    c->request.param1 = 45;   // cell 5 of the second line
    c->request.value = 0x00FF;
    c->request.index = 0;
    ASSERT_EQ(request(unit, WM_BRAILLE_REQUEST, record, c, REQ_SET_CURSOR), RESULT_OK);
    // The position comes back reduced by the cells of both lines: 45 less 40 is 5, the cell on the
    // second strip, and less another 40 is -35.
    EXPECT_EQ(c->request.param1, 45 - 80);

    // Status cells of both lines first, then the display cells of both lines.
    auto* cells = reinterpret_cast<DisplayCell*>(c->data);
    for (int i = 0; i < 8; ++i)
        cells[i] = {uint8_t(0xC0 + i), 0};
    // Each display cell holds its own index and the status cells start at 0xC0, so the logged
    // bytes tell which cell of the request ended up where.
    for (int i = 0; i < 80; ++i)
        cells[8 + i] = {uint8_t(i), 0};
    c->request.hasAux = 1;
    c->request.hasData = 1;
    ASSERT_EQ(request(unit, WM_BRAILLE_REQUEST, record, c, REQ_SET_DISPLAY), RESULT_OK);

    // Writes cells the way the fake driver logs them, the pattern in two hex digits and then a
    // zero byte: hexCells(0xC0, 4) gives c000c100c200c300.
    auto hexCells = [](int first, int count) {
        std::string out;
        char b[8];
        for (int i = first; i < first + count; ++i) {
            snprintf(b, sizeof b, "%02x00", i & 0xFF);
            out += b;
        }
        return out;
    };
    auto calls = fakes::readCalls(dll);
    std::vector<std::string> after(calls.begin() + long(before), calls.end());
    // The cursor request reaches both display strips, with -1 for the one that does not hold it.
    // The status cells lead the request, yet their strip, number 2, is written last and takes the
    // first four, C0 to C3. The lists are compared whole, so an extra call or a changed order
    // fails too.
    const std::vector<std::string> expected = {
        "BrldSetCursorStrip(1,0,-1,255,0)=0",
        "BrldSetCursorStrip(1,1,5,255,0)=0",
        "BrldSetDisplayStrip(1,0," + hexCells(0, 40) + ")=0",
        "BrldSetDisplayStrip(1,1," + hexCells(40, 40) + ")=0",
        "BrldSetDisplayStrip(1,2," + hexCells(0xC0, 4) + ")=0",
    };
    EXPECT_EQ(after, expected);
}

} // namespace
} // namespace zel::testkit
