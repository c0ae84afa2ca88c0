// The driver host's command line and log.
#include <gtest/gtest.h>

#include "zel/testkit/driver_owner.h"
#include "zel/testkit/debug_capture.h"

namespace zel::testkit {
namespace {

struct ArgumentCase {
    const wchar_t* arguments;
    const char* line;
};

TEST(HostTest, WrongArgumentsAreRefusedWithExitCodeOne)
{
    DebugCapture capture;
    ASSERT_TRUE(capture.ok());
    // The count leaves out the program itself, and a quoted text is one argument. So the third
    // case has three: the name, the path and -LOGON, which is not accepted as an extra.
    const ArgumentCase cases[] = {
        {L"\"fake_speech\"", "ZELD: 1 arguments, 2 expected"},
        {L"", "ZELD: 0 arguments, 2 expected"},
        {L"\"fake_speech\" \"C:\\x.dll\" -LOGON", "ZELD: 3 arguments, 2 expected"},
        {L"a b c d", "ZELD: 4 arguments, 2 expected"},
    };
    for (const ArgumentCase& c : cases) {
        ChildProcess host;
        ASSERT_TRUE(host.start(productFolder() + L"\\ZEL.Driver.exe", c.arguments));
        EXPECT_EQ(host.waitExit(10000), 1);
        // The text may arrive after the process has ended, so it gets a wait of its own.
        EXPECT_TRUE(capture.waitFor(c.line, 3000)) << c.line;
    }
}

TEST(HostTest, MissingDriverEndsWithExitCodeOneAndLogsBesideTheProfile)
{
    // Capturing starts before the host, because debug output is not kept for a listener that comes
    // later.
    DebugCapture capture;
    ChildProcess host;
    ASSERT_TRUE(host.start(productFolder() + L"\\ZEL.Driver.exe", L"\"nothere\" \"C:\\zeltest\\nothere.dll\""));
    EXPECT_EQ(host.waitExit(10000), 1);
    EXPECT_TRUE(capture.waitFor("ZEL.nothere: LoadLibrary Failed", 3000));
    EXPECT_TRUE(capture.waitFor("ZEL.nothere: Finished", 3000));
    wchar_t appData[MAX_PATH];
    GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    // The log's name comes from the first argument, so it exists even though the DLL could not be
    // loaded.
    std::wstring log = std::wstring(appData) + L"\\Orvanel\\ZEL\\ZEL.nothere.log";
    EXPECT_NE(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
} // namespace zel::testkit
