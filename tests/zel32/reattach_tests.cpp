// A context outlives its server: it waits through a server that died, is
// re-attached by the next one and works again; a hung server never holds up
// a client that ends.
#include "zel32_fixture.h"

#include <tlhelp32.h>

namespace zel::testkit {
namespace {

class ReattachTest : public LibraryTest {};

// Suspends or resumes every thread of a process.
void setSuspended(DWORD pid, bool suspended)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != pid)
            continue;
        if (HANDLE t = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            suspended ? SuspendThread(t) : ResumeThread(t);
            CloseHandle(t);
        }
    }
    CloseHandle(snapshot);
}

DWORD windowProcess(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

TEST_F(ReattachTest, ContextWaitsThroughADeadServerAndWorksWithTheNext)
{
    ASSERT_NE(startRealServer(), nullptr);
    DWORD pid = runClient(L"init 0 driverinfo 1 788 pause killed driverinfo 1 788 end pause restart "
                          L"wait-notify 7 20000 driverinfo 1 788 loaddriver nothing end");
    EXPECT_EQ(result(pid, "init"), 0);
    EXPECT_EQ(result(pid, "driverinfo"), RESULT_BAD_UNIT);   // the server's own answer: it has no drivers
    ASSERT_TRUE(paused(pid, "killed"));
    server.kill();
    resume(pid, "killed");
    EXPECT_EQ(result(pid, "driverinfo", CLIENT_TIMEOUT_MS, 1), RESULT_NOT_CONNECTED);
    EXPECT_EQ(result(pid, "end"), 0);   // kept for the next server
    ASSERT_TRUE(paused(pid, "restart"));
    EXPECT_EQ(recordsOf(pid).size(), 1u);

    ASSERT_TRUE(startServer(server, serverFolder(), L"/s"));
    resume(pid, "restart");
    EXPECT_EQ(result(pid, "notified 7"), 1);
    EXPECT_EQ(result(pid, "driverinfo", CLIENT_TIMEOUT_MS, 2), RESULT_BAD_UNIT);
    EXPECT_EQ(result(pid, "loaddriver"), RESULT_BAD_HANDLE);
    EXPECT_EQ(result(pid, "end", CLIENT_TIMEOUT_MS, 1), 1);
    EXPECT_EQ(waitClientExit(pid), 0);
    EXPECT_TRUE(recordsOf(pid).empty());
}

TEST_F(ReattachTest, ClientStartsTheNextServerForEveryone)
{
    writeRecord(serverFolder());
    DWORD first = runClient(L"init 0 pause started wait-notify 7 30000 driverinfo 1 788 end");
    EXPECT_EQ(result(first, "init", 30000), 0);
    ASSERT_TRUE(paused(first, "started"));
    ClientShare* s = clientShare();
    ASSERT_NE(s, nullptr);
    HWND started = HWND(uintptr_t(s->serverWindow.low));
    ASSERT_TRUE(IsWindow(started));
    HANDLE dying = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, windowProcess(started));
    ASSERT_NE(dying, nullptr);
    TerminateProcess(dying, 999);
    WaitForSingleObject(dying, 5000);
    CloseHandle(dying);
    resume(first, "started");

    // The next client finds no live server and starts one; it re-attaches the first.
    DWORD second = runClient(L"init 0 end");
    EXPECT_EQ(result(second, "init", 30000), 0);
    EXPECT_EQ(result(second, "end"), 1);
    EXPECT_EQ(result(first, "notified 7", 40000), 1);
    EXPECT_EQ(result(first, "driverinfo"), RESULT_BAD_UNIT);
    EXPECT_EQ(result(first, "end"), 1);
    EXPECT_EQ(waitClientExit(first), 0);
    EXPECT_EQ(waitClientExit(second), 0);
}

TEST_F(ReattachTest, HungServerNeverHoldsUpAnEndingClient)
{
    HWND window = startRealServer();
    ASSERT_NE(window, nullptr);
    DWORD pid = runClient(L"init 0 threads 1 0 sleep 300 pause hung");
    ASSERT_EQ(result(pid, "init"), 0);
    ASSERT_TRUE(paused(pid, "hung"));
    ASSERT_EQ(recordsOf(pid).size(), 2u);

    setSuspended(server.id(), true);
    DWORD start = GetTickCount();
    resume(pid, "threads");   // the thread ends: its detach is sent from the thread's end
    Sleep(200);               // so that the thread's detach is under way first
    resume(pid, "hung");      // then the process ends with its main context
    int exitCode = waitClientExit(pid, 15000);
    DWORD took = GetTickCount() - start;
    setSuspended(server.id(), false);
    EXPECT_EQ(exitCode, 0);
    // Two detaches of at most a second each, and the process start and end.
    EXPECT_LT(took, 6000u);
    EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);
}

} // namespace
} // namespace zel::testkit
