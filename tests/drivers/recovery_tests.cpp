// A hosted driver that crashes or hangs: the command fails, the host is
// restarted at most twice, the third failure disables the driver; callbacks
// during a command and a configuration dialog never deadlock.
#include <gtest/gtest.h>

#include <memory>

#include "zel/testkit/driver_owner.h"
#include "zel/testkit/fake_driver_log.h"
#include "zel/testkit/crash_report.h"
#include "zel/codes.h"
#include "zel/driver_share.h"

namespace zel::testkit {
namespace {

using server::Driver;

std::string readFile(const std::wstring& path)
{
    std::string text;
    for (std::string line : fakes::readCallLog(path)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

struct Hosted {
    explicit Hosted(const wchar_t* name, const wchar_t* fake, std::vector<std::string> script,
                    const server::RecoveryLimits& limits = {})
        : folder(std::wstring(L"C:\\zeltest\\") + name), dll(installFakeDriver(folder, fake)), env(folder)
    {
        env.limits = limits;
        fakes::resetFakeDriver(dll);
        fakes::writeFakeScript(dll, script);
        driver = std::make_unique<Driver>(env, &head, fakeValues(dll, true), false, false, folder + L"\\none.ini");
    }
    ~Hosted()
    {
        driver.reset();
    }
    std::wstring folder, dll;
    TestDriverOwner env;
    server::List* head = nullptr;
    std::unique_ptr<Driver> driver;
};

TEST(RecoveryTest, CrashFailsTheCommandRestartsTheHostAndTheNextCommandWorks)
{
    Hosted h(L"crash-once", L"fake_speech", {"units=1", "crash_entry=SyndSpeak", "crash_times=1"});
    ASSERT_TRUE(h.driver->loaded);
    HWND firstHost = h.driver->hostWindow();
    EXPECT_EQ(h.driver->speak(1, 1, 2), RESULT_DRIVER_UNAVAILABLE);
    EXPECT_TRUE(h.driver->loaded);
    EXPECT_NE(h.driver->hostWindow(), firstHost);
    EXPECT_EQ(h.driver->failureCount, 1);
    EXPECT_EQ(h.env.reopened, 1);
    EXPECT_EQ(h.driver->speak(1, 3, 4), RESULT_OK);
    EXPECT_NE(readFile(h.env.driverLogPath()).find("  fake_speech: Crash 1\n"), std::string::npos);
    EXPECT_TRUE(h.env.hardwareChanges.empty());
}

TEST(RecoveryTest, ThirdFailureDisablesAndAnExplicitLoadStartsANewCount)
{
    Hosted h(L"crash-always", L"fake_speech", {"units=1", "crash_entry=SyndSpeak", "crash_times=0"});
    ASSERT_TRUE(h.driver->loaded);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(h.driver->speak(1, 0, 0), RESULT_DRIVER_UNAVAILABLE) << i;
        EXPECT_EQ(h.driver->failureCount, i);
    }
    EXPECT_FALSE(h.driver->loaded);
    waitUntilPumping([&] { return !h.env.hardwareChanges.empty(); }, 5000);
    ASSERT_EQ(h.env.hardwareChanges.size(), 1u);
    EXPECT_EQ(h.env.hardwareChanges[0].first, WPARAM(HARDWARE_CHANGE_DRIVER_DISABLED));
    EXPECT_EQ(h.env.hardwareChanges[0].second, LPARAM(h.driver.get()));
    std::string log = readFile(h.env.driverLogPath());
    EXPECT_NE(log.find("Crash 3\n"), std::string::npos);
    EXPECT_NE(log.find("Disabled after 3 attempts\n"), std::string::npos);
    // No fourth restart.
    EXPECT_EQ(h.driver->speak(1, 0, 0), RESULT_DRIVER_UNAVAILABLE);
    EXPECT_EQ(h.driver->failureCount, 3);

    h.driver->failureCount = 0;   // what an explicit load does
    ASSERT_TRUE(h.driver->load(false));
    EXPECT_EQ(h.driver->speak(1, 0, 0), RESULT_DRIVER_UNAVAILABLE);
    EXPECT_EQ(h.driver->failureCount, 1);
    EXPECT_TRUE(h.driver->loaded);
}

TEST(RecoveryTest, WithoutRestartsTheFirstFailureDisables)
{
    server::RecoveryLimits limits;
    limits.restarts = 0;
    Hosted h(L"no-restarts", L"fake_speech", {"units=1", "crash_entry=SyndSpeak", "crash_times=0"}, limits);
    ASSERT_TRUE(h.driver->loaded);
    EXPECT_EQ(h.driver->speak(1, 0, 0), RESULT_DRIVER_UNAVAILABLE);
    EXPECT_EQ(h.driver->failureCount, 1);
    EXPECT_FALSE(h.driver->loaded);
    EXPECT_EQ(h.env.reopened, 0);
    ASSERT_TRUE(waitUntilPumping([&] { return !h.env.hardwareChanges.empty(); }, 5000));
    EXPECT_EQ(h.env.hardwareChanges[0].first, WPARAM(HARDWARE_CHANGE_DRIVER_DISABLED));
    EXPECT_NE(readFile(h.env.driverLogPath()).find("Disabled after 1 attempts\n"), std::string::npos);
}

// A real access violation inside a command, every time: the host's own
// filter writes the report and ends the host with -1, and the server sees a
// crash like any other (two restarts, then disabled).
TEST(RecoveryTest, AFaultInsideACommandIsReportedByTheHostAndCountsAsACrash)
{
    Hosted h(L"fault-always", L"fake_speech", {"units=1", "fault_entry=SyndSpeak", "fault_times=0"});
    ASSERT_TRUE(h.driver->loaded);
    for (int i = 1; i <= 3; ++i) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h.driver->hostWindow(), &pid);
        HANDLE host = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(h.driver->speak(1, 0, 0), RESULT_DRIVER_UNAVAILABLE) << i;
        EXPECT_EQ(h.driver->failureCount, i);
        EXPECT_EQ(h.driver->loaded, i < 3) << i;
        DWORD code = 0;
        EXPECT_EQ(WaitForSingleObject(host, 10000), WAIT_OBJECT_0);
        GetExitCodeProcess(host, &code);
        CloseHandle(host);
        EXPECT_EQ(code, DWORD(-1)) << i;

        // The report was complete when the host ended.
        std::vector<std::string> report = crashReport(pid);
        ASSERT_GT(report.size(), 3u) << "no report from host " << pid;
        EXPECT_EQ(report[report.size() - 2], std::string(60, '-'));
        EXPECT_EQ(report[1], "Name: " + std::string(h.folder.begin(), h.folder.end()) + "\\ZEL.Driver.exe");
        EXPECT_EQ(report[2], "Process ID: " + std::to_string(pid));
        EXPECT_EQ(report[3].rfind("Crash ID: fake_speech-000000ca-", 0), 0u) << report[3];
        // The faulting thread is the driver's; the walk of the waiting main
        // thread names the host's command path (it ends where the system
        // delivered the server's message).
        EXPECT_TRUE(stackWalkNames(report, "faultingThread", "fake_speech.dll")) << pid;
        for (const char* function : {"Host::execute", "Host::windowProc"})
            EXPECT_TRUE(stackWalkNames(report, function, "ZEL.Driver.exe")) << function << " in the report of host " << pid;
    }
    waitUntilPumping([&] { return !h.env.hardwareChanges.empty(); }, 5000);
    ASSERT_EQ(h.env.hardwareChanges.size(), 1u);
    EXPECT_EQ(h.env.hardwareChanges[0].first, WPARAM(HARDWARE_CHANGE_DRIVER_DISABLED));
    std::string log = readFile(h.env.driverLogPath());
    EXPECT_NE(log.find("Crash 3\n"), std::string::npos);
    EXPECT_NE(log.find("Disabled after 3 attempts\n"), std::string::npos);
}

TEST(RecoveryTest, CallbacksDuringACommandDoNotDeadlockAndKeepTheirOrder)
{
    Hosted h(L"callbacks", L"fake_strip",
             {"units=1", "notify_on=BrldClearDisplayStrip", "notify_code=2", "key_on=BrldSetCursorStrip"});
    ASSERT_TRUE(h.driver->loaded);
    StripInfo strip{};
    int size = 0;
    for (int i = 0; i < 3; ++i)
        h.driver->queryStrip(1, i, &strip, &size, 44);
    ASSERT_EQ(h.driver->openBraille(1, h.env.keyCallback(), &h.env), RESULT_OK);
    DWORD start = GetTickCount();
    EXPECT_EQ(h.driver->clearDisplayStrip(1, -1), RESULT_OK);
    EXPECT_EQ(h.driver->setCursorStrip(1, 0, 2, 0xFF, 0), RESULT_OK);
    EXPECT_LT(GetTickCount() - start, 5000u) << "a callback inside a command waited for a time-out";
    EXPECT_FALSE(h.driver->hostFailed);
    waitUntilPumping([&] { return !h.env.hardwareChanges.empty() && !h.env.keys.empty(); }, 5000);
    ASSERT_EQ(h.env.hardwareChanges.size(), 1u);
    EXPECT_EQ(h.env.hardwareChanges[0].first, WPARAM(HARDWARE_CHANGE_RESTART));
    ASSERT_EQ(h.env.keys.size(), 1u);
    EXPECT_EQ(h.env.keys[0], "0:050000000000000001000000");
    EXPECT_EQ(h.driver->failureCount, 0);
}

TEST(RecoveryTest, HostedConfigurationAnswersAtOnceAndReportsLater)
{
    Hosted h(L"configure", L"fake_strip", {"units=1", "configure_result=1", "configure_ms=800"});
    ASSERT_TRUE(h.driver->loaded);
    DWORD start = GetTickCount();
    EXPECT_EQ(h.driver->brldControl(DRIVER_CONTROL_CONFIGURE), 0);
    EXPECT_LT(GetTickCount() - start, 600u);
    // A command while the dialog runs is served inside it, without a wait for the block.
    int language = 0;
    start = GetTickCount();
    EXPECT_EQ(h.driver->brldGetLangId(1, 0, &language), RESULT_OK);
    EXPECT_EQ(language, 44);
    waitUntilPumping([&] { return !h.env.hardwareChanges.empty(); }, 5000);
    ASSERT_EQ(h.env.hardwareChanges.size(), 1u);
    EXPECT_EQ(h.env.hardwareChanges[0].first, WPARAM(HARDWARE_CHANGE_RESTART_DETECT));
    // The block was released once: the next command does not wait a second for it.
    start = GetTickCount();
    EXPECT_EQ(h.driver->brldGetLangId(1, 0, &language), RESULT_OK);
    EXPECT_LT(GetTickCount() - start, 500u);
}

TEST(RecoveryTest, LeftoverBlockWithoutHostDoesNotStopTheLoad)
{
    std::wstring folder = L"C:\\zeltest\\leftover";
    std::wstring dll = installFakeDriver(folder, L"fake_speech");
    HANDLE leftover = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DRIVER_SHARE_SIZE,
                                         L"Orvanel_fake_speech_SHARE_V200");
    ASSERT_NE(leftover, nullptr);
    auto* block = static_cast<DriverShare*>(MapViewOfFile(leftover, FILE_MAP_ALL_ACCESS, 0, 0, DRIVER_SHARE_SIZE));
    block->hostWindow = {0x12345678, 0};   // a window that is gone
    TestDriverOwner env(folder);
    server::List* head = nullptr;
    Driver driver(env, &head, fakeValues(dll, true), false, false, folder + L"\\none.ini");
    EXPECT_TRUE(driver.loaded);
    EXPECT_EQ(driver.speak(1, 0, 0), RESULT_OK);
    UnmapViewOfFile(block);
    CloseHandle(leftover);
}

// The command time-out shortened from the server's 30 seconds: the hung host
// is waited for that long, not for its hang.
TEST(RecoveryTest, HangIsDetectedAfterTheTimeOutAndKeyValidityAnswersZero)
{
    server::RecoveryLimits limits;
    limits.commandTimeoutMs = 2000;
    Hosted h(L"hang", L"fake_classic", {"units=1", "hang_entry=BrldIsKeyValid", "hang_ms=45000"}, limits);
    ASSERT_TRUE(h.driver->loaded);
    DWORD start = GetTickCount();
    EXPECT_EQ(h.driver->isKeyValid(1, 2048), 0);
    DWORD took = GetTickCount() - start;
    // The time-out, then the hung host's unload and the restart.
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 20000u);
    EXPECT_EQ(h.driver->failureCount, 1);
    EXPECT_TRUE(h.driver->loaded);
    EXPECT_NE(readFile(h.env.driverLogPath()).find("  fake_classic: Hang 1\n"), std::string::npos);
    // The restarted host answers (the hang was counted once).
    EXPECT_EQ(h.driver->isKeyValid(1, 2048), 1);
}

} // namespace
} // namespace zel::testkit
