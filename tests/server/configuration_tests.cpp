// Configuration requests and hardware-change requests.
#include "zel/testkit/server_test.h"

#include "zel/request.h"

namespace zel::testkit {
namespace {

using ConfigurationTest = ServerTest;

// Sends configuration, hardware-change, device and power messages to a running server and checks
// its replies, its debug lines and the notices a client window gets. A test that plays a client
// attaches first, so that findRecord can give its record offset. In a table row, value is both the
// header value and, without a record, lParam. Tests that wait for log lines take debug->count()
// before they post, so start-up lines cannot satisfy the wait.
struct RequestCase {
    int32_t code;
    bool withRecord;      // lParam is the caller's record offset
    int32_t value;        // RequestHeader.value or lParam
    LRESULT expected;
};

// Sends the table's requests in order for one attached client. Rows without a record pass the bare
// value as lParam, and 5 and -1 must then give RESULT_BAD_CLIENT.
TEST_F(ConfigurationTest, WithoutDriversEveryRequestGivesNoUnitsOrAnError)
{
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    ClientShare& s = *clientShare();
    ASSERT_NE(sendTimed(window, WM_CLIENT_ATTACH, 0xC1, GetCurrentProcessId()), 0);
    int32_t record = findRecord(s, 0xC1);
    SharedView channel;
    ASSERT_TRUE(channel.open(L"ZEL_CHANNEL_000000C1", sizeof(ClientChannel)));
    auto* c = channel.as<ClientChannel>();
    wcscpy(reinterpret_cast<wchar_t*>(c->data), L"No such driver");

    const RequestCase cases[] = {
        {CTL_NUM_SYNTH, false, 0, 0},
        {CTL_NUM_BRAILLE, false, 0, 0},
        {CTL_NUM_DRIVERS, false, 0, 0},
        {CTL_DETECT, false, 0, 0},
        {CTL_DETECT_NUM_SYNTH, false, 0, 0},
        {CTL_DETECT_NUM_BRAILLE, false, 0, 0},
        {CTL_GET_DRIVER_INFO, true, 1, RESULT_BAD_UNIT},
        {CTL_GET_DRIVER_INFO, true, 0, RESULT_BAD_UNIT},
        {CTL_GET_DRIVER_INFO, false, 5, RESULT_BAD_CLIENT},     // lParam 5 names no record
        {CTL_GET_DRIVER_INFO, false, -1, RESULT_BAD_CLIENT},
        {CTL_LOAD_DRIVER, true, 0, RESULT_BAD_HANDLE},
        {CTL_LOAD_DRIVER, false, int32_t(sizeof(ClientRecord)) * 7, 0},
        {CTL_CONFIGURE_SYNTH, false, 64, 0},
        {CTL_CONFIGURE_BRAILLE, false, -3, 0},
        {12345, false, 0, 0},
    };
    for (const RequestCase& rc : cases) {
        // Set before the send, so the request finds it in place. For {CTL_CONFIGURE_BRAILLE,
        // false, -3} both the header and lParam hold -3.
        c->request.value = rc.value;
        // Many rows expect 0, so the result alone could not tell an answer from a failed send; ok
        // starts false and the call has to set it.
        bool ok = false;
        LRESULT result = sendTimed(window, WM_CONFIGURATION_REQUEST, WPARAM(rc.code), rc.withRecord ? record : rc.value,
                                   10000, &ok);
        EXPECT_TRUE(ok) << rc.code;
        EXPECT_EQ(result, rc.expected) << "code " << rc.code << " value " << rc.value;
    }
    // Detection runs once in the life of the server.
    EXPECT_EQ(debug->countContaining("ZEL: No units found - commencing automatic detection"), 1u);
}

TEST_F(ConfigurationTest, ConfigureNeverPostsToAWindowOfAnotherProcess)
{
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    NotifyWindow ours;
    clientShare()->synthUnits[3] = {uint32_t(uintptr_t(ours.handle())), 0};
    sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_CONFIGURE_SYNTH, 3);
    MSG msg;
    Sleep(200);   // time for a stray post to arrive
    bool got = false;
    // Empties the queue instead of looking at one message, so a stray request behind others is
    // still found.
    while (PeekMessageW(&msg, ours.handle(), 0, 0, PM_REMOVE))
        got |= msg.message == WM_CONFIGURATION_REQUEST;
    EXPECT_FALSE(got);
}

TEST_F(ConfigurationTest, HardwareChangeTellsClientsBeforeAndAfter)
{
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    NotifyWindow notify;
    ASSERT_NE(sendTimed(window, WM_CLIENT_ATTACH, 0xD1, GetCurrentProcessId()), 0);
    // findRecord gives a byte offset; dividing by the record size yields the index, so an offset
    // of two records becomes clients[2].
    ClientRecord& r = clientShare()->clients[findRecord(*clientShare(), 0xD1) / sizeof(ClientRecord)];
    r.clientWindow = {uint32_t(uintptr_t(notify.handle())), 0};
    r.notifyMessage = NotifyWindow::MESSAGE;

    // A driver that is not on the server's list is never used.
    size_t from = debug->count();
    PostMessageW(window, WM_HARDWARE_CHANGE, 1, 0x12345678);
    PostMessageW(window, WM_HARDWARE_CHANGE, 4, 0x00000010);
    PostMessageW(window, WM_HARDWARE_CHANGE, 9, 0);
    EXPECT_TRUE(debug->waitFor("ZEL: Hardware change for an unknown driver ignored", 5000, from));
    EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);

    // Both are posted, not sent, so the second is queued without waiting for the first to finish.
    // One closing notice is expected for the pair.
    PostMessageW(window, WM_HARDWARE_CHANGE, 1, 0);
    PostMessageW(window, WM_HARDWARE_CHANGE, 2, 0);   // ignored while the first is in progress
    EXPECT_TRUE(notify.waitFor(NOTIFY_UNITS_CLOSING, 5000));
    EXPECT_TRUE(notify.waitFor(NOTIFY_UNITS_CHANGED, 5000));
    Sleep(500);   // time for a second, wrong, closing notice
    notify.waitFor(0, 100);
    int closing = 0;
    for (WPARAM w : notify.received())
        closing += w == NOTIFY_UNITS_CLOSING;
    EXPECT_EQ(closing, 1);
    EXPECT_TRUE(debug->waitFor("ZEL: Exiting InstallAllUnits()", 5000, from));
}

TEST_F(ConfigurationTest, ChangeOfAllHardwareAsksFirstAndCancelEndsIt)
{
    dialogs->setButton(IDCANCEL);
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    size_t from = debug->count();
    PostMessageW(window, WM_HARDWARE_CHANGE, 3, 0);
    ASSERT_TRUE(dialogs->waitFor(L"Hardware change stage 1", 10000));
    EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);
    Sleep(300);   // time for clients to be told too early, which must not happen
    // A negative index means no such line was logged since from.
    EXPECT_LT(debug->indexOf("ZEL: NotifyAllClients()", from), 0);

    // Changed before the new request is posted; otherwise its first prompt would be cancelled too
    // and stage 2 would not come.
    dialogs->setButton(IDOK);
    PostMessageW(window, WM_HARDWARE_CHANGE, 3, 0);
    EXPECT_TRUE(dialogs->waitFor(L"Hardware change stage 2", 10000));
    EXPECT_TRUE(debug->waitFor("ZEL: Exiting InstallAllUnits()", 10000, from));
}

TEST_F(ConfigurationTest, DeviceEventsStartTheRedetectionTimer)
{
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    size_t from = debug->count();
    // The send is answered with 1, while the re-detection hangs on a timer, so the tick is awaited
    // in the log.
    EXPECT_EQ(sendTimed(window, WM_DEVICECHANGE, 0x8004 /* removal complete */, 0), 1);
    EXPECT_TRUE(debug->waitFor("ZEL: Device removal notification", 3000, from));
    EXPECT_TRUE(debug->waitFor("ZEL: Detect change timer tick", 5000, from));
    EXPECT_EQ(sendTimed(window, WM_POWERBROADCAST, 4 /* suspend */, 0), 1);
}

} // namespace
} // namespace zel::testkit
