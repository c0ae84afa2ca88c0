// End to end: the server loads tavrin (in process, or in a driver host),
// finds the simulated display on COM3, a client writes "hello" and gets the
// routing keys pressed on the display; unplugging and plugging back the
// display is survived.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zel/testkit/raw_braille_client.h"
#include "zel/testkit/sim_display.h"
#include "zel/testkit/braille_driver.h"
#include "zel/codes.h"
#include "zel/testkit/process.h"
#include "zel/testkit/server_harness.h"

namespace zel::tavrin::test {
namespace {

using namespace zel::testkit;
using sim::RawBrailleClient;
using sim::SimDisplay;

RoutingKey routingOf(const RawBrailleClient::Key& k)
{
    RoutingKey r{-1, -1, -1};
    if (k.data.size() == sizeof r)
        memcpy(&r, k.data.data(), sizeof r);
    return r;
}

DWORD median(std::vector<DWORD> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

class EndToEnd : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        resetSettings(1 << 3);
        bool hosted = GetParam();
        folder = testkit::installProduct(hosted ? L"tavrin_hosted" : L"tavrin_direct", {{L"tavrin"}});
        ASSERT_FALSE(folder.empty());
        std::wstring drivers = folder + L"\\tavrin";
        std::string sdi = std::string("[ZEL Driver]\r\nname=Tavrin\r\ndriver=tavrin.dll\r\nenabled=1\r\nexternal=") +
                          (hosted ? "1" : "0") + "\r\n";
        HANDLE f = CreateFileW((drivers + L"\\tavrin.sdi").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(f, sdi.data(), DWORD(sdi.size()), &written, nullptr);
        CloseHandle(f);
        ASSERT_TRUE(display.connect(3));
        ASSERT_TRUE(testkit::startServer(server, folder, L"/s"));
    }
    void TearDown() override
    {
        if (HWND w = testkit::waitForServerWindow(share, server, 1000))
            PostMessageW(w, WM_QUIT_REQUEST, 0, 0);
        if (server.waitExit(15000) == -1000)
            server.kill();
    }
// Medians against the 120 ms timer period, from the client's request to the
    // display's last byte and from a key press to the client's message; printed,
    // not asserted. Each sample starts right after the tick that delivered the
    // previous key, so these come out near a whole period; bench/display_latency
    // samples at random phases of the timer for the figures a user meets.
    void printLatencies(RawBrailleClient& client)
    {
        std::vector<DWORD> cells, keys;
        for (int i = 0; i < 20; ++i) {
            std::string word(1, char('a' + i % 20));
            if (client.setCells(0, brailleText(word, 40)) != RESULT_OK)
                return;
            DWORD start = GetTickCount();
            display.waitForCells(deviceHex(word, 1), 2000);
            cells.push_back(GetTickCount() - start);
            size_t before = client.keys.size();
            start = GetTickCount();
            display.command("press " + std::to_string(i));
            client.waitForKeys(before + 1, 2000);
            keys.push_back(client.keys.size() > before ? client.keys.back().receivedAt - start : 9999);
            display.command("release " + std::to_string(i));
            client.waitForKeys(before + 2, 2000);
        }
        std::sort(cells.begin(), cells.end());
        std::sort(keys.begin(), keys.end());
        printf("latency %s: display median %lu ms, max %lu ms; key median %lu ms, max %lu ms (timer period 120 ms)\n",
               GetParam() ? "hosted" : "in process", median(cells), cells.back(), median(keys), keys.back());
    }

    std::wstring folder;
    testkit::ChildProcess server;
    testkit::SharedView share;
    SimDisplay display;
};

TEST_P(EndToEnd, ClientWritesHelloAndGetsTheDisplaysRoutingKeys)
{
    RawBrailleClient client;
    ASSERT_TRUE(client.attach(30000)) << client.error;
    ASSERT_TRUE(client.query());
    EXPECT_STREQ(client.info.modelName, L"Wine Sim 40");
    ASSERT_EQ(client.strips.size(), 3u);
    ASSERT_EQ(client.strips[0].count, 40u);
    ASSERT_TRUE(client.open());
    ASSERT_EQ(client.setCells(0, brailleText("hello", 40)), RESULT_OK);
    EXPECT_TRUE(display.waitForCells(deviceHex("hello", 40), 5000)) << display.cells().hex;

    ASSERT_EQ(display.command("route 3"), "ok");
    ASSERT_TRUE(client.waitForKeys(2, 5000)) << client.keys.size() << " key events";
    for (int i = 0; i < 2; ++i) {
        RoutingKey k = routingOf(client.keys[size_t(i)]);
        EXPECT_EQ(client.keys[size_t(i)].strip, 0);
        EXPECT_EQ((std::tuple{k.cell, k.row, k.action}), (std::tuple{3, 0, i == 0 ? 1 : 0}));
    }

    // Unplugged: requests still return, and nothing hangs or crashes.
    ASSERT_EQ(display.command("unplug"), "ok");
    DWORD start = GetTickCount();
    client.setCells(0, brailleText("gone", 40));
    testkit::pumpFor(600);   // the driver's timer meets the missing display a few times
    EXPECT_LT(GetTickCount() - start, 3000u);
    EXPECT_TRUE(server.running());
    // Plugged back and reopened, the display shows cells again.
    ASSERT_EQ(display.command("plug"), "ok");
    ASSERT_TRUE(client.close());
    ASSERT_TRUE(client.open());
    ASSERT_EQ(client.setCells(0, brailleText("back", 40)), RESULT_OK);
    EXPECT_TRUE(display.waitForCells(deviceHex("back", 40), 5000)) << display.cells().hex;
    ASSERT_EQ(display.command("route 39"), "ok");
    ASSERT_TRUE(client.waitForKeys(4, 5000));
    EXPECT_EQ(routingOf(client.keys[2]).cell, 39);
    client.waitForKeys(4, 2000);
    printLatencies(client);
}

INSTANTIATE_TEST_SUITE_P(Tavrin, EndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Hosted" : "InProcess"; });

} // namespace
} // namespace zel::tavrin::test
