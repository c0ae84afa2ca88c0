// ZelControl: the codes forwarded to the server (no context needed), the
// codes the library handles itself, and the selection dialog.
#include "zel32_fixture.h"

namespace zel::testkit {
namespace {

class ControlTest : public LibraryTest {
protected:
    // The stand-in, started by the test, answering unit counts with 3.
    HWND startStandIn(const std::string& settings = "units=3\n")
    {
        std::wstring folder = standInFolder(settings);
        EXPECT_TRUE(server.start(folder + L"\\zel.exe", L"/s", folder));
        HWND window = waitForServerWindow(share, server, 20000);
        EXPECT_NE(window, nullptr);
        return window;
    }
    // Whether the stand-in saw the code; asked once the client has ended and
    // the stand-in had a moment for what was posted.
    bool forwarded(const std::string& code, const std::string& value)
    {
        return arrival(0, "standin: config " + code + " " + value + "\n", 0).has_value();
    }
    void settle(DWORD pid)
    {
        EXPECT_EQ(waitClientExit(pid), 0);
        Sleep(300);   // a window for the stand-in's line, also when nothing may be forwarded
    }
};

struct ForwardCase {
    uint32_t code;
    uint32_t value;
    long result;
    bool reachesServer;
};

TEST_F(ControlTest, ServerCodesAreForwardedWithoutAContext)
{
    ASSERT_NE(startStandIn(), nullptr);
    ClientShare* s = clientShare();
    s->synthUnits[3] = {0x1234, 0};     // units that exist, as far as the share tells
    s->brailleUnits[4] = {0x5678, 0};
    const ForwardCase cases[] = {
        {CTL_DETECT_NUM_SYNTH, 0, 3, true},   {CTL_DETECT_NUM_BRAILLE, 0, 3, true}, {CTL_NUM_SYNTH, 0, 3, true},
        {CTL_NUM_BRAILLE, 0, 3, true},        {CTL_NUM_DRIVERS, 0, 0, true},        {CTL_DETECT, 0, 0, true},
        {CTL_OPEN_CONFIGURATION, 0, 0, true}, {CTL_CONFIGURE_SYNTH, 3, 0, true},    {CTL_CONFIGURE_SYNTH, 4, 0, false},
        {CTL_CONFIGURE_SYNTH, 64, 0, false},  {CTL_CONFIGURE_BRAILLE, 4, 0, true},  {CTL_CONFIGURE_BRAILLE, 3, 0, false},
    };
    std::wstring steps;
    for (const ForwardCase& c : cases)
        steps += L"control " + std::to_wstring(c.code) + L" " + std::to_wstring(c.value) + L" ";
    DWORD pid = runClient(steps);
    settle(pid);
    size_t nth[CTL_DETECT + 1] = {};
    for (const ForwardCase& c : cases) {
        std::string code = std::to_string(c.code);
        EXPECT_EQ(result(pid, "control " + code, 0, nth[c.code]++), c.result) << code;
        EXPECT_EQ(forwarded(code, std::to_string(c.value)), c.reachesServer) << code << " " << c.value;
    }
}

TEST_F(ControlTest, ServerCodesWithoutAServerGiveZero)
{
    DWORD pid = runClient(L"control 16 0 control 2 0 control 4 0 control 9 0 control 7 0");
    EXPECT_EQ(result(pid, "control 16"), 0);
    EXPECT_EQ(result(pid, "control 2"), 0);
    EXPECT_EQ(result(pid, "control 4"), 0);
    EXPECT_EQ(result(pid, "control 9"), 0);
    EXPECT_EQ(result(pid, "control 7"), RESULT_NOT_CONNECTED);   // a library code needs a context
    EXPECT_EQ(waitClientExit(pid), 0);
}

TEST_F(ControlTest, LibraryCodesChangeOnlyTheOwnRecord)
{
    ASSERT_NE(startStandIn("units=0\n"), nullptr);
    DWORD background = runClient(L"init 1 control 7 0 pause kept control 8 0 setnotify null pause cleared "
                                 L"setnotify self control 12 0 control 6 0 control 13 0 pause last end");
    DWORD ordinary = runClient(L"init 0 control 7 0 pause kept end");
    ASSERT_TRUE(paused(background, "kept"));
    ASSERT_TRUE(paused(ordinary, "kept"));
    const ClientRecord* b = recordsOf(background).at(0);
    const ClientRecord* o = recordsOf(ordinary).at(0);
    uint32_t window = b->clientWindow.low;
    EXPECT_NE(window, 0u);
    EXPECT_EQ(b->keepOutput, 1u);
    EXPECT_EQ(o->keepOutput, 0u);   // only a background client keeps the output
    resume(background, "kept");
    resume(ordinary, "kept");
    ASSERT_TRUE(paused(background, "cleared"));
    EXPECT_EQ(b->keepOutput, 0u);
    EXPECT_EQ(b->clientWindow.low, 0u);
    resume(background, "cleared");
    ASSERT_TRUE(paused(background, "last"));
    EXPECT_EQ(b->clientWindow.low, window);
    EXPECT_EQ(result(background, "setnotify"), 0);
    EXPECT_EQ(result(background, "control 12"), 0);
    EXPECT_EQ(result(background, "control 6"), -1);    // no units: no dialog
    EXPECT_EQ(result(background, "control 13"), -1);
    resume(background, "last");
    settle(background);
    settle(ordinary);
    for (const char* code : {"7", "8", "15", "12", "6", "13"})
        EXPECT_FALSE(forwarded(code, "0")) << code;
    EXPECT_TRUE(forwarded("2", "0"));    // the selection asked for the unit count
    EXPECT_TRUE(forwarded("11", "0"));
}

TEST_F(ControlTest, SelectionDialogShowsAndReturnsNoneWithoutUnitsToList)
{
    ASSERT_NE(startStandIn("units=2\n"), nullptr);
    DWORD pid = runClient(L"init 0 control 6 0 control 13 0 end");
    EXPECT_EQ(result(pid, "control 6"), -1);
    EXPECT_EQ(result(pid, "control 13"), -1);
    EXPECT_TRUE(dialogs->waitFor(L"Select Synthesiser", 1000));
    EXPECT_TRUE(dialogs->waitFor(L"Select Braille Display", 1000));
    EXPECT_EQ(waitClientExit(pid), 0);
}

TEST_F(ControlTest, CloseServerAsksTheRunningServerToQuitWhenIdle)
{
    ASSERT_NE(startRealServer(), nullptr);
    DWORD pid = runClient(L"control 9 0");
    EXPECT_EQ(result(pid, "control 9"), 0);
    EXPECT_EQ(server.waitExit(15000), 0);
    EXPECT_EQ(waitClientExit(pid), 0);
}

} // namespace
} // namespace zel::testkit
