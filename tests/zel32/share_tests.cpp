// The client share as the library finds it: foreign, corrupt or older shares
// are refused; a fresh one is made under the client-list lock; a lock left
// taken by a dead client blocks nobody.
#include "zel32_fixture.h"

#include <cstring>

#include "zel/common/client_list.h"
#include "zel/names.h"

namespace zel::testkit {
namespace {

class ShareTest : public LibraryTest {};

enum class Squatter { SmallShare, WrongSizeField, OlderShare, OlderNameTakenByEvent };

struct SquatterCase {
    const char* name;
    Squatter squatter;
};

class ForeignShareTest : public LibraryTest, public ::testing::WithParamInterface<SquatterCase> {};

TEST_P(ForeignShareTest, IsRefusedAsIncompatible)
{
    SharedView foreign;
    HANDLE event = nullptr;
    switch (GetParam().squatter) {
    case Squatter::SmallShare:
        ASSERT_TRUE(foreign.create(names::CLIENT_SHARE, 4096));
        break;
    case Squatter::WrongSizeField:
        ASSERT_TRUE(foreign.create(names::CLIENT_SHARE, CLIENT_SHARE_SIZE));
        foreign.as<ClientShare>()->size = 35000;
        break;
    case Squatter::OlderShare:
        ASSERT_TRUE(foreign.create(names::CLIENT_SHARE_OLD, CLIENT_SHARE_SIZE));
        break;
    case Squatter::OlderNameTakenByEvent:
        event = CreateEventW(nullptr, TRUE, FALSE, names::CLIENT_SHARE_OLD);
        ASSERT_NE(event, nullptr);
        break;
    }
    // A record that would start a server: the refusal must come first.
    writeRecord(standInFolder("publish_after=0\n"));
    DWORD pid = runClient(L"init 0 control 16 0 end");
    EXPECT_EQ(result(pid, "init"), RESULT_INCOMPATIBLE);
    EXPECT_EQ(result(pid, "control 16"), 0);
    EXPECT_EQ(result(pid, "end"), 0);
    EXPECT_EQ(waitClientExit(pid), 0);
    EXPECT_FALSE(arrival(0, "standin: args", 0).has_value());
    if (event)
        CloseHandle(event);
}

const SquatterCase SQUATTER_CASES[] = {
    {"smallShare", Squatter::SmallShare},
    {"wrongSizeField", Squatter::WrongSizeField},
    {"olderShare", Squatter::OlderShare},
    {"olderNameTakenByEvent", Squatter::OlderNameTakenByEvent},
};
INSTANTIATE_TEST_SUITE_P(Cases, ForeignShareTest, ::testing::ValuesIn(SQUATTER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShareTest, FreshShareIsMadeUnderTheLockAndInitialised)
{
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, names::CLIENT_SEMAPHORE);
    ASSERT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    DWORD pid = runClient(L"pause loaded");
    ASSERT_TRUE(line(pid, "start").has_value());
    Sleep(1000);   // time for the client to make the share, which it must not do while we hold the lock
    // While the lock is held the share does not exist yet, half made or otherwise.
    EXPECT_FALSE(mappingExists(names::CLIENT_SHARE));
    ReleaseSemaphore(semaphore, 1, nullptr);
    ASSERT_TRUE(paused(pid, "loaded"));

    ClientShare* s = clientShare();
    ASSERT_NE(s, nullptr);
    ClientShare expected{};
    expected.size = CLIENT_SHARE_SIZE;
    expected.firstClient = NO_RECORD;
    expected.outputOwner = NO_RECORD;
    EXPECT_EQ(memcmp(s, &expected, sizeof expected), 0);
    resume(pid, "loaded");
    EXPECT_EQ(waitClientExit(pid), 0);
    CloseHandle(semaphore);
}

TEST_F(ShareTest, LockLeftTakenByADeadClientBlocksNobody)
{
    ASSERT_NE(startRealServer(), nullptr);
    // A semaphore has no owner: one taken by a client that was then killed stays taken.
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, names::CLIENT_SEMAPHORE);
    ASSERT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    DWORD start = GetTickCount();
    DWORD pid = runClient(L"init 0 end init 0 end");
    EXPECT_EQ(result(pid, "init", 30000), 0);
    EXPECT_EQ(result(pid, "end", 30000), 1);
    EXPECT_EQ(result(pid, "init", 30000, 1), 0);
    EXPECT_EQ(result(pid, "end", 30000, 1), 1);
    EXPECT_EQ(waitClientExit(pid), 0);
    EXPECT_LT(GetTickCount() - start, 20000u);
    // The lock works again for everyone.
    EXPECT_EQ(WaitForSingleObject(semaphore, 1000), WAIT_OBJECT_0);
    ReleaseSemaphore(semaphore, 1, nullptr);
    CloseHandle(semaphore);
}

TEST_F(ShareTest, CorruptListNeitherHangsNorCrashesAClient)
{
    ASSERT_NE(startRealServer(), nullptr);
    DWORD first = runClient(L"init 0 pause corrupt fgpid 77 end");
    ASSERT_EQ(result(first, "init"), 0);
    ASSERT_TRUE(paused(first, "corrupt"));
    ClientShare* s = clientShare();
    // The only record names itself: a walk that trusted the links would loop.
    int slot = listSlots(*s).at(0);
    s->clients[slot].next = recordOffset(slot);
    DWORD second = runClient(L"init 0 end");
    EXPECT_EQ(result(second, "init"), 0);
    EXPECT_EQ(result(second, "end"), 1);
    resume(first, "corrupt");
    EXPECT_EQ(result(first, "fgpid"), 77);
    EXPECT_EQ(result(first, "end"), 1);
    EXPECT_EQ(waitClientExit(first), 0);
    EXPECT_EQ(waitClientExit(second), 0);
}

} // namespace
} // namespace zel::testkit
