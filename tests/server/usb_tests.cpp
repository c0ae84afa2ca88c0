// USB detection over the stand-in bus: drivers turned on and off as their
// displays are plugged, units made once, and the retried detection with its
// dialog for a display that does not answer.
#include "zel/testkit/server_test.h"

#include <dbt.h>

#include <algorithm>

#include "zel/testkit/fake_driver_log.h"
#include "zel/testkit/usb_bus.h"

namespace zel::testkit {
namespace {

constexpr const char* DISPLAY_IDS = "usb1=vid_1c4f&pid_0002\r\n";
constexpr const wchar_t* DISPLAY = L"1c4f:0002";

class UsbTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        wchar_t appData[MAX_PATH];
        GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
        settings = std::wstring(appData) + L"\\Orvanel\\ZEL\\ZELDriver.ini";
        DeleteFileW(settings.c_str());
        ASSERT_TRUE(UsbBus::start(binFolder()));
        bus.set(L"HCD0", L"ZelHub0");
        bus.set(L"ZelHub0", L"-,-");
    }

    // A braille driver, switched off, that finds its display only while it is plugged in.
    std::wstring addDisplayDriver(bool answers)
    {
        std::wstring dll = addFake(L"fake_strip", std::string("enabled=0\r\n") + DISPLAY_IDS);
        EXPECT_TRUE(fakes::writeFakeScript(dll, {"presence=1"}));
        plugged(dll, answers);
        return dll;
    }
    static void plugged(const std::wstring& dll, bool answers)
    {
        std::wstring marker = fakes::fakeDriverStem(dll) + L".present";
        if (answers)
            CloseHandle(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        else
            DeleteFileW(marker.c_str());
    }

    // A client record whose notices come to `notify`.
    void attachClient(HWND window, NotifyWindow& notify)
    {
        ASSERT_NE(sendTimed(window, WM_CLIENT_ATTACH, 0xE1, GetCurrentProcessId()), 0);
        ClientRecord& r = clientShare()->clients[findRecord(*clientShare(), 0xE1) / sizeof(ClientRecord)];
        r.clientWindow = {uint32_t(uintptr_t(notify.handle())), 0};
        r.notifyMessage = NotifyWindow::MESSAGE;
    }

    int brailleUnits(HWND window) { return int(sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_NUM_BRAILLE, 0)); }

    static long count(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0)
    {
        return long(std::count_if(lines.begin() + long(std::min(from, lines.size())), lines.end(),
                                  [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    static long notices(const std::vector<WPARAM>& received, WPARAM code)
    {
        return long(std::count(received.begin(), received.end(), code));
    }

    UsbBus bus;
    std::wstring settings;
};

TEST_F(UsbTest, ADisplayPresentAtStartUpBehindAHubIsEnabledAndItsUnitsExistOnce)
{
    // Two of the same display behind an external hub, and controls that fail at first.
    bus.set(L"ZelHub0", L"-,0451:2046>ZelHub1");
    bus.set(L"ZelHub1", std::wstring(DISPLAY) + L"," + DISPLAY);
    bus.failNext(3);
    std::wstring dll = addDisplayDriver(true);
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(brailleUnits(window), 1);
    EXPECT_EQ(bus.failuresLeft(), 0u);
    auto calls = fakes::readCalls(dll);
    EXPECT_EQ(count(calls, "BrldInitialise("), 1);
}

TEST_F(UsbTest, PlugAndUnplugTurnTheDriverOnAndOffAndTellClientsOnceEach)
{
    std::wstring dll = addDisplayDriver(true);
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    NotifyWindow notify;
    attachClient(window, notify);
    EXPECT_EQ(brailleUnits(window), 0);
    EXPECT_EQ(count(fakes::readCalls(dll), "BrldInitialise("), 0) << "switched off: not loaded";

    // A device no driver lists changes nothing.
    bus.set(L"ZelHub0", L"-,1234:5678");
    size_t from = debug->count();
    EXPECT_EQ(sendTimed(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0), 1);
    PostMessageW(window, WM_TIMER, 4, 0);   // the detection timer's tick, without its 4 s
    ASSERT_TRUE(debug->waitFor("ZEL: Retry detect 0", 5000, from));
    EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);
    notify.waitFor(0, 200);
    EXPECT_TRUE(notify.received().empty());

    struct Step {
        const wchar_t* ports;
        bool answers;
        WPARAM event;
        int units;
        DWORD timerMs;
    };
    const Step steps[] = {
        {L"-,1234:5678,1c4f:0002", true, DBT_DEVICEARRIVAL, 1, 4000},
        {L"-,1234:5678", false, DBT_DEVICEREMOVECOMPLETE, 0, 2000},
    };
    for (const Step& s : steps) {
        bus.set(L"ZelHub0", s.ports);
        plugged(dll, s.answers);
        size_t notified = notify.received().size();
        size_t callsBefore = fakes::readCalls(dll).size();
        DWORD start = GetTickCount();
        EXPECT_EQ(sendTimed(window, WM_DEVICECHANGE, s.event, 0), 1);
        long changed = notices(notify.received(), NOTIFY_UNITS_CHANGED);
        waitUntilPumping([&] { return notices(notify.received(), NOTIFY_UNITS_CHANGED) != changed; }, s.timerMs + 5000);
        DWORD took = GetTickCount() - start;
        EXPECT_GE(took + 20, s.timerMs) << "the change waits for the detection timer";
        pumpFor(300);   // time for a notice too many, which must not come
        std::vector<WPARAM> got = notify.received();
        got.erase(got.begin(), got.begin() + long(notified));
        EXPECT_EQ(got, (std::vector<WPARAM>{NOTIFY_UNITS_CLOSING, NOTIFY_UNITS_CHANGED}));
        EXPECT_EQ(brailleUnits(window), s.units);
        // Both the arrival and the removal have the driver detect again.
        EXPECT_GE(count(fakes::readCalls(dll), "BrldControl(" + std::to_string(DRIVER_CONTROL_DETECT) + ")",
                        callsBefore), 1);
    }
    EXPECT_EQ(count(fakes::readCalls(dll), "BrldInitialise("), 1);
    // Switched off by the removal, and written to the settings when the server stops.
    EXPECT_EQ(quitServer(window), 0);
    EXPECT_EQ(GetPrivateProfileIntW(L"Enabled", L"fake_strip", -1, settings.c_str()), 0);
}

struct DialogSearch {
    DWORD pid;
    std::wstring text;
};

BOOL CALLBACK findRetryDialog(HWND w, LPARAM p)
{
    auto* s = reinterpret_cast<DialogSearch*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (pid != s->pid || wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(w) || !GetDlgItem(w, 1008))
        return TRUE;
    wchar_t a[256] = {}, b[256] = {};
    GetDlgItemTextW(w, 1008, a, 256);
    GetDlgItemTextW(w, 1009, b, 256);
    s->text = std::wstring(a) + L"|" + b;
    return FALSE;
}

// The texts of the server's retry dialog, or empty when none is shown.
std::wstring retryDialogText(DWORD serverProcess)
{
    DialogSearch search{serverProcess, {}};
    EnumWindows(findRetryDialog, reinterpret_cast<LPARAM>(&search));
    return search.text;
}

TEST_F(UsbTest, ADisplayThatNeverAnswersGetsEightAttemptsThenANoticeThenTheDialogGoes)
{
    std::wstring dll = addDisplayDriver(false);
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    bus.set(L"ZelHub0", std::wstring(L"-,") + DISPLAY);
    size_t callsBefore = fakes::readCalls(dll).size();
    size_t from = debug->count();
    EXPECT_EQ(sendTimed(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0), 1);

    // Each tick of the detection timer, brought forward; the dialog as it stands after it.
    std::vector<std::wstring> shown;
    for (int tick = 0; tick <= 9; ++tick) {
        PostMessageW(window, WM_TIMER, 4, 0);
        ASSERT_TRUE(debug->waitFor("ZEL: Retry detect " + std::to_string(tick) + " ", 10000, from)) << tick;
        // Answered only once the tick's work is done.
        EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);
        std::wstring text = retryDialogText(server.id());
        if (shown.empty() || shown.back() != text)
            shown.push_back(text);
    }
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"Connecting ...|", L"Connecting to Fake, please wait ...|",
                                                L"Sorry, could not connect.|Please check the settings", L""}));
    auto calls = fakes::readCalls(dll);
    EXPECT_EQ(count(calls, "BrldControl(" + std::to_string(DRIVER_CONTROL_DETECT) + ")", callsBefore), 8);
    EXPECT_EQ(brailleUnits(window), 0);
}

} // namespace
} // namespace zel::testkit
