// The configuration dialog (101): the driver list with its check boxes, type
// icons and unit counts, and the buttons to configure a driver, open its
// readme, detect all devices, show the About box and open monitor windows.

#include <algorithm>
#include <string>

#include "driver_list_model.h"
#include "monitor_window.h"
#include "server.h"
#include "server_ids.h"
#include "zel/codes.h"
#include "zel/common/force_foreground.h"

namespace zel::server {
namespace {

// Widths before scaling by dpiX_. The product is truncated, so at a scale of 1.25 the first column
// gets int(31.25), which is 31.
constexpr int COLUMN_WIDTHS[4] = {25, 20, 236, 36};
// Must stay a power of two, because TYPE_IMAGES - 1 serves as a bit mask when an icon is chosen.
constexpr int TYPE_IMAGES = 8;   // the strip's images: speech, braille and failure bits

// Windows calls a plain function without an object, so the call is passed on to the one global
// server.
INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return g_server.configurationDialogProc(dialog, message, wParam, lParam);
}

// The list view hands over the lParam values of two rows, which fillDriverList sets to driver
// pointers, and not their row numbers.
int CALLBACK compareItems(LPARAM a, LPARAM b, LPARAM)
{
    return g_server.compareDriverItems(a, b);
}

// A readme of "!" counts as none, just like an empty one.
bool hasReadme(const Driver& d) { return !d.readme.empty() && d.readme != L"!"; }

// Relies on wchar_t being 16 bits wide, as it is on Windows. The view owns nothing, so the string
// must outlive it.
std::u16string_view view(const std::wstring& s) { return {reinterpret_cast<const char16_t*>(s.data()), s.size()}; }

} // namespace

// The dialog is modeless and exists once at most. configDialog_ is set while WM_INITDIALOG is
// handled, before CreateDialogParamW returns, and a second request just brings that window
// forward.
void Server::openConfigurationDialog()
{
    if (configDialog_) {
        ForceForegroundWindow(configDialog_);
        return;
    }
    CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_CONFIGURATION), nullptr, dialogProc, 0);
}

void Server::closeConfigurationDialog()
{
    if (!configDialog_)
        return;
    writeSettings();
    // Both handles are cleared before the window is destroyed. Messages that arrive during the
    // destruction then fail the test against configDialog_ and cannot touch a list that is going
    // away.
    HWND dialog = configDialog_;
    configDialog_ = nullptr;
    driverList_ = nullptr;
    DestroyWindow(dialog);
}

INT_PTR Server::configurationDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        initConfigurationDialog(dialog);
        ForceForegroundWindow(dialog);
        return FALSE;   // the focus is on the Close button
    case WM_NOTIFY:
        if (dialog == configDialog_)
            configurationDialogNotify(*reinterpret_cast<const NMHDR*>(lParam));
        return FALSE;
    case WM_COMMAND:
        if (dialog == configDialog_)
            configurationCommand(LOWORD(wParam));
        return TRUE;
    case WM_RESTORE_COLUMN_WIDTHS:
        for (int c = 0; c < 2 && driverList_; ++c) {
            int width = int(COLUMN_WIDTHS[c] * dpiX_);
            // Setting a width makes the header report another change, which posts this message
            // again. The comparison ends that cycle: the second pass finds the width already right
            // and does nothing.
            if (ListView_GetColumnWidth(driverList_, c) != width)
                ListView_SetColumnWidth(driverList_, c, width);
        }
        return TRUE;
    case WM_ENABLE_CHECKED_DRIVER:
        // The message was queued, so things may have changed since it was posted: the pointer goes
        // through ownDriver again, and a driver loaded in the meantime is left alone.
        if (Driver* d = ownDriver(lParam); d && !d->loaded) {
            HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            enableDriver(*d, true);
            SetCursor(previous);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

void Server::initConfigurationDialog(HWND dialog)
{
    // Stored first, because filling the list and updating the readme button below work through
    // these two members.
    configDialog_ = dialog;
    driverList_ = GetDlgItem(dialog, CONTROL_DRIVER_LIST);
    RECT work{}, box{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog, &box);
    // Centres the dialog in the work area, which leaves out the taskbar. With a work area from 0
    // to 1920 and a dialog 400 wide, the left edge is 0 + (1920 - 400) / 2 = 760. Adding work.left
    // and work.top keeps this right when the taskbar is at the left or top.
    SetWindowPos(dialog, nullptr, work.left + ((work.right - work.left) - (box.right - box.left)) / 2,
                 work.top + ((work.bottom - work.top) - (box.bottom - box.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    ListView_SetExtendedListViewStyle(driverList_,
                                      LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES | LVS_EX_LABELTIP);
    HIMAGELIST images = ImageList_LoadImageW(instance_, MAKEINTRESOURCEW(BITMAP_DRIVER_TYPES), 16, 0, CLR_DEFAULT,
                                             IMAGE_BITMAP, LR_CREATEDIBSECTION);
    ListView_SetImageList(driverList_, images, LVSIL_SMALL);
    const std::wstring empty;
    const std::wstring* headings[4] = {&empty, &empty, &prompt(Prompt::IDC_DRIVERS_NAME), &prompt(Prompt::IDC_DRIVERS_UNITS)};
    for (int c = 0; c < 4; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = c == DRIVER_COLUMN_UNITS ? LVCFMT_CENTER : LVCFMT_LEFT;
        column.cx = int(COLUMN_WIDTHS[c] * dpiX_);
        column.pszText = const_cast<wchar_t*>(headings[c]->c_str());
        column.iSubItem = c;
        ListView_InsertColumn(driverList_, c, &column);
    }
    // The columns must exist by now, since each row also sets the text or icon of the later ones.
    fillDriverList();

    const std::pair<int, Prompt> texts[] = {
        {CONTROL_DRIVERS_GROUP, Prompt::IDC_DRIVERS_GROUP}, {CONTROL_CONFIGURE, Prompt::IDC_ZELCONFIG},
        {CONTROL_README, Prompt::IDC_VIEWREADME},           {CONTROL_DETECT, Prompt::IDC_DETECT},
        {CONTROL_ABOUT, Prompt::IDC_ABOUT},                 {IDOK, Prompt::IDOK_TEXT},
    };
    for (auto [id, text] : texts)
        SetDlgItemTextW(dialog, id, prompt(text).c_str());
    SetWindowTextW(dialog, prompt(Prompt::CONFIG).c_str());
    ShowWindow(dialog, SW_RESTORE);
    SendMessageW(dialog, WM_SETICON, ICON_BIG, LPARAM(LoadIconW(instance_, MAKEINTRESOURCEW(ICON_ZEL))));
    // Lasts only because WM_INITDIALOG is answered with FALSE. With TRUE, the dialog manager would
    // set the focus to its own default control.
    SetFocus(GetDlgItem(dialog, IDOK));
}

void Server::configurationDialogNotify(const NMHDR& header)
{
    // Header messages are told apart by window handle and end in this block, so they never reach
    // the test of the list's control ID.
    if (header.hwndFrom == ListView_GetHeader(driverList_)) {
        // The check-box and icon columns keep their widths.
        // The list applies the new width after telling us, so the old one is
        // put back from a posted message. Some lists pass on only the end of
        // the user's drag, not the change itself.
        const UINT changes[] = {HDN_ITEMCHANGEDW, HDN_ITEMCHANGEDA, HDN_ENDTRACKW, HDN_ENDTRACKA};
        if (std::find(std::begin(changes), std::end(changes), header.code) != std::end(changes)) {
            int item = reinterpret_cast<const NMHEADERW&>(header).iItem;
            if (item == 0 || item == 1)
                PostMessageW(configDialog_, WM_RESTORE_COLUMN_WIDTHS, 0, 0);
        }
        return;
    }
    if (header.idFrom != CONTROL_DRIVER_LIST)
        return;
    switch (header.code) {
    case LVN_KEYDOWN: {
        WORD key = reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey;
        if (key == VK_LEFT)
            toggleSelectedCheckBox();
        else if (key == VK_RIGHT)
            configureDriver();
        break;
    }
    case LVN_COLUMNCLICK:
        // The column is remembered, so a list filled again later keeps the order the user chose.
        sortColumn_ = reinterpret_cast<const NMLISTVIEW&>(header).iSubItem;
        ListView_SortItems(driverList_, compareItems, 0);
        break;
    case LVN_ITEMCHANGED:
        if (!filling_)
            onDriverListItemChanged(reinterpret_cast<const NMLISTVIEW&>(header));
        break;
    case NM_DBLCLK:
        configureDriver();
        break;
    default:
        break;
    }
}

// Handles the user's changes to a row: a new check mark switches the driver on or off, and a new
// current row updates the readme button.
void Server::onDriverListItemChanged(const NMLISTVIEW& change)
{
    if (!(change.uChanged & LVIF_STATE))
        return;
    Driver* driver = ownDriver(change.lParam);
    // If the notification's own lParam gives no driver, the row is asked for its lParam instead. A
    // negative index names no single row and cannot be asked.
    if (!driver) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = change.iItem;
        if (change.iItem >= 0 && ListView_GetItem(driverList_, &item))
            driver = ownDriver(item.lParam);
    }
    if (!driver)
        return;
    // The check box is held as a state image number in bits 12 to 15: 0x1000 gives 1, unchecked,
    // and 0x2000 gives 2, checked. A value of 0 means that the row has no check box image, so it
    // says nothing about the driver.
    UINT newCheck = change.uNewState & LVIS_STATEIMAGEMASK, oldCheck = change.uOldState & LVIS_STATEIMAGEMASK;
    if (newCheck != oldCheck && newCheck != 0) {
        bool checked = (newCheck >> 12) == 2;
        driver->enabled = checked ? 1 : 0;
        // Loading can take long and refills this very list, so it is posted and starts after the
        // list has finished its notification. Clearing the box only stores enabled as 0; a loaded
        // driver is not unloaded here.
        if (checked && !driver->loaded)
            PostMessageW(configDialog_, WM_ENABLE_CHECKED_DRIVER, 0, LPARAM(driver));
    }
    constexpr UINT CURRENT = LVIS_SELECTED | LVIS_FOCUSED;
    // Acts only on the change into being both selected and focused, so further changes to the
    // current row do not set the button again.
    if ((change.uNewState & CURRENT) == CURRENT && (change.uOldState & CURRENT) != CURRENT)
        EnableWindow(GetDlgItem(configDialog_, CONTROL_README), hasReadme(*driver));
}

void Server::configurationCommand(int id)
{
    switch (id) {
    case IDOK:
    // Escape and the close box arrive as IDCANCEL and take the same path as the button, so they
    // save the settings too.
    case IDCANCEL:
        closeConfigurationDialog();
        break;
    case CONTROL_CONFIGURE:
        configureDriver();
        break;
    case CONTROL_README:
        openReadme();
        break;
    case CONTROL_MONITOR:
        openMonitors();
        break;
    case CONTROL_DETECT:
        // Sent, not posted: the main window has handled the detection request before the button's
        // handler returns.
        SendMessageW(window_, WM_HARDWARE_CHANGE, HARDWARE_CHANGE_ALL, 0);
        break;
    case CONTROL_ABOUT:
        showAbout();
        break;
    case COMMAND_TRAY_QUIT:
        // Posted, so this dialog's handler has returned before the main window acts on it.
        PostMessageW(window_, WM_COMMAND, COMMAND_TRAY_QUIT, 0);
        break;
    default:
        break;
    }
}

void Server::fillDriverList()
{
    if (!driverList_)
        return;
    // Inserting rows and setting their check boxes reports changes that are
    // not the user's: they must never switch drivers on or off.
    ++filling_;
    // The selection is kept as a row number, not as a driver, and must be read before the rows are
    // deleted.
    int selected = ListView_GetNextItem(driverList_, -1, LVNI_SELECTED);
    if (selected < 0)
        selected = 0;
    // With row 3 at the top and 10 rows to a page this is 3 + 10 - 1 = 12. Bringing row 12 back
    // into view at the end restores the scroll position.
    int lastVisible = ListView_GetTopIndex(driverList_) + ListView_GetCountPerPage(driverList_) - 1;
    ListView_DeleteAllItems(driverList_);
    int row = 0;
    for (Driver& d : ListRange<Driver>(drivers_)) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = row;
        item.pszText = const_cast<wchar_t*>(d.name.c_str());
        item.iImage = 0;
        // The pointer ties the row to its driver whatever the sort order, so the other methods
        // find the driver from the row and not from its position.
        item.lParam = LPARAM(&d);
        int at = ListView_InsertItem(driverList_, &item);
        // A failed insertion does not advance row, so the next driver takes the same place and no
        // gap arises.
        if (at < 0)
            continue;
        LVITEMW icon{};
        icon.mask = LVIF_IMAGE;
        icon.iItem = at;
        icon.iSubItem = DRIVER_COLUMN_TYPE;
        // Keeps the lowest three bits, so the index stays within the strip: a type of 9 gives 9 &
        // 7 = 1.
        icon.iImage = d.type & (TYPE_IMAGES - 1);
        ListView_SetItem(driverList_, &icon);
        ListView_SetItemText(driverList_, at, DRIVER_COLUMN_NAME, const_cast<wchar_t*>(d.name.c_str()));
        std::wstring units = std::to_wstring(countUnitsOfDriver(d));
        ListView_SetItemText(driverList_, at, DRIVER_COLUMN_UNITS, units.data());
        ListView_SetCheckState(driverList_, at, d.enabled != 0);
        ++row;
    }
    // Sorting comes before the selection is restored, because the remembered row number refers to
    // the sorted list.
    ListView_SortItems(driverList_, compareItems, 0);
    ListView_SetItemState(driverList_, selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    if (lastVisible >= 0)
        ListView_EnsureVisible(driverList_, lastVisible, FALSE);
    --filling_;
    // Selection changes were ignored while filling_ was set, so the button has to be brought up to
    // date here.
    enableReadmeButton();
}

void Server::refreshDriverList()
{
    if (configDialog_)
        fillDriverList();
}

int Server::compareDriverItems(LPARAM a, LPARAM b) const
{
    const Driver* da = ownDriver(a);
    const Driver* db = ownDriver(b);
    // Rows without a driver sort after those with one, and two such rows count as equal. This
    // keeps the order consistent for the sort.
    if (!da || !db)
        return da ? -1 : db ? 1 : 0;
    auto row = [&](const Driver& d) { return DriverRow{d.enabled, d.type, countUnitsOfDriver(d), view(d.name)}; };
    return compareDriverRows(row(*da), row(*db), sortColumn_);
}

void Server::enableReadmeButton()
{
    const Driver* d = selectedDriver();
    EnableWindow(GetDlgItem(configDialog_, CONTROL_README), d && hasReadme(*d));
}

// Returns null without a list, a selection or a known driver. If row is given, it receives the
// selected index, which is -1 when nothing is selected; without a list it is left unchanged.
Driver* Server::selectedDriver(int* row) const
{
    if (!driverList_)
        return nullptr;
    int selected = ListView_GetNextItem(driverList_, -1, LVNI_SELECTED);
    if (row)
        *row = selected;
    if (selected < 0)
        return nullptr;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = selected;
    if (!ListView_GetItem(driverList_, &item))
        return nullptr;
    return ownDriver(item.lParam);
}

void Server::toggleSelectedCheckBox()
{
    int row = -1;
    if (!selectedDriver(&row))
        return;
    // Changing the box raises the same notification as a mouse click, so the driver is switched on
    // or off in onDriverListItemChanged and nothing more is needed here.
    ListView_SetCheckState(driverList_, row, !ListView_GetCheckState(driverList_, row));
}

int Server::countUnitsOfDriver(const Driver& driver) const
{
    if (!driver.loaded)
        return 0;
    int n = 0;
    // Units are matched by the address of their driver, so two drivers with equal names are still
    // counted apart.
    for (const Unit& u : ListRange<Unit>(units_))
        n += &u.driver == &driver;
    return n;
}

void Server::enableDriver(Driver& driver, bool detect)
{
    if (driver.loaded)
        return;
    // Loading rebuilds every unit: never under a dialog running on this thread.
    if (busy_.defer({DEFER_ENABLE_DRIVER, intptr_t(&driver), detect ? 1 : 0}))
        return;
    // Reached only if the work was not put off. A deferred request carries the driver's address
    // and the detect flag with it.
    driver.failureCount = 0;
    driver.load(detect);
    if (driver.loaded) {
        // The driver's answer is not taken as it stands: -1 becomes 0, and anything above
        // MAX_UNITS is cut to it.
        int s = driver.isSpeech() ? std::clamp(driver.syndControl(DRIVER_CONTROL_NUM_SYNTH), 0, MAX_UNITS) : 0;
        int b = driver.isBraille() ? std::clamp(driver.brldControl(DRIVER_CONTROL_NUM_BRAILLE), 0, MAX_UNITS) : 0;
        statistics().synthUnitTotal += uint32_t(s);
        statistics().brailleUnitTotal += uint32_t(b);
        if (s || b)
            reinstallAllUnits();
    }
    // Also done after a failed load, because load can change the driver's type and enabled state,
    // which the list shows.
    refreshDriverList();
}

void Server::configureDriver()
{
    Driver* driver = selectedDriver();
    if (!driver)
        return;
    if (!driver->loaded)
        enableDriver(*driver, false);
    // An enabling that failed or was put off leaves loaded false, and no dialog opens. The
    // configuring flag covers a second press of the button while the driver's dialog is still up
    // and serving messages.
    if (!driver->loaded || driver->configuring)
        return;
    driver->configuring = true;
    // The driver's dialog serves this thread's messages: no unit may be rebuilt under it.
    BusyScope busy(*this);
    // The driver's own dialog may take the foreground from us.
    if (windowsPlatform_ == VER_PLATFORM_WIN32_NT && windowsMajor_ >= 5) {
        using Allow = BOOL(WINAPI*)(DWORD);
        // Looked up at run time, so the program does not depend on user32 exporting it; if it is
        // absent, the step is skipped.
        if (auto allow = reinterpret_cast<Allow>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AllowSetForegroundWindow"))))
            allow(ASFW_ANY);
    }
    // A driver that does both speech and Braille is configured through its speech side only.
    int change = driver->isSpeech() ? driver->syndControl(DRIVER_CONTROL_CONFIGURE)
                 : driver->isBraille() ? driver->brldControl(DRIVER_CONTROL_CONFIGURE)
                                       : 0;
    // Posted, so the change is handled after this function has returned and its BusyScope has
    // ended, when units may be rebuilt again.
    if (change != 0)
        PostMessageW(window_, WM_HARDWARE_CHANGE, WPARAM(change), LPARAM(driver));
    driver->configuring = false;
}

void Server::openReadme()
{
    const Driver* driver = selectedDriver();
    if (!driver || !hasReadme(*driver))
        return;
    auto result = INT_PTR(ShellExecuteW(configDialog_, nullptr, driver->readme.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32. Anything lower is an error code, which
    // goes into the message.
    if (result > 32)
        return;
    std::wstring code = std::to_wstring(result);
    std::u16string text = formatPrompt(view(prompt(Prompt::DRIVER_README_FAIL)), {view(driver->readme), view(code)});
    BusyScope busy(*this);
    MessageBoxW(configDialog_, reinterpret_cast<const wchar_t*>(text.c_str()), prompt(Prompt::CONFIG).c_str(),
                MB_OK | MB_ICONWARNING);
}

void Server::showAbout()
{
    std::u16string text = aboutText(view(prompt(Prompt::VERSION)), view(prompt(Prompt::BUILD)), installRecord_.beta);
    // The message box runs its own message loop, so work that would rebuild units must be held
    // back while it is open.
    BusyScope busy(*this);
    MessageBoxW(configDialog_, reinterpret_cast<const wchar_t*>(text.c_str()), prompt(Prompt::IDD_INFOBOX).c_str(),
                MB_OK | MB_ICONINFORMATION);
}

void Server::openMonitors()
{
    // With a driver selected, a monitor opens for each of its units, open or not. Without a
    // selection, only units with some openBits set get one, whatever their driver.
    const Driver* selected = selectedDriver();
    for (Unit& unit : ListRange<Unit>(units_))
        if (selected ? &unit.driver == selected : unit.openBits != 0)
            MonitorWindow::show(unit, instance_);
}

} // namespace zel::server
