// Dialogs 900 and 911 of the driver libraries, driven from a second thread
// as a user would: what the dialog ends with and what it stores, for each
// kind of change, the "Serial Ports" dialog, and requests served while the
// dialog runs.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zel/testkit/braille_driver.h"
#include "zel/codes.h"
#include "zel/driver/dialog_ids.h"
#include "zel/testkit/dialog_driver.h"
#include "zel/testkit/install.h"
#include "zel/testkit/process.h"

namespace zel::driver::test {
namespace {

using testkit::DriverLibrary;
using testkit::DialogDriver;

// Writes settings to the registry, loads a real driver library, opens its configuration dialog and
// checks both the answer and what is stored afterwards. The test thread blocks inside the
// configure request, so a helper thread finds the dialog by its title and works the controls.
// Calls go through open(), then run(), then value(); open() comes first because it sets the
// library and key that the other two use. Lambdas running on the helper thread write their
// findings into locals of the test, which are read after run() has returned.
constexpr DWORD FIND_MS = 10000;

// The file is relative to the product folder, and the title is what the helper thread searches
// for. The key stays narrow because the driver's initialise takes it so; the registry helpers get
// it through wide().
struct Library {
    const wchar_t* file;
    const char* key;
    const wchar_t* title;
};

const Library TAVRIN{L"tavrin\\tavrin.dll", "SOFTWARE\\Orvanel\\ZEL\\tavrin", L"Super Vario Configuration"};
const Library HEXARAN{L"hexaran\\hexaran.dll", "SOFTWARE\\Orvanel\\ZEL\\hexaran", L"Vario Ultra Configuration"};
const Library SELVANE{L"selvane\\selvane.dll", "SOFTWARE\\Orvanel\\ZEL\\selvane", L"Selvane Configuration"};
const Library FOCUS{L"focus\\focus.dll", "SOFTWARE\\Orvanel\\ZEL\\focus", L"Focus Configuration"};

// Widens each char by its value, which is right for ASCII text such as the registry keys above.
std::wstring wide(const char* s) { return std::wstring(s, s + strlen(s)); }

// An empty value deletes the entry, so a test can ask for "absent" as well as for a number. The
// key is created when it does not exist yet.
void setDword(HKEY root, const std::wstring& path, const wchar_t* name, std::optional<DWORD> value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    if (value)
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), sizeof *value);
    else
        RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// A value that is missing and one that is not a DWORD both come back as nullopt, so comparing with
// a number also proves that the entry exists.
std::optional<DWORD> getDword(HKEY root, const std::wstring& path, const wchar_t* name)
{
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Tests fill this by position, and fields left out keep the defaults: {1} is manual mode with port
// 1, and {1, 0, 1, 2, nullopt} is manual mode, connection 1, port 2 and no port mask.
struct Saved {
    DWORD manual = 0, status = 0, connection = 0, port = 1;
    std::optional<DWORD> ports;   // "Serial Ports"; none = absent
};

class ConfigDialog : public ::testing::Test {
protected:
    // Everything is written before initialise, which is where the driver reads its settings. Both
    // hives are cleared first, so values stored by an earlier test or loop pass cannot show
    // through.
    void open(const Library& lib, const Saved& saved)
    {
        library = lib;
        key = wide(lib.key);
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
        // The port mask is kept under the common settings key, which deleting the driver's own
        // tree does not reach. It is therefore set or removed on each call.
        setDword(HKEY_LOCAL_MACHINE, names::SETTINGS_KEY, L"Serial Ports", saved.ports);
        setDword(HKEY_LOCAL_MACHINE, key, L"manual", saved.manual);
        setDword(HKEY_LOCAL_MACHINE, key, L"status", saved.status);
        setDword(HKEY_LOCAL_MACHINE, key, L"connection", saved.connection);
        setDword(HKEY_LOCAL_MACHINE, key, L"port", saved.port);
        ASSERT_TRUE(driver.load(testkit::productFolder() + L"\\" + lib.file));
        driver.initialise(lib.key, 0);
    }
    void TearDown() override
    {
        // The entry point is checked first because this also runs after a test whose library
        // failed to load.
        if (driver.closeDown)
            driver.closeDown();
    }
    std::optional<DWORD> value(const wchar_t* name) { return getDword(HKEY_LOCAL_MACHINE, key, name); }

    // Opens dialog 900, lets actions work on it from a second thread, then
    // presses `end` (OK unless actions ended it themselves). Returns what
    // BrldControl(CONFIGURE) answered.
    int run(const std::function<void(HWND)>& actions, int end = IDOK)
    {
        bool found = false;
        int result;
        {
            // The helper has to exist before the configure request is made, since that call does
            // not return until the dialog has closed. The search for the title waits up to FIND_MS
            // for the dialog to appear.
            DialogDriver user([&] {
                HWND d = DialogDriver::find(library.title, FIND_MS);
                if (!d)
                    return;
                found = true;
                actions(d);
                // With an end of 0, or when the actions have already closed the dialog, no button
                // is pressed.
                if (end && IsWindow(d))
                    DialogDriver::press(d, end);
                DialogDriver::waitGone(d, FIND_MS);
            });
            result = driver.control(DRIVER_CONTROL_CONFIGURE);
        }
        // The inner scope has ended here, so the helper object is destroyed before found is read.
        // Without this check a dialog that never appeared could pass for one that answered 0.
        EXPECT_TRUE(found) << "no dialog titled " << std::string(library.title, library.title + wcslen(library.title));
        return result;
    }

    Library library{};
    std::wstring key;
    DriverLibrary driver;
};

// A status change alone answers 2, while a change of manual mode or of the port answers 1. When
// both kinds change, 1 wins.
TEST_F(ConfigDialog, EndsWithTheHardwareChangeOfWhatChanged)
{
    struct Case {
        const char* name;
        Saved saved;
        std::function<void(HWND)> change;
        int result;
        DWORD manual, status, connection, port;
    } cases[] = {
        {"no change", {}, [](HWND) {}, 0, 0, 0, 0, 1},
        {"status option only", {}, [](HWND d) { DialogDriver::choose(d, IDC_ZEL_STATUS); }, 2, 0, 1, 0, 1},
        {"manual mode only", {}, [](HWND d) { DialogDriver::choose(d, IDC_ZEL_MANUAL); }, 1, 1, 0, 0, 1},
        {"manual and status", {}, [](HWND d) {
             DialogDriver::choose(d, IDC_ZEL_MANUAL);
             DialogDriver::choose(d, IDC_ZEL_STATUS);
         }, 1, 1, 1, 0, 1},
        {"another port", {1}, [](HWND d) { DialogDriver::selectListItem(d, IDC_ZEL_CONNECTIONS, L"COM 2"); }, 1, 1,
         0, 0, 2},
        {"no display in manual mode", {1}, [](HWND d) {
             // Choosing no display stores the connection as -1, read back as the DWORD 0xFFFFFFFF,
             // and leaves the port at 1. The answer is 0 although a stored value has changed.
             DialogDriver::selectListItem(d, IDC_ZEL_CONNECTIONS, L"No Display");
         }, 0, 1, 0, DWORD(-1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh registry and a newly initialised driver, and the driver is closed
        // at the end of the pass before the next open() rewrites its settings.
        open(TAVRIN, c.saved);
        EXPECT_EQ(run(c.change), c.result);
        EXPECT_EQ(value(L"manual"), c.manual);
        EXPECT_EQ(value(L"status"), c.status);
        EXPECT_EQ(value(L"connection"), c.connection);
        EXPECT_EQ(value(L"port"), c.port);
        driver.closeDown();
    }
}

TEST_F(ConfigDialog, CancelStoresNothing)
{
    open(TAVRIN, {});
    EXPECT_EQ(run([](HWND d) {
        DialogDriver::choose(d, IDC_ZEL_MANUAL);
        DialogDriver::choose(d, IDC_ZEL_STATUS);
    }, IDCANCEL), 0);
    // open() stored both as 0, so this shows that they were left alone; a deleted value would give
    // nullopt and fail.
    EXPECT_EQ(value(L"manual"), 0u);
    EXPECT_EQ(value(L"status"), 0u);
}

TEST_F(ConfigDialog, TheListShowsTheAllowedPortsAndTheSavedOne)
{
    std::vector<std::wstring> items;
    std::wstring selection;
    // Both flags start as the opposite of what is expected, so the test fails if the helper never
    // gets to set them.
    bool listEnabled = true, enabledAfterManual = false;
    // Without a mask the list offers COM 1 and COM 2. COM 5 is added because it is the saved port,
    // although no mask allows it.
    open(TAVRIN, {0, 0, 0, 5, std::nullopt});
    run([&](HWND d) {
        items = DialogDriver::listItems(d, IDC_ZEL_CONNECTIONS);
        selection = DialogDriver::listSelection(d, IDC_ZEL_CONNECTIONS);
        listEnabled = DialogDriver::enabled(d, IDC_ZEL_CONNECTIONS);
        DialogDriver::choose(d, IDC_ZEL_MANUAL);
        enabledAfterManual = DialogDriver::enabled(d, IDC_ZEL_CONNECTIONS);
    }, IDCANCEL);
    EXPECT_EQ(items, (std::vector<std::wstring>{L"No Display", L"COM 1", L"COM 2", L"COM 5"}));
    EXPECT_EQ(selection, L"COM 5");
    EXPECT_FALSE(listEnabled);   // auto detection: the list is for manual mode
    EXPECT_TRUE(enabledAfterManual);
}

TEST_F(ConfigDialog, SerialPortsDialogSetsTheMaskAndRebuildsTheList)
{
    std::vector<DialogDriver::CheckItem> ports;
    std::vector<std::wstring> after;
    // Bit n of the mask stands for COM n, so 0x0E is bits 1, 2 and 3. Unchecking COM 2 clears bit
    // 2, worth 4, and leaves 0x0A.
    open(TAVRIN, {0, 0, 0, 1, 0x0E});   // COM1 to COM3
    int result = run([&](HWND d) {
        DialogDriver::press(d, IDC_ZEL_PORTS);
        HWND p = DialogDriver::find(L"Serial Ports", FIND_MS);
        // A failed ASSERT leaves only this lambda. run() then still presses OK on the main dialog,
        // and the size check on ports reports the empty list.
        ASSERT_TRUE(p);
        ports = DialogDriver::listViewItems(p, IDC_ZEL_PORT_LIST);
        DialogDriver::setListViewCheck(p, IDC_ZEL_PORT_LIST, L"COM 2", false);
        DialogDriver::press(p, IDOK);
        // The connection list is read only once the inner dialog has gone, so that it shows the
        // list as rebuilt from the new mask.
        ASSERT_TRUE(DialogDriver::waitGone(p, FIND_MS));
        after = DialogDriver::listItems(d, IDC_ZEL_CONNECTIONS);
    });
    ASSERT_EQ(ports.size(), 9u);
    EXPECT_EQ(ports[0].text, L"COM 1");
    EXPECT_TRUE(ports[0].checked && ports[2].checked);
    EXPECT_FALSE(ports[3].checked);
    EXPECT_EQ(getDword(HKEY_LOCAL_MACHINE, names::SETTINGS_KEY, L"Serial Ports"), 0x0Au);
    EXPECT_EQ(after, (std::vector<std::wstring>{L"No Display", L"COM 1", L"COM 3"}));
    EXPECT_EQ(result, 0);
}

TEST_F(ConfigDialog, AnExtraPortNumberBecomesTheSavedPort)
{
    std::wstring selection;
    std::wstring shownExtra;
    open(TAVRIN, {1, 0, 0, 1, std::nullopt});
    int result = run([&](HWND d) {
        DialogDriver::press(d, IDC_ZEL_PORTS);
        HWND p = DialogDriver::find(L"Serial Ports", FIND_MS);
        ASSERT_TRUE(p);
        shownExtra = DialogDriver::text(p, IDC_ZEL_EXTRA_PORT);
        // The check list covers nine ports, so 12 can only be entered in this field. It replaces
        // the saved port 1 and, in manual mode, the dialog then answers 1 as for any other port
        // change.
        DialogDriver::setText(p, IDC_ZEL_EXTRA_PORT, L"12");
        DialogDriver::press(p, IDOK);
        ASSERT_TRUE(DialogDriver::waitGone(p, FIND_MS));
        selection = DialogDriver::listSelection(d, IDC_ZEL_CONNECTIONS);
    });
    EXPECT_EQ(shownExtra, L"");   // port 1 is listed and allowed: no extra port to show
    EXPECT_EQ(selection, L"COM 12");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value(L"port"), 12u);
}

TEST_F(ConfigDialog, EveryDriverShowsItsOwnDialog)
{
    // The focus library is left to its own test below. Each pass unloads the library because the
    // next one loads a different file into the same driver object.
    for (const Library& lib : {TAVRIN, HEXARAN, SELVANE}) {
        open(lib, {});
        bool ports = false;
        EXPECT_EQ(run([&](HWND d) { ports = DialogDriver::enabled(d, IDC_ZEL_PORTS); }, IDCANCEL), 0);
        EXPECT_TRUE(ports);
        driver.closeDown();
        driver.unload();
    }
}

TEST_F(ConfigDialog, AUsbConnectionListsItsEntryAndChoosingItRedetects)
{
    std::vector<std::wstring> items;
    // In this library connection 0 is USB and connection 1 is serial, so the saved state is serial
    // on COM 2. Choosing USB must bring the stored connection from 1 to 0.
    open(HEXARAN, {1, 0, 1, 2, std::nullopt});
    int result = run([&](HWND d) {
        items = DialogDriver::listItems(d, IDC_ZEL_CONNECTIONS);
        DialogDriver::selectListItem(d, IDC_ZEL_CONNECTIONS, L"USB");
    });
    EXPECT_EQ(items, (std::vector<std::wstring>{L"No Display", L"USB", L"COM 1", L"COM 2"}));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(value(L"connection"), 0u);
}

// A window of the test's thread that calls the driver, as the server's
// window does for requests its modal loop serves.
LRESULT CALLBACK requestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The control code travels in wParam and the driver's answer goes back as the message result.
    // The driver pointer is placed in the window's user data before the first such message is
    // sent.
    if (message == WM_APP)
        return reinterpret_cast<DriverLibrary*>(GetWindowLongPtrW(window, GWLP_USERDATA))->control(int(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(ConfigDialog, RequestsServedWhileTheDialogRuns)
{
    WNDCLASSW cls{};
    cls.lpfnWndProc = requestProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"ZelDialogRequests";
    RegisterClassW(&cls);
    // The window belongs to the test thread, so messages sent by the helper thread are handled on
    // the test thread, by the loop of the dialog that is blocking it. That makes the driver's
    // control function re-entered.
    HWND requests = CreateWindowW(cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
    ASSERT_TRUE(requests);
    SetWindowLongPtrW(requests, GWLP_USERDATA, LONG_PTR(&driver));
    open(TAVRIN, {});
    // 99 is neither expected answer, so a result that was never filled in fails the checks.
    DWORD_PTR second = 99, detect = 99;
    bool stillOpen = false;
    run([&](HWND d) {
        SendMessageTimeoutW(requests, WM_APP, DRIVER_CONTROL_CONFIGURE, 0, SMTO_NORMAL, 5000, &second);
        SendMessageTimeoutW(requests, WM_APP, DRIVER_CONTROL_DETECT, 0, SMTO_NORMAL, 20000, &detect);
        stillOpen = IsWindow(d) && IsWindowVisible(d);
        DialogDriver::choose(d, IDC_ZEL_STATUS);
    });
    // Windows lets only the creating thread destroy a window, so this is done here and not in the
    // helper.
    DestroyWindow(requests);
    EXPECT_EQ(second, 0u);   // the open dialog is brought forward instead
    EXPECT_EQ(detect, 1u);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(value(L"status"), 1u);   // the dialog still took its choices
}

// The focus variant: the pin firmness control starts at the stored value
// within 0 to 255, and a changed firmness alone ends the dialog with 2.
TEST_F(ConfigDialog, FocusFirmnessIsShownStoredAndEndsWithTwo)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> change;
        int result;
        DWORD firmness, manual;
    } cases[] = {
        {"no change", [](HWND) {}, 0, 200, 0},
        {"firmness only", [](HWND d) { DialogDriver::setText(d, IDC_ZEL_FIRMNESS, L"90"); }, 2, 90, 0},
        {"firmness and manual mode", [](HWND d) {
             DialogDriver::setText(d, IDC_ZEL_FIRMNESS, L"90");
             DialogDriver::choose(d, IDC_ZEL_MANUAL);
         }, 1, 90, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(FOCUS, {});
        // The firmness has to follow open(), which deletes the driver's key, and open() has
        // already initialised the driver. A second initialise is needed to make it read the 200.
        setDword(HKEY_LOCAL_MACHINE, wide(FOCUS.key), L"firmness", 200);
        driver.initialise(FOCUS.key, 0);
        std::wstring shown;
        LRESULT range = 0;
        EXPECT_EQ(run([&](HWND d) {
                      shown = DialogDriver::text(d, IDC_ZEL_FIRMNESS);
                      int low = -1, high = -1;
                      // The pointers can be passed in the message because the dialog runs in this
                      // same process. Starting at -1 makes an unanswered message fail the range
                      // check.
                      SendDlgItemMessageW(d, IDC_ZEL_FIRMNESS_SPIN, UDM_GETRANGE32, WPARAM(&low), LPARAM(&high));
                      range = low == 0 && high == 255;
                      // The shown text is read before the change is made, so it is the stored 200
                      // in all the cases.
                      c.change(d);
                  }),
                  c.result);
        EXPECT_EQ(shown, L"200");
        EXPECT_TRUE(range) << "the up-down control spans 0 to 255";
        EXPECT_EQ(value(L"firmness"), c.firmness);
        EXPECT_EQ(value(L"manual"), c.manual);
        driver.closeDown();
    }
}

} // namespace
} // namespace zel::driver::test
