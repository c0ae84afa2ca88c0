// One server per desktop session: the instance check, forwarding "/q" and
// "/c", the logon variant and the options.
#include "zel/testkit/server_test.h"

namespace zel::testkit {
namespace {

using InstanceTest = ServerTest;

// Both servers are started from the same folder, and the later one must give way. Checking the
// exit code alone would not be enough: the share must still hold the first window's handle, so a
// server that gives way may not have overwritten what clients use to find the running one.
TEST_F(InstanceTest, SecondServerExitsWithOneAndLeavesTheFirstRunning)
{
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(startServer(second, folder, L"/s"));
    EXPECT_EQ(second.waitExit(10000), 1);
    EXPECT_TRUE(server.running());
    EXPECT_EQ(reinterpret_cast<HWND>(uintptr_t(clientShare()->serverWindow.low)), window);
}

TEST_F(InstanceTest, QuitWithoutServerStartsNothing)
{
    ASSERT_TRUE(startServer(server, folder, L"/q"));
    EXPECT_EQ(server.waitExit(10000), 0);
    // OpenFileMappingW opens an existing mapping and never creates one, so null means that no
    // process holds the instance name any more.
    HANDLE instance = OpenFileMappingW(FILE_MAP_READ, FALSE, L"ZelStartupInstanceCheck");
    EXPECT_EQ(instance, nullptr);
    if (instance)
        CloseHandle(instance);
    EXPECT_LT(debug->indexOf("ZEL: Started ZEL"), 0);
}

// One row per forwarded quit. NoClient and ClientSilent expect no confirmation yet carry IDNO as
// the answer, so a dialog shown by mistake would refuse the quit and fail the row twice.
struct QuitCase {
    const char* name;
    bool clientAttached;
    const wchar_t* arguments;
    int answer;              // button pressed in a confirmation
    bool confirmationShown;
    bool quits;
};

class ForwardedQuitTest : public ServerTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(ForwardedQuitTest, QuitsAsAsked)
{
    const QuitCase& c = GetParam();
    // The answer is set before any server runs, so it is in place whenever the confirmation comes
    // up.
    dialogs->setButton(c.answer);
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    // Attaching under this process's own id gives the server a client that is still alive when the
    // quit arrives.
    if (c.clientAttached)
        ASSERT_NE(sendTimed(window, WM_CLIENT_ATTACH, 0x4242, GetCurrentProcessId()), 0);
    ASSERT_TRUE(startServer(second, folder, c.arguments));
    // The second process exits with 1 in each row, even when the quit is refused: the code tells
    // that a server was already running, not what became of the request.
    EXPECT_EQ(second.waitExit(20000), 1);
    // Where the server should stay, the comparison must come out false, and 1.5 s is allowed for
    // an unwanted exit to show. Where it should quit, it has 10 s to end with 0.
    EXPECT_EQ(server.waitExit(c.quits ? 10000 : 1500) == 0, c.quits);
    // Dialogs with other captions are skipped, so only the quit confirmation counts as shown, and
    // its text is checked each time it appears.
    bool shown = false;
    for (const SeenDialog& d : dialogs->seen()) {
        if (d.caption == L"Quit Zel") {
            shown = true;
            EXPECT_EQ(d.text, L"There are applications still using ZEL.  \rAre you sure you want to quit?");
        }
    }
    EXPECT_EQ(shown, c.confirmationShown);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForwardedQuitTest, ::testing::Values(
    QuitCase{"NoClient", false, L"/q", IDNO, false, true},
    QuitCase{"ClientConfirmed", true, L"/q", IDYES, true, true},
    QuitCase{"ClientRefused", true, L"/q", IDNO, true, false},
    QuitCase{"ClientSilent", true, L"/q /s", IDNO, false, true},
    QuitCase{"UpperCase", true, L"/Q /S", IDNO, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstanceTest, ConfigureIsForwardedToTheRunningServer)
{
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    // The count taken here makes the later wait ignore lines logged during start-up, so only the
    // forwarded request can satisfy it.
    size_t from = debug->count();
    ASSERT_TRUE(startServer(second, folder, L"/c"));
    EXPECT_EQ(second.waitExit(10000), 1);
    EXPECT_TRUE(debug->waitFor("ZEL: Configuration Request... 4, 0", 5000, from));
}

TEST_F(InstanceTest, LogonVariantUsesItsOwnNames)
{
    ASSERT_TRUE(startServer(server, folder, L"/s /l"));
    SharedView logonShare;
    HWND window = waitForServerWindow(logonShare, server, 20000, L"Orvanel_ZEL32_SHARE_V200_LOGON");
    ASSERT_NE(window, nullptr);
    // This has to be checked before the second server starts below, since that one brings the
    // normal share into being.
    SharedView normal;
    EXPECT_FALSE(normal.open(L"Orvanel_ZEL32_SHARE_V200_", CLIENT_SHARE_SIZE));
    HANDLE semaphore = OpenSemaphoreW(SYNCHRONIZE, FALSE, L"Orvanel_ZEL32_SEMAPHORE_V200_LOGON");
    EXPECT_NE(semaphore, nullptr);
    if (semaphore)
        CloseHandle(semaphore);
    HANDLE instance = OpenFileMappingW(FILE_MAP_READ, FALSE, L"ZelStartupInstanceCheck_LOGON");
    EXPECT_NE(instance, nullptr);
    if (instance)
        CloseHandle(instance);

    // The normal variant is a different instance and runs beside it.
    ASSERT_TRUE(startServer(second, folder, L"/s"));
    // With no name given, the helper looks for the normal share. Finding a window there while the
    // logon server was never told to quit shows that neither variant blocks the other.
    SharedView normalShare;
    EXPECT_NE(waitForServerWindow(normalShare, second, 20000), nullptr);
    EXPECT_TRUE(second.running());
}

// Each parameter is a whole command line, including an empty one, switches run together without
// spaces and stray slashes. Whatever the mix, the server must start, answer a message and quit
// with 0.
class OptionTest : public ServerTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(OptionTest, ServerStartsAndAnswers)
{
    HWND window = startAndWait(GetParam());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);
    EXPECT_EQ(quitServer(window), 0);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionTest,
                         ::testing::Values(L"", L"/s /n", L"/s /f", L"/s /x", L"/s /p", L"/s/n/x/f", L"/s /z /?? //"));

} // namespace
} // namespace zel::testkit
