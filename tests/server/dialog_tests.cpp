// The tray menu and the configuration dialog, driven from this process the
// way a user would: the dialog's controls, the driver list's rows, columns,
// sort orders and check boxes, and its buttons.
#include "config_dialog_fixture.h"

namespace zel::testkit {
namespace {

using DialogTest = ConfigDialogTest;

std::wstring controlText(HWND dialog, int id)
{
    wchar_t text[256] = {};
    GetWindowTextW(GetDlgItem(dialog, id), text, 256);
    return text;
}

TEST_F(DialogTest, SlashCOpensTheDialogWithItsControlsAndTheDriverRows)
{
    addFourDrivers();
    HWND window = startAndWait(L"/s /c");
    ASSERT_NE(window, nullptr);
    HWND dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);

    const struct {
        int id;
        const wchar_t* text;
        bool visible;
    } controls[] = {
        {1012, L"Installed ZEL Drivers", true}, {1001, L"&Configure...", true},
        {1002, L"Dri&ver readme", true},        {1003, L"&Monitor", false},
        {1004, L"&Detect all devices now", true}, {1005, L"&About...", true},
        {IDOK, L"Close", true},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(controlText(dialog, c.id), c.text) << c.id;
        EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, c.id)) != FALSE, c.visible) << c.id;
    }
    wchar_t listClass[64] = {};
    GetClassNameW(GetDlgItem(dialog, 1000), listClass, 64);
    EXPECT_STREQ(listClass, L"SysListView32");

    RemoteListView list(GetDlgItem(dialog, 1000));
    ASSERT_TRUE(list.ok());
    // Sorted by type at first: speech, then braille, each by name.
    EXPECT_EQ(names(list), (std::vector<std::wstring>{L"Another Speech", L"Speech Fake", L"Classic Fake", L"Strip Fake"}));
    const struct {
        const wchar_t* name;
        int image;
        const wchar_t* units;
        bool checked;
    } rows[] = {
        {L"Another Speech", 1, L"0", false},
        {L"Speech Fake", 1, L"1", true},
        {L"Classic Fake", 2, L"1", true},
        {L"Strip Fake", 0, L"0", false},   // never loaded: its type is not known yet
    };
    for (const auto& r : rows) {
        int row = rowOf(list, r.name);
        ASSERT_GE(row, 0) << r.name;
        EXPECT_EQ(list.text(row, 0), r.name);
        EXPECT_EQ(list.image(row, 0), 0) << r.name;
        EXPECT_EQ(list.image(row, 1), r.image) << r.name;
        EXPECT_EQ(list.text(row, 3), r.units) << r.name;
        EXPECT_EQ(list.checked(row), r.checked) << r.name;
    }
    // The readme button follows the selected row.
    list.select(rowOf(list, L"Strip Fake"));
    EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, 1002)); }, 5000));
    list.select(rowOf(list, L"Classic Fake"));
    EXPECT_TRUE(waitUntil([&] { return !IsWindowEnabled(GetDlgItem(dialog, 1002)); }, 5000));
}

TEST_F(DialogTest, ColumnClicksSortAndTheFirstTwoColumnsKeepTheirWidths)
{
    ASSERT_TRUE(startWithDialog());
    RemoteListView& list = *driverList;
    const struct {
        int column;
        std::vector<std::wstring> order;
    } sorts[] = {
        {0, {L"Speech Fake", L"Classic Fake", L"Another Speech", L"Strip Fake"}},
        {2, {L"Another Speech", L"Classic Fake", L"Speech Fake", L"Strip Fake"}},
        {3, {L"Speech Fake", L"Classic Fake", L"Another Speech", L"Strip Fake"}},
        {1, {L"Another Speech", L"Speech Fake", L"Classic Fake", L"Strip Fake"}},
    };
    for (const auto& s : sorts) {
        list.clickColumn(s.column);
        EXPECT_TRUE(waitUntil([&] { return names(list) == s.order; }, 5000)) << "column " << s.column;
    }
    int widths[2] = {list.columnWidth(0), list.columnWidth(1)};
    EXPECT_EQ(widths[0] * 20, widths[1] * 25);   // 25 and 20, scaled alike
    // A drag changes the name column's width; the first two snap back.
    int nameWidth = list.columnWidth(2);
    list.dragColumnEdge(2, -30);
    EXPECT_TRUE(waitUntil([&] { return list.columnWidth(2) < nameWidth; }, 5000));
    for (int c = 0; c < 2; ++c) {
        list.dragColumnEdge(c, 40);
        EXPECT_TRUE(waitUntil([&] { return list.columnWidth(c) == widths[c]; }, 5000)) << c;
    }
}

TEST_F(DialogTest, CheckBoxesSwitchDriversAndTheListIsRebuiltWithoutChangingThem)
{
    ASSERT_TRUE(startWithDialog());
    RemoteListView& list = *driverList;
    ASSERT_EQ(clientShare()->brailleUnits[2].low, 0u);

    // Ticking a switched-off driver loads it with detection and its unit appears.
    list.setChecked(rowOf(list, L"Strip Fake"), true);
    ASSERT_TRUE(waitUntil([&] { return list.text(rowOf(list, L"Strip Fake"), 3) == L"1"; }, 10000));
    EXPECT_TRUE(list.checked(rowOf(list, L"Strip Fake")));
    EXPECT_EQ(count(stripDll, "BrldControl(" + std::to_string(DRIVER_CONTROL_DETECT) + ")"), 1);
    EXPECT_NE(clientShare()->brailleUnits[2].low, 0u);
    // Unticking a loaded driver only switches it off for the next start.
    list.setChecked(rowOf(list, L"Speech Fake"), false);
    // The left arrow ticks the selected row.
    list.select(rowOf(list, L"Another Speech"));
    list.pressKey(VK_LEFT);
    ASSERT_TRUE(waitUntil([&] { return list.text(rowOf(list, L"Another Speech"), 3) == L"1"; }, 10000));
    EXPECT_FALSE(list.checked(rowOf(list, L"Speech Fake")));
    EXPECT_EQ(list.text(rowOf(list, L"Speech Fake"), 3), L"1");
    EXPECT_NE(clientShare()->synthUnits[1].low, 0u);

    // Close writes what changed.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); }, 5000));
    const std::pair<const wchar_t*, int> saved[] = {{L"speechfake", 0}, {L"stripfake", 1}, {L"otherspeech", 1}};
    for (auto [base, enabled] : saved)
        EXPECT_EQ(int(GetPrivateProfileIntW(L"Enabled", base, -1, settingsFile().c_str())), enabled) << base;
}

TEST_F(DialogTest, ConfigureReadmeAboutDetectAndCloseButtons)
{
    ASSERT_TRUE(startWithDialog());
    RemoteListView& list = *driverList;
    const std::string configure = "SyndControl(" + std::to_string(DRIVER_CONTROL_CONFIGURE) + ")";

    // The driver's own configuration: the button, the right arrow and a double click.
    list.select(rowOf(list, L"Speech Fake"));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), LPARAM(GetDlgItem(dialog, 1001)));
    EXPECT_TRUE(waitUntil([&] { return count(speechDll, configure) == 1; }, 5000));
    list.pressKey(VK_RIGHT);
    EXPECT_TRUE(waitUntil([&] { return count(speechDll, configure) == 2; }, 5000));
    list.doubleClickRow(rowOf(list, L"Speech Fake"));
    EXPECT_TRUE(waitUntil([&] { return count(speechDll, configure) == 3; }, 5000));

    // A readme the shell cannot open.
    list.select(rowOf(list, L"Strip Fake"));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), 0);
    ASSERT_TRUE(dialogs->waitFor(L"ZEL Configuration", 10000));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1005, BN_CLICKED), 0);
    ASSERT_TRUE(dialogs->waitFor(L"Info", 10000));
    for (const SeenDialog& seen : dialogs->seen()) {
        if (seen.caption == L"ZEL Configuration") {
            EXPECT_EQ(seen.text.rfind(L"Failed to open the driver readme file, " + folder + L"\\stripfake\\readme.docx: code ", 0), 0u)
                << std::string(seen.text.begin(), seen.text.end());
        } else if (seen.caption == L"Info") {
            EXPECT_EQ(seen.text.rfind(L"ZEL version 3.17\nbuild 202\n\n", 0), 0u) << std::string(seen.text.begin(), seen.text.end());
        }
    }

    // Detect: both prompts, then every driver comes back and clients hear of it.
    size_t from = debug->count();
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), 0);
    ASSERT_TRUE(dialogs->waitFor(L"Hardware change stage 2", 15000));
    EXPECT_TRUE(debug->waitFor("ZEL: Exiting InstallAllUnits()", 15000, from));
    EXPECT_TRUE(IsWindow(dialog));

    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(dialog); }, 5000));
    EXPECT_EQ(quitServer(serverWindow), 0);
}

TEST_F(DialogTest, TrayMenuDoubleClickAndASecondOpenBringingTheDialogForward)
{
    addFourDrivers();
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    // The right button opens the menu; its first item opens the dialog.
    PostMessageW(window, WM_TRAY_CALLBACK, 1, WM_RBUTTONDOWN);
    HWND menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = findProcessWindow(server.id(), L"#32768", nullptr)) != nullptr && IsWindowVisible(menu); }, 10000));
    PostMessageW(menu, WM_CHAR, L'c', 0);
    HWND dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(dialog); }, 5000));

    // A double click opens it again; a second request brings the same one forward.
    PostMessageW(window, WM_TRAY_CALLBACK, 1, WM_LBUTTONDBLCLK);
    dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    // The new dialog takes the foreground as it opens; then another window takes it.
    // It takes it twice, before it is shown and again as it is shown: the
    // server finishes opening it before the other window may take it away.
    sendTimed(window, WM_NULL, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return GetForegroundWindow() == dialog; }, 5000));
    NotifyWindow other;
    SetForegroundWindow(other.handle());
    ASSERT_TRUE(waitUntil([&] { return GetForegroundWindow() == other.handle(); }, 5000));
    sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_OPEN_CONFIGURATION, 0);
    EXPECT_TRUE(waitUntil([&] { return GetForegroundWindow() == dialog; }, 5000));
    int dialogsOpen = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, DIALOG_CLASS, DIALOG_TITLE); w;
         w = FindWindowExW(nullptr, w, DIALOG_CLASS, DIALOG_TITLE))
        ++dialogsOpen;
    EXPECT_EQ(dialogsOpen, 1);

    // The menu's second item quits.
    PostMessageW(window, WM_TRAY_CALLBACK, 1, WM_RBUTTONDOWN);
    ASSERT_TRUE(waitUntil([&] { return (menu = findProcessWindow(server.id(), L"#32768", nullptr)) != nullptr && IsWindowVisible(menu); }, 10000));
    PostMessageW(menu, WM_CHAR, L'q', 0);
    EXPECT_EQ(server.waitExit(15000), 0);
}

TEST_F(DialogTest, EnablingADriverDuringAnotherDriversConfigurationWaitsForIt)
{
    addFourDrivers();
    ASSERT_TRUE(fakes::writeFakeScript(speechDll, {"configure_ms=1500"}));
    const std::string configured = "SyndControl(" + std::to_string(DRIVER_CONTROL_CONFIGURE) + ")";
    // Every debug line notes whether the configuration had returned when it was written.
    debug.reset();
    debug = std::make_unique<DebugCapture>(
        [&](const std::string&) -> unsigned long long { return count(speechDll, configured) > 0 ? 1 : 0; });
    ASSERT_TRUE(debug->ok());
    HWND window = startAndWait(L"/s /c");
    ASSERT_NE(window, nullptr);
    HWND dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    RemoteListView list(GetDlgItem(dialog, 1000));
    list.select(rowOf(list, L"Speech Fake"));
    size_t from = debug->count();
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
    // The driver's dialog runs now; the user ticks another driver meanwhile.
    ASSERT_TRUE(waitUntil([&] { return !fakes::readEvents(speechDll).empty(); }, 5000));
    list.setChecked(rowOf(list, L"Strip Fake"), true);
    ASSERT_TRUE(debug->waitFor("ZEL: Exiting InstallAllUnits()", 15000, from));
    long at = debug->indexOf("ZEL: InstallAllUnits()", from);
    ASSERT_GE(at, 0);
    EXPECT_EQ(debug->lines()[size_t(at)].observed, 1u) << "units were rebuilt inside the driver's dialog";
    EXPECT_TRUE(waitUntil([&] { return list.text(rowOf(list, L"Strip Fake"), 3) == L"1"; }, 10000));
}

} // namespace
} // namespace zel::testkit
