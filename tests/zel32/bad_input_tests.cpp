// Bad pointers and long texts given to the exports: the result code, never a
// crash of the client.
#include "zel32_fixture.h"

namespace zel::testkit {
namespace {

class BadInputTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        std::wstring folder = standInFolder("units=0\n");
        ASSERT_TRUE(server.start(folder + L"\\zel.exe", L"/s", folder));
        ASSERT_NE(waitForServerWindow(share, server, 20000), nullptr);
    }
};

TEST_F(BadInputTest, FaultingBuffersGiveBadBuffer)
{
    DWORD pid = runClient(L"init 0 loaddriver bad driverinfo 1 bad setnotify bad fgpid 5 end");
    EXPECT_EQ(result(pid, "init"), 0);
    EXPECT_EQ(result(pid, "loaddriver"), RESULT_BAD_BUFFER);
    EXPECT_EQ(result(pid, "driverinfo"), RESULT_BAD_BUFFER);
    EXPECT_EQ(result(pid, "setnotify"), RESULT_BAD_BUFFER);
    EXPECT_EQ(result(pid, "fgpid"), 5);   // still connected after the faults
    EXPECT_EQ(result(pid, "end"), 1);
    EXPECT_EQ(waitClientExit(pid), 0);
}

TEST_F(BadInputTest, FaultingInstallationRecordGivesBadBuffer)
{
    server.kill();   // the record is read only to start a server
    DWORD pid = runClient(L"initex-bad");
    EXPECT_EQ(result(pid, "initex"), RESULT_BAD_BUFFER);
    EXPECT_EQ(waitClientExit(pid), 0);
}

TEST_F(BadInputTest, DriverInfoCopiesNoMoreThanAskedOrThanTheRecord)
{
    DWORD pid = runClient(L"init 0 driverinfo 4 100 driverinfo 4 1000 driverinfo 4 0 end");
    // The copy is the smaller of the size asked for and the record's own: 100 gives 100, 1000 is
    // held to 788, and 0 copies nothing, so the name stays empty. The last argument picks the
    // first, second or third driverinfo line.
    EXPECT_EQ(line(pid, "driverinfo", CLIENT_TIMEOUT_MS, 0), "0 100 Stand-in driver");
    EXPECT_EQ(line(pid, "driverinfo", CLIENT_TIMEOUT_MS, 1), "0 788 Stand-in driver");
    EXPECT_EQ(line(pid, "driverinfo", CLIENT_TIMEOUT_MS, 2), "0 0 ");
    EXPECT_TRUE(arrival(0, "standin: driverinfo index=4", 1000).has_value());
    EXPECT_EQ(waitClientExit(pid), 0);
}

TEST_F(BadInputTest, DriverNameIsCutAt260Characters)
{
    DWORD pid = runClient(L"init 0 loaddriver Braille loaddriver long end");
    EXPECT_EQ(result(pid, "loaddriver"), RESULT_BAD_HANDLE);   // the stand-in's answer, passed on
    EXPECT_EQ(result(pid, "loaddriver", CLIENT_TIMEOUT_MS, 1), RESULT_BAD_HANDLE);
    // "Braille" has 7 characters and arrives whole; the long name arrives as 260. Both texts come
    // from the server, so they show what crossed the process boundary and not what the client
    // meant to send.
    EXPECT_TRUE(arrival(0, "standin: loaddriver hasData=1 length=7\n", 1000).has_value());
    EXPECT_TRUE(arrival(0, "standin: loaddriver hasData=1 length=260\n", 1000).has_value());
    EXPECT_EQ(waitClientExit(pid), 0);
}

} // namespace
} // namespace zel::testkit
