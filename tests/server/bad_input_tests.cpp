// Foreign objects on the server's names: each gets the clear error, no crash.
#include "zel/testkit/server_test.h"

namespace zel::testkit {
namespace {

enum class Squatter { SmallShare, MutexOnShare, MutexOnInstanceCheck };

struct SquatCase {
    const char* name;
    Squatter squatter;
};

// In each case an object already holds one of the server's names when the server starts. Named
// mutexes and file mappings share one namespace, so a mutex blocks a mapping of that name, while a
// mapping that exists is opened at its old size, here 100 bytes.
class SquatterTest : public ServerTest, public ::testing::WithParamInterface<SquatCase> {};

TEST_P(SquatterTest, ServerReportsAndExitsWithOne)
{
    HANDLE object = nullptr;
    switch (GetParam().squatter) {
    case Squatter::SmallShare:
        object = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, L"Orvanel_ZEL32_SHARE_V200_");
        break;
    case Squatter::MutexOnShare:
        object = CreateMutexW(nullptr, FALSE, L"Orvanel_ZEL32_SHARE_V200_");
        break;
    case Squatter::MutexOnInstanceCheck:
        object = CreateMutexW(nullptr, FALSE, L"ZelStartupInstanceCheck");
        break;
    }
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(startServer(server, folder, L"/s"));
    EXPECT_EQ(server.waitExit(20000), 1);
    bool reported = false;
    // All three cases must end in this same message and exit code 1.
    for (const SeenDialog& d : dialogs->seen())
        reported |= d.caption == L"ZEL Error" && d.text == L"Error creating file mapping object mapping";
    EXPECT_TRUE(reported);
    // Closed only after the server has exited: closing the last handle earlier would free the name
    // and let the server start normally.
    CloseHandle(object);
}

INSTANTIATE_TEST_SUITE_P(Cases, SquatterTest, ::testing::Values(
    SquatCase{"ShareTooSmall", Squatter::SmallShare},
    SquatCase{"MutexOnShareName", Squatter::MutexOnShare},
    SquatCase{"MutexOnInstanceName", Squatter::MutexOnInstanceCheck}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zel::testkit
