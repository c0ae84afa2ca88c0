// Client contexts: one per thread or one per process, ZelEnd, the end of a
// thread or a process, and the 32 records that all processes share.
#include "zel32_fixture.h"

#include <cstdio>
#include <set>

#include "zel/zel32.h"

namespace zel::testkit {
namespace {

// Starts a real server before any client runs. The tests steer client processes by a list of
// steps, read the lines these write, and look at the shared records while a client is paused.
class ContextTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        ASSERT_NE(startRealServer(), nullptr);
    }
    // A missing "start" line gives 0, which makes the later comparison fail instead of reading an
    // empty optional.
    DWORD mainThread(DWORD pid) { return DWORD(result(pid, "start").value_or(0)); }
};

TEST_F(ContextTest, EachThreadHasItsOwnContext)
{
    DWORD pid = runClient(L"init 0 init 0 threads 1 0 pause check end end");
    EXPECT_EQ(result(pid, "init"), 0);
    // The last argument picks among lines of the same name, counted from 0, so 1 is the second
    // init.
    EXPECT_EQ(result(pid, "init", CLIENT_TIMEOUT_MS, 1), RESULT_ALREADY_CONNECTED);
    auto thread = line(pid, "thread");
    ASSERT_TRUE(thread);
    unsigned long threadId = 0;
    int threadInit = -1;
    ASSERT_EQ(sscanf(thread->c_str(), "%lu init %d", &threadId, &threadInit), 2);
    EXPECT_EQ(threadInit, 0);
    ASSERT_TRUE(paused(pid, "check"));
    auto records = recordsOf(pid);
    ASSERT_EQ(records.size(), 2u);
    // A set is compared because the order of the two records depends on which thread connected
    // first. Each channel carries the id of the thread that made its context.
    std::set<DWORD> channels{records[0]->channelId, records[1]->channelId};
    EXPECT_EQ(channels, (std::set<DWORD>{mainThread(pid), DWORD(threadId)}));
    resume(pid, "check");
    EXPECT_EQ(result(pid, "end"), 1);
    EXPECT_EQ(result(pid, "end", CLIENT_TIMEOUT_MS, 1), 0);   // nothing left to end on this thread
    // The extra thread holds its context until this resume, which is why both records could be
    // seen at "check".
    resume(pid, "threads");
    EXPECT_EQ(waitClientExit(pid), 0);
}

TEST_F(ContextTest, ProcessContextServesEveryThread)
{
    DWORD pid = runClient(L"init 0x80000000 init 0 threads 1 0 pause check end init 0 end");
    EXPECT_EQ(result(pid, "init"), 0);
    EXPECT_EQ(result(pid, "init", CLIENT_TIMEOUT_MS, 1), RESULT_ALREADY_CONNECTED);
    auto thread = line(pid, "thread");
    ASSERT_TRUE(thread);
    // The other thread asks for a context of its own, but the process context already serves it,
    // so its init is refused too.
    EXPECT_NE(thread->find("init 11"), std::string::npos) << *thread;
    ASSERT_TRUE(paused(pid, "check"));
    auto records = recordsOf(pid);
    ASSERT_EQ(records.size(), 1u);
    // A process context still uses the id of the thread that created it.
    EXPECT_EQ(records[0]->channelId, mainThread(pid));
    EXPECT_EQ(records[0]->mode, 0u);   // bit 31 chooses the context, it is no mode
    resume(pid, "check");
    EXPECT_EQ(result(pid, "end"), 1);
    // Ending the process context clears the way for a thread context, even though the other thread
    // is still alive.
    EXPECT_EQ(result(pid, "init", CLIENT_TIMEOUT_MS, 2), 0);
    EXPECT_EQ(result(pid, "end", CLIENT_TIMEOUT_MS, 1), 1);
    resume(pid, "threads");
    EXPECT_EQ(waitClientExit(pid), 0);
}

TEST_F(ContextTest, ZelEndDetachesAndClosesWhatItOpened)
{
    DWORD pid = runClient(L"init 2 pause attached end pause ended cycle 20");
    ASSERT_EQ(result(pid, "init"), 0);
    ASSERT_TRUE(paused(pid, "attached"));
    auto records = recordsOf(pid);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->mode, 2u);
    EXPECT_EQ(records[0]->notifyMessage, unsigned(WM_APP + 9));
    EXPECT_NE(records[0]->clientWindow.low, 0u);
    EXPECT_EQ(records[0]->synthIdle[63], 1);
    // The channel's name is built from the thread id. Seeing it here gives meaning to its absence
    // after ZelEnd.
    EXPECT_TRUE(mappingExists(channelName(mainThread(pid))));
    resume(pid, "attached");
    EXPECT_EQ(result(pid, "end"), 1);
    ASSERT_TRUE(paused(pid, "ended"));
    EXPECT_TRUE(recordsOf(pid).empty());
    // Neither the server nor the client holds the channel any more.
    EXPECT_FALSE(mappingExists(channelName(mainThread(pid))));
    resume(pid, "ended");
    auto cycle = line(pid, "cycle");
    ASSERT_TRUE(cycle);
    int failures = -1;
    unsigned long before = 0, after = 0;
    ASSERT_EQ(sscanf(cycle->c_str(), "%d %lu %lu", &failures, &before, &after), 3);
    EXPECT_EQ(failures, 0);
    // Guards the comparison below: two failed counts of 0 would be equal as well.
    EXPECT_GT(before, 0u);
    EXPECT_EQ(after, before) << "handles left open by 20 connections";
    EXPECT_EQ(waitClientExit(pid), 0);
}

TEST_F(ContextTest, ThreadExitEndsItsContext)
{
    // The thread connects and returns with no "end" step, so only its exit can release the record
    // and the channel.
    DWORD pid = runClient(L"thread-init 0 pause after");
    auto thread = line(pid, "thread");
    ASSERT_TRUE(thread);
    unsigned long threadId = 0;
    int threadInit = -1;
    ASSERT_EQ(sscanf(thread->c_str(), "%lu init %d", &threadId, &threadInit), 2);
    EXPECT_EQ(threadInit, 0);
    EXPECT_EQ(result(pid, "thread-ended"), 1);
    ASSERT_TRUE(paused(pid, "after"));
    EXPECT_TRUE(recordsOf(pid).empty());
    EXPECT_FALSE(mappingExists(channelName(DWORD(threadId))));
    resume(pid, "after");
    EXPECT_EQ(waitClientExit(pid), 0);
}

struct ExitCase {
    const char* name;
    const wchar_t* steps;
    const wchar_t* last;   // after the pause
    // Contexts expected at the pause, the main thread's included.
    size_t contexts;
};

class ProcessExitTest : public ContextTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ProcessExitTest, LeavesNoRecordBehind)
{
    // The last steps are joined on directly, so they bring their own leading space: "init 0
    // threads 2 0 sleep 500 pause before exit".
    std::wstring steps = std::wstring(GetParam().steps) + L" pause before" + GetParam().last;
    DWORD pid = runClient(steps);
    ASSERT_TRUE(paused(pid, "before"));
    // Proves that there were records to remove; without it the final check would also pass for a
    // client that never connected.
    EXPECT_EQ(recordsOf(pid).size(), GetParam().contexts);
    resume(pid, "before");
    EXPECT_EQ(waitClientExit(pid), 0);
    EXPECT_TRUE(recordsOf(pid).empty());
}

// Three threads and the main one make 4 contexts, two and the main one make 3. Nothing resumes
// "threads" in this test, so those threads are still waiting when the process ends. The sleep
// gives them time to connect before the count.
const ExitCase EXIT_CASES[] = {
    {"mainThread", L"init 0", L"", 1},
    {"processContext", L"init 0x80000000", L"", 1},
    {"mainAndCutOffThreads", L"init 0 threads 3 0 sleep 500", L"", 4},
    {"exitProcess", L"init 0 threads 2 0 sleep 500", L" exit", 3},
};
INSTANTIATE_TEST_SUITE_P(Cases, ProcessExitTest, ::testing::ValuesIn(EXIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextTest, ThirtyTwoContextsAcrossProcessesAtMost)
{
    std::vector<DWORD> holders;
    // Four processes with eight threads each fill the 32 records; their main threads do not
    // connect.
    for (int i = 0; i < 4; ++i)
        holders.push_back(runClient(L"threads 8 0 pause full"));
    for (DWORD pid : holders) {
        ASSERT_TRUE(paused(pid, "full"));
        for (size_t t = 0; t < 8; ++t) {
            auto text = line(pid, "thread", CLIENT_TIMEOUT_MS, t);
            ASSERT_TRUE(text);
            EXPECT_NE(text->find(" init 0"), std::string::npos) << *text;
        }
    }
    EXPECT_EQ(listSlots(*clientShare()).size(), 32u);

    // The 33rd is refused; its context stays, without a record, until ZelEnd.
    DWORD late = runClient(L"init 0 fgpid 77 control 7 0 setnotify null init 0 end pause retry init 0 end");
    EXPECT_EQ(result(late, "init"), RESULT_NOT_CONNECTED);
    EXPECT_EQ(result(late, "fgpid"), 0);
    EXPECT_EQ(result(late, "control 7"), RESULT_NOT_CONNECTED);
    EXPECT_EQ(result(late, "setnotify"), RESULT_NOT_CONNECTED);
    // The failed init left a context behind, so a second init is refused as already connected and
    // the "end" after it has something to end.
    EXPECT_EQ(result(late, "init", CLIENT_TIMEOUT_MS, 1), RESULT_ALREADY_CONNECTED);
    EXPECT_EQ(result(late, "end"), 1);
    ASSERT_TRUE(paused(late, "retry"));
    EXPECT_TRUE(recordsOf(late).empty());

    for (DWORD pid : holders)
        resume(pid, "threads");   // the holder threads end, and their contexts with them
    // The threads end some time after the resume, so the records are polled. The processes
    // themselves are still paused at "full", which shows that thread exit alone frees the records.
    for (DWORD pid : holders)
        waitUntil([&] { return recordsOf(pid).empty(); }, 5000);
    EXPECT_TRUE(listSlots(*clientShare()).empty());
    resume(late, "retry");
    // The third init of the same client succeeds now that records are free.
    EXPECT_EQ(result(late, "init", CLIENT_TIMEOUT_MS, 2), 0);
    EXPECT_EQ(result(late, "end", CLIENT_TIMEOUT_MS, 1), 1);
    for (DWORD pid : holders)
        resume(pid, "full");
    for (DWORD pid : holders)
        EXPECT_EQ(waitClientExit(pid), 0);
    EXPECT_EQ(waitClientExit(late), 0);
}

} // namespace
} // namespace zel::testkit
