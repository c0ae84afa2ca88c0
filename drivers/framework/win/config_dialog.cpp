// Dialogs 900 and 911 on the window system: the procedures forward to the
// driver's and the connections' dialog logic (config_dialog.h) and keep only
// the list contents and the window plumbing here.
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <utility>

#include "zel/common/force_foreground.h"
#include "zel/driver/comms_serial.h"
#include "zel/driver/driver.h"
#include "zel/driver/dialog_ids.h"
#include "zel/driver/win_environment.h"

namespace zel::driver {
namespace {

// Hands the driver's dialog logic access to controls by id. It holds nothing but the window
// handle, so a fresh one on the stack for each message is enough.
class WinDialogControls final : public DialogControls {
public:
    explicit WinDialogControls(HWND dialog) : dialog_(dialog) {}
    bool Exists(int id) const override { return GetDlgItem(dialog_, id) != nullptr; }
    bool Checked(int id) const override { return IsDlgButtonChecked(dialog_, id) == BST_CHECKED; }
    void Check(int id, bool on) override { CheckDlgButton(dialog_, id, on ? BST_CHECKED : BST_UNCHECKED); }
    void Enable(int id, bool on) override { EnableWindow(GetDlgItem(dialog_, id), on); }
    // GetDlgItemInt returns 0 both for a typed 0 and for text that is no number, so the success
    // flag decides and value counts only when the result is true. The read is signed: "-5" gives
    // -5.
    bool Number(int id, int& value) const override
    {
        BOOL ok = FALSE;
        value = int(GetDlgItemInt(dialog_, id, &ok, TRUE));
        return ok != FALSE;
    }
    // The cast keeps the bit pattern and the last argument asks for signed output, so -3 is shown
    // as "-3".
    void SetNumber(int id, int value) override { SetDlgItemInt(dialog_, id, UINT(value), TRUE); }
    void SetRange(int id, int low, int high) override
    {
        SendDlgItemMessageW(dialog_, id, UDM_SETRANGE32, WPARAM(low), LPARAM(high));
    }

private:
    HWND dialog_;
};

HWND listOf(HWND dialog) { return GetDlgItem(dialog, IDC_ZEL_CONNECTIONS); }

// The item data is a pointer owned by the list row. The caller borrows it, and it dies with the
// next emptyList. A bad index gives LB_ERR, which must not be taken for an address.
ConnectionEntry* entryAt(HWND list, LRESULT index)
{
    LRESULT data = SendMessageW(list, LB_GETITEMDATA, WPARAM(index), 0);
    return data == LB_ERR ? nullptr : reinterpret_cast<ConnectionEntry*>(data);
}

// The list box treats item data as a plain number and frees nothing, so the entries are deleted
// before LB_RESETCONTENT drops the last copy of their pointers. An empty list has count 0, so i
// starts at -1 and the loop is skipped. A second call finds no rows and does no harm.
void emptyList(HWND dialog)
{
    HWND list = listOf(dialog);
    if (!list)
        return;
    for (LRESULT i = SendMessageW(list, LB_GETCOUNT, 0, 0) - 1; i >= 0; --i)
        delete entryAt(list, i);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
}

void fillList(HWND dialog, CZelDriver& driver)
{
    HWND list = listOf(dialog);
    if (!list)
        return;
    emptyList(dialog);
    // If this is still -1 after the loop, LB_SETCURSEL clears the selection instead of choosing a
    // row.
    int selected = -1;
    for (ConnectionEntry& e : driver.ConnectionEntries(selected)) {
        LRESULT i = SendMessageW(list, LB_ADDSTRING, 0, LPARAM(e.text.c_str()));
        // LB_ERR and LB_ERRSPACE are both negative. A row that could not be added gets no heap
        // entry, so nothing leaks.
        if (i < 0)
            continue;
        // The row takes ownership here. The text has to be added before this line, because the
        // move may leave e.text empty.
        SendMessageW(list, LB_SETITEMDATA, WPARAM(i), LPARAM(new ConnectionEntry(std::move(e))));
    }
    SendMessageW(list, LB_SETCURSEL, WPARAM(selected), 0);
    // The list can be used in manual mode only; the radio button handler in configProc applies the
    // same rule.
    EnableWindow(list, IsDlgButtonChecked(dialog, IDC_ZEL_MANUAL) == BST_CHECKED);
}

// Finds the first connection that offers a ports dialog. The static_cast has no run-time check, so
// HasPortsDialog may return true only for a CZelCommsSerial or a class derived from it.
CZelCommsSerial* portsConnection(CZelDriver& driver)
{
    for (auto& c : driver.connections)
        if (c->HasPortsDialog())
            return static_cast<CZelCommsSerial*>(c.get());
    return nullptr;
}

INT_PTR CALLBACK portsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG has stored the pointer, since a dialog gets some messages before
    // that one.
    auto* serial = reinterpret_cast<CZelCommsSerial*>(GetWindowLongPtrW(dialog, DWLP_USER));
    HWND list = GetDlgItem(dialog, IDC_ZEL_PORT_LIST);
    switch (message) {
    case WM_INITDIALOG: {
        serial = reinterpret_cast<CZelCommsSerial*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(serial));
        // The check boxes come from this style, so it is set before rows are added and checked.
        ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES);
        int row = 0;
        for (const PortItem& item : serial->PortItems()) {
            WString text = formatIndex(L"COM %d", item.port, 32);
            LVITEMW lv{};
            lv.mask = LVIF_TEXT | LVIF_PARAM;
            lv.iItem = row++;
            lv.pszText = text.data();
            // The row carries its port number, so the OK branch reads it back from here and need
            // not parse the "COM" text.
            lv.lParam = item.port;
            // The index returned by the control addresses the new row below, because a sorting
            // list may put it elsewhere than asked.
            int at = int(SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&lv)));
            ListView_SetCheckState(list, at, item.allowed);
        }
        // Port 0 stands for no extra port and leaves the field empty. On OK an empty field fails
        // to parse and is passed on as 0 again.
        if (int extra = serial->ExtraPort())
            SetDlgItemInt(dialog, IDC_ZEL_EXTRA_PORT, UINT(extra), TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            std::vector<PortItem> items;
            int count = ListView_GetItemCount(list);
            // Unchecked rows are collected too, so ApplyPorts gets the whole list with a flag for
            // each port.
            for (int i = 0; i < count; ++i) {
                LVITEMW lv{};
                lv.mask = LVIF_PARAM;
                lv.iItem = i;
                SendMessageW(list, LVM_GETITEMW, 0, LPARAM(&lv));
                items.push_back({int(lv.lParam), ListView_GetCheckState(list, i) != 0});
            }
            BOOL ok = FALSE;
            int extra = int(GetDlgItemInt(dialog, IDC_ZEL_EXTRA_PORT, &ok, TRUE));
            // The result of ApplyPorts becomes the return value of DialogBoxParamW in configProc,
            // which decides from it whether to refill the connection list.
            EndDialog(dialog, serial->ApplyPorts(items, ok ? extra : 0));
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, ZEL_PORTS_CANCEL);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

INT_PTR CALLBACK configProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* driver = reinterpret_cast<CZelDriver*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        driver = reinterpret_cast<CZelDriver*>(lParam);
        // Stored before anything else, because the SendMessageW below re-enters this procedure and
        // finds the driver through this slot.
        SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(driver));
        driver->configDialog = dialog;
        driver->dialogResult = 0;
        WinDialogControls controls(dialog);
        driver->ConfigDialogStart(controls);
        // Runs fillList at once, through the same path as a later refill. It follows
        // ConfigDialogStart because fillList reads the manual button to enable or disable the
        // list.
        SendMessageW(dialog, WM_COMMAND, IDC_ZEL_FILL_LIST, 0);
        ForceForegroundWindow(dialog);
        return TRUE;
    }
    // Messages that arrive before WM_INITDIALOG have no driver yet and get the default handling.
    if (!driver)
        return FALSE;
    // A parent receives WM_DESTROY while its child windows still exist, so the list can still be
    // walked to free its entries. Clearing configDialog keeps later message boxes from naming a
    // dead owner.
    if (message == WM_DESTROY) {
        emptyList(dialog);
        driver->configDialog = nullptr;
        return FALSE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDC_ZEL_FILL_LIST:
        fillList(dialog, *driver);
        return TRUE;
    case IDC_ZEL_EMPTY_LIST:
        emptyList(dialog);
        return TRUE;
    case IDC_ZEL_AUTO:
    case IDC_ZEL_MANUAL:
        EnableWindow(listOf(dialog), IsDlgButtonChecked(dialog, IDC_ZEL_MANUAL) == BST_CHECKED);
        return TRUE;
    case IDC_ZEL_INFO:
        driver->ShowDeviceInfo();
        return TRUE;
    case IDC_ZEL_PORTS:
        if (CZelCommsSerial* serial = portsConnection(*driver)) {
            INT_PTR r = DialogBoxParamW(g_module, MAKEINTRESOURCEW(IDD_ZEL_PORTS), dialog, portsProc, LPARAM(serial));
            // A refill deletes the old entries, so no pointer from entryAt may be kept across it.
            if (r == ZEL_PORTS_OK || r == ZEL_PORTS_NOT_SAVED)
                fillList(dialog, *driver);
        }
        return TRUE;
    case IDOK: {
        HWND list = listOf(dialog);
        LRESULT at = list ? SendMessageW(list, LB_GETCURSEL, 0, 0) : LB_ERR;
        // Null when no row is selected. The entry stays alive during ConfigDialogOk, since the
        // list is not emptied until the dialog is destroyed.
        const ConnectionEntry* selected = at == LB_ERR ? nullptr : entryAt(list, at);
        WinDialogControls controls(dialog);
        EndDialog(dialog, driver->ConfigDialogOk(controls, selected));
        return TRUE;
    }
    case IDCANCEL:
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int WinDriverEnvironment::runConfigDialog(CZelDriver& driver)
{
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&classes);
    // The previous driver is kept and put back afterwards, so a nested call leaves showMessage
    // with the right owner for the outer dialog.
    CZelDriver* outer = std::exchange(dialogDriver_, &driver);
    INT_PTR r = DialogBoxParamW(g_module, MAKEINTRESOURCEW(IDD_ZEL_CONFIG), nullptr, configProc, LPARAM(&driver));
    dialogDriver_ = outer;
    // DialogBoxParamW returns -1 when the dialog cannot be created; the caller sees 0, the same as
    // for Cancel.
    return r < 0 ? 0 : int(r);
}

void WinDriverEnvironment::bringForward(void* window) { ForceForegroundWindow(static_cast<HWND>(window)); }

} // namespace zel::driver
