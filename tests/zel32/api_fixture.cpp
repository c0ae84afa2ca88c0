/*
 * Starts each named server once and keeps it in a static map. Its destructor therefore runs when
 * the test program ends, asking the server to quit and killing it if the wait fails. RawChannel
 * goes past the exports through the shared memory of the calling thread, and the last functions
 * turn results into text to compare.
 */
#include "api_fixture.h"

#include <cstdio>

#include "zel/testkit/server_harness.h"

namespace zel::testkit {
namespace {

std::map<std::string, std::unique_ptr<Installation>>& installations()
{
    static std::map<std::string, std::unique_ptr<Installation>> all;
    return all;
}

} // namespace

std::string placementName(const ::testing::TestParamInfo<Placement>& info)
{
    return info.param == Placement::InProcess ? "InProcess" : "Hosted";
}

Installation::~Installation()
{
    if (window)
        sendTimed(window, WM_QUIT_REQUEST, 0, 0, 5000);
    if (server.waitExit(10000) == -1000)
        server.kill();
}

Installation& installation(const std::string& name, std::vector<FakeDriver> drivers)
{
    auto& all = installations();
    auto found = all.find(name);
    // A later call gets the running server, and its drivers argument is ignored.
    if (found != all.end())
        return *found->second;
    auto made = std::make_unique<Installation>();
    made->drivers = std::move(drivers);
    std::wstring folder = installFakes(std::wstring(name.begin(), name.end()), made->drivers);
    made->window = startServerIn(made->server, made->share, folder);
    // A failed start is kept too, so later callers get the null window and no second start is
    // tried.
    EXPECT_NE(made->window, nullptr) << "the server did not come up";
    return *all.emplace(name, std::move(made)).first->second;
}

RawChannel::RawChannel()
{
    wchar_t name[32];
    // Thread 0x1A2C gives ZEL_CHANNEL_00001A2C.
    swprintf(name, 32, L"ZEL_CHANNEL_%08X", unsigned(GetCurrentThreadId()));
    view_.open(name, sizeof(ClientChannel));
}

int32_t RawChannel::offset(const ClientShare& share) const { return findRecord(share, GetCurrentThreadId()); }

LRESULT RawChannel::send(HWND unit, UINT message, int32_t offset) const
{
    return sendTimed(unit, message, 0, LPARAM(offset), 30000);
}

std::string outcome(int32_t result, std::initializer_list<long long> values)
{
    std::string text = std::to_string(result);
    for (long long v : values)
        text += " " + std::to_string(v);
    return text;
}

std::string narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += char(*text < 128 ? *text : '?');
    return out;
}

} // namespace zel::testkit
