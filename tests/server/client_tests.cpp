// Attach, detach, the 32 slots, bad offsets, a corrupt list, re-attachment by
// a later server, dead clients and the client-list lock.
#include "zel/testkit/server_test.h"

#include <cstdio>

#include "zel/common/client_list.h"

namespace zel::testkit {
namespace {

class ClientTest : public ServerTest {
protected:
    // Returns the server's reply: nonzero when the client was attached, 0 when it was refused. The
    // process defaults to this one, which is sure to be alive.
    LRESULT attach(DWORD channel, DWORD process = GetCurrentProcessId())
    {
        return sendTimed(window, WM_CLIENT_ATTACH, channel, process);
    }
    // Takes the record's byte offset in the client table, as findRecord returns it, not a slot
    // number.
    void detach(int32_t offset) { sendTimed(window, WM_CLIENT_DETACH, 0, offset); }
    static std::wstring channelName(DWORD channel)
    {
        wchar_t name[32];
        // The number is padded to eight upper-case hex digits: 0xA1 gives ZEL_CHANNEL_000000A1.
        swprintf(name, 32, L"ZEL_CHANNEL_%08X", unsigned(channel));
        return name;
    }
    HWND window = nullptr;
};

TEST_F(ClientTest, AttachCreatesTheChannelAndLinksAtTheHead)
{
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    ClientShare& s = *clientShare();
    ASSERT_NE(attach(0xA1), 0);
    ASSERT_NE(attach(0xB2), 0);
    int32_t first = findRecord(s, 0xA1), second = findRecord(s, 0xB2);
    // Links are byte offsets into the table, so slot 0 is offset 0 and slot 1 is the size of one
    // record. Offset 0 is therefore a valid link, and -1 marks the end. The newer client leads:
    // the list runs from slot 1 to slot 0.
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, int32_t(sizeof(ClientRecord)));
    EXPECT_EQ(s.firstClient, second);
    EXPECT_EQ(s.clients[1].prev, -1);
    EXPECT_EQ(s.clients[1].next, first);
    EXPECT_EQ(s.clients[0].prev, second);
    EXPECT_EQ(s.clients[0].next, -1);
    EXPECT_EQ(s.clients[0].processId, GetCurrentProcessId());
    EXPECT_EQ(s.clients[0].focusProcessId, GetCurrentProcessId());
    EXPECT_EQ(s.slotUsed[0], 1);
    EXPECT_EQ(s.clients[0].attachReply.high, 0u);

    SharedView channel;
    EXPECT_TRUE(channel.open(channelName(0xA1).c_str(), sizeof(ClientChannel)));
}

TEST_F(ClientTest, ThirtyThirdAttachIsRefusedAndDetachFreesTheLowestSlot)
{
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    ClientShare& s = *clientShare();
    for (DWORD i = 0; i < 32; ++i)
        ASSERT_NE(attach(0x100 + i), 0) << i;
    // A snapshot of the full list, compared again after the refused attach to show that it changed
    // nothing.
    auto before = listSlots(s);
    ASSERT_EQ(before.size(), 32u);
    // Taken before the attach, so that only a failure line written from here on can satisfy the
    // wait.
    size_t from = debug->count();
    EXPECT_EQ(attach(0x200), 0);
    EXPECT_TRUE(debug->waitFor("ZEL: Attachment failed", 3000, from));
    EXPECT_EQ(listSlots(s), before);

    // The attaches filled an empty table in order, so channel 0x105 sits in slot 5. Once detached
    // it is the only free slot, and the next client must land there.
    detach(findRecord(s, 0x105));
    EXPECT_EQ(s.slotUsed[5], 0);
    EXPECT_EQ(findRecord(s, 0x105), -1);
    EXPECT_EQ(listSlots(s).size(), 31u);
    ASSERT_NE(attach(0x300), 0);
    EXPECT_EQ(findRecord(s, 0x300), recordOffset(5));
}

TEST_F(ClientTest, ReusedSlotKeepsNothingOfThePreviousClient)
{
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    ClientShare& s = *clientShare();
    ASSERT_NE(attach(0x11), 0);
    // Refers to the shared record itself, so the same name shows the first client's fields now and
    // the second client's after the slot is reused.
    ClientRecord& r = s.clients[0];
    r.active = 1;
    r.keepOutput = 1;
    r.responded = 1;
    r.mode = CLIENT_MODE_ALWAYS;
    r.brailleOpen[3] = 1;
    r.synthIdle[2] = 1;
    r.notifyMessage = 1234;
    detach(0);
    ASSERT_NE(attach(0x12), 0);
    // What a fresh record must look like: zero everywhere except the channel, the two process ids
    // and the links, which are -1 because the client is alone in the list.
    ClientRecord blank{};
    blank.channelId = 0x12;
    blank.processId = blank.focusProcessId = GetCurrentProcessId();
    blank.next = blank.prev = -1;
    ClientRecord seen = r;
    // Server-private slots hold server addresses; compare everything else.
    seen.channelView = seen.dataPointer = seen.auxPointer = seen.channelMapping = seen.attachReply = {};
    EXPECT_EQ(memcmp(&seen, &blank, sizeof blank), 0);
}

TEST_F(ClientTest, BadDetachOffsetsChangeNothing)
{
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    ClientShare& s = *clientShare();
    ASSERT_NE(attach(0x21), 0);
    ASSERT_NE(attach(0x22), 0);
    auto before = listSlots(s);
    // Covers the list's end marker -1, offsets that are no multiple of the record size, an aligned
    // but unused slot 5, slot 32 just past the table, slot 40 further out, and both extremes of
    // the 32-bit range.
    for (int32_t offset : {-1, 1, 1063, 1065, int32_t(sizeof(ClientRecord)) * 5, int32_t(sizeof(ClientRecord)) * 32,
                           int32_t(sizeof(ClientRecord)) * 40, 0x7FFFFFFF, int32_t(0x80000000)}) {
        detach(offset);
        EXPECT_EQ(listSlots(s), before) << offset;
    }
    // An answer here shows that the server outlived all of the bad offsets.
    EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);
}

TEST_F(ClientTest, CorruptListNeitherCrashesNorHangsTheServer)
{
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    ClientShare& s = *clientShare();
    ASSERT_NE(attach(0x31), 0);
    ASSERT_NE(attach(0x32), 0);
    // Values written over the list head and the links of the first two records, with the meaning
    // of each set noted beside it.
    struct Corruption { int32_t head, next0, next1; };
    const Corruption cases[] = {
        {int32_t(sizeof(ClientRecord)), int32_t(sizeof(ClientRecord)), 0},   // a cycle
        {0, 0, -1},                                                          // a record naming itself
        {5, -1, -1},                                                         // head not a record offset
        {0, 0x7FFFFF00, -1},                                                 // next far outside
    };
    for (const Corruption& c : cases) {
        s.firstClient = c.head;
        s.clients[0].next = c.next0;
        s.clients[1].next = c.next1;
        bool ok = false;
        // A server caught in a cycle would never reply, so the timeout turns a hang into ok ==
        // false. The reply must also be nonzero: a damaged list may not keep new clients out.
        LRESULT reply = sendTimed(window, WM_CLIENT_ATTACH, 0x40 + c.head, GetCurrentProcessId(), 10000, &ok);
        EXPECT_TRUE(ok) << "attach did not return";
        EXPECT_NE(reply, 0);
        sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_GET_DRIVER_INFO, 0, 10000, &ok);
        EXPECT_TRUE(ok);
        // Detaching slot 1 makes the server unlink a record whose neighbours may be the damaged
        // ones.
        sendTimed(window, WM_CLIENT_DETACH, 0, int32_t(sizeof(ClientRecord)), 10000, &ok);
        EXPECT_TRUE(ok);
    }
    PostMessageW(window, WM_QUIT_REQUEST, 0, 0);   // the quit path walks the list too
    EXPECT_EQ(server.waitExit(10000), 0);
}

TEST_F(ClientTest, LaterServerReattachesSurvivingRecordsAndReclaimsDeadOnes)
{
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    NotifyWindow notify;
    ClientShare* s = clientShare();
    ASSERT_NE(attach(0x51), 0);
    ASSERT_NE(attach(0x52), 0);
    ClientRecord& live = s->clients[findRecord(*s, 0x51) / sizeof(ClientRecord)];
    // Window handles carry no more than 32 significant bits, so the low half is enough and the
    // high half stays 0.
    live.clientWindow = {uint32_t(uintptr_t(notify.handle())), 0};
    live.notifyMessage = NotifyWindow::MESSAGE;
    // A made-up process id, which the later server is expected to replace with the client's own.
    live.focusProcessId = 4242;
    live.brailleOpen[7] = 1;
    // The second record's process is gone by the time the next server starts.
    s->clients[findRecord(*s, 0x52) / sizeof(ClientRecord)].processId = deadProcessId();

    server.kill();   // a server that dies leaves the share (we keep it mapped)
    ASSERT_TRUE(startServer(server, folder, L"/s"));
    // The killed server left its window handle in the share. Once this is zeroed, the handle
    // waited for below can only be the later server's.
    s->serverWindow = {};
    window = waitForServerWindow(share, server, 20000);
    ASSERT_NE(window, nullptr);

    EXPECT_TRUE(notify.waitFor(NOTIFY_SERVER_STARTED, 5000));
    int32_t liveOffset = findRecord(*s, 0x51);
    ASSERT_GE(liveOffset, 0);
    // The record of the ended process is dropped during start-up, without any detach.
    EXPECT_EQ(findRecord(*s, 0x52), -1);
    EXPECT_EQ(listSlots(*s).size(), 1u);
    const ClientRecord& again = s->clients[liveOffset / sizeof(ClientRecord)];
    EXPECT_EQ(again.focusProcessId, GetCurrentProcessId());
    EXPECT_EQ(again.brailleOpen[7], 1);   // client-written fields survive
    SharedView channel;
    EXPECT_TRUE(channel.open(channelName(0x51).c_str(), sizeof(ClientChannel)));

    // The channel works: the server answers a request that reads it.
    EXPECT_EQ(sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_GET_DRIVER_INFO, liveOffset), RESULT_BAD_UNIT);
}

TEST_F(ClientTest, FailedReattachLeavesNoRecordLinked)
{
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    ClientShare* s = clientShare();
    ASSERT_NE(attach(0x56), 0);
    ASSERT_NE(attach(0x57), 0);
    // Remembered before the restart, because findRecord can no longer give the slot once the
    // record is gone.
    int blocked = findRecord(*s, 0x57) / int(sizeof(ClientRecord));
    server.kill();
    // Another object on the channel's name makes its re-creation fail.
    HANDLE squatter = CreateMutexW(nullptr, FALSE, channelName(0x57).c_str());
    ASSERT_NE(squatter, nullptr);
    ASSERT_TRUE(startServer(server, folder, L"/s"));
    s->serverWindow = {};
    window = waitForServerWindow(share, server, 20000);
    ASSERT_NE(window, nullptr);
    // A channel that cannot be created again costs its client the record and the slot, while the
    // other client is kept.
    EXPECT_EQ(findRecord(*s, 0x57), -1);
    EXPECT_EQ(s->slotUsed[blocked], 0);
    EXPECT_GE(findRecord(*s, 0x56), 0);
    EXPECT_EQ(listSlots(*s).size(), 1u);
    CloseHandle(squatter);
}

TEST_F(ClientTest, QuitNotifiesEveryAttachedClient)
{
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    NotifyWindow a, b;
    ClientShare* s = clientShare();
    // Each client gets its own window, so the two waits below show that the server goes through
    // the whole list and does not stop at the first record.
    for (auto [channel, w] : {std::pair{0x61u, &a}, std::pair{0x62u, &b}}) {
        ASSERT_NE(attach(channel), 0);
        ClientRecord& r = s->clients[findRecord(*s, channel) / sizeof(ClientRecord)];
        r.clientWindow = {uint32_t(uintptr_t(w->handle())), 0};
        r.notifyMessage = NotifyWindow::MESSAGE;
    }
    PostMessageW(window, WM_QUIT_REQUEST, 0, 0);
    EXPECT_TRUE(a.waitFor(NOTIFY_SERVER_QUIT, 5000));
    EXPECT_TRUE(b.waitFor(NOTIFY_SERVER_QUIT, 5000));
    EXPECT_EQ(server.waitExit(10000), 0);
}

TEST_F(ClientTest, FullTableReclaimsRecordsOfEndedProcesses)
{
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    // Serves only as a live process id that the test can end at will; ping keeps it running for
    // about half a minute.
    ChildProcess child;
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_TRUE(child.start(std::wstring(system) + L"\\cmd.exe", L"/c ping -n 30 127.0.0.1 >nul"));
    for (DWORD i = 0; i < 32; ++i)
        ASSERT_NE(attach(0x700 + i, child.id()), 0) << i;
    // While the owner lives its records count as used, so the full table refuses a new client.
    EXPECT_EQ(attach(0x800), 0);
    child.kill();
    // With the owner gone, the same request succeeds: all 32 records are reclaimed and only the
    // new one is left in the list.
    EXPECT_NE(attach(0x801), 0);
    EXPECT_EQ(listSlots(*clientShare()).size(), 1u);
    // A process that does not exist cannot attach at all.
    EXPECT_EQ(attach(0x802, deadProcessId()), 0);
}

TEST_F(ClientTest, LockHeldByAnEndedClientIsTakenOver)
{
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    // A semaphore has no owner, so Windows does not release it or report it abandoned when its
    // holder ends, as it would with a mutex. The server has to recover by itself.
    HANDLE semaphore = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, L"Orvanel_ZEL32_SEMAPHORE_V200");
    ASSERT_NE(semaphore, nullptr);
    // Take the count and never give it back, as a client killed inside the lock would.
    ASSERT_EQ(WaitForSingleObject(semaphore, 1000), WAIT_OBJECT_0);
    bool ok = false;
    // The long timeout leaves room for the server to wait on the lock before it takes over.
    LRESULT reply = sendTimed(window, WM_CLIENT_ATTACH, 0x91, GetCurrentProcessId(), 20000, &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(reply, 0);
    // The count is back: the next attach does not wait.
    DWORD start = GetTickCount();
    // Had the first attach left the count at zero, this one would have to wait for the lock again
    // and would exceed the two seconds.
    EXPECT_NE(attach(0x92), 0);
    EXPECT_LT(GetTickCount() - start, 2000u);
    CloseHandle(semaphore);
}

} // namespace
} // namespace zel::testkit
