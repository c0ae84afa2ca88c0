/*
 * Lets the user pick a synthesiser or braille unit from a modal list and returns its unit number,
 * or -1. selectUnit finds the table row for the control code and passes it to the dialog
 * procedure, which fills the list from it. Each list item carries its unit number as item data,
 * and OK hands that number back through EndDialog. The context's dialogCode is nonzero while the
 * dialog is up and blocks a second one.
 */
#include "select_dialog.h"

#include <windows.h>

#include "library.h"
#include "zel/braille.h"
#include "zel/codes.h"
#include "zel/zel32.h"

namespace zel::client {
namespace {

constexpr int QUERY_LANGUAGE = 44;
constexpr size_t UNIT_NAME_UNITS = 128;   // both description records start with the name

// What differs between the two dialogs: the code that asks for it, the code that counts its units,
// the title and the name query. Another unit kind needs only another row in KINDS.
struct SelectionKind {
    uint32_t code;
    uint32_t countCode;
    const wchar_t* title;
    int32_t (*queryName)(int32_t unit, wchar_t (&name)[UNIT_NAME_UNITS + 22]);
};

int32_t querySynthName(int32_t unit, wchar_t (&name)[UNIT_NAME_UNITS + 22])
{
    return ZelQuerySynth(unit, name, QUERY_LANGUAGE);
}

// The whole BrailleInfo is written over the buffer. Its name comes first, so the caller can read
// the start as text.
int32_t queryBrailleName(int32_t unit, wchar_t (&name)[UNIT_NAME_UNITS + 22])
{
    return ZelQueryBraille(unit, reinterpret_cast<BrailleInfo*>(name), QUERY_LANGUAGE);
}

constexpr SelectionKind KINDS[] = {
    {CTL_SELECT_SYNTH, CTL_DETECT_NUM_SYNTH, L"Select Synthesiser", querySynthName},
    {CTL_SELECT_BRAILLE, CTL_DETECT_NUM_BRAILLE, L"Select Braille Display", queryBrailleName},
};

const SelectionKind* kindOf(uint32_t code)
{
    for (const SelectionKind& k : KINDS)
        if (k.code == code)
            return &k;
    return nullptr;
}

// Works from the work area's own origin, which is not 0 when a taskbar sits at the left or top. A
// dialog 400 wide in an area from 0 to 1920 gets left edge 760.
void centreInWorkArea(HWND dialog)
{
    RECT work{}, box{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog, &box);
    int width = box.right - box.left, height = box.bottom - box.top;
    SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The unit number is stored with the item because rows and units can differ: of three units with
// the second failing its query, the two rows carry 1 and 3.
void fillList(HWND dialog, const SelectionKind& kind)
{
    SetWindowTextW(dialog, kind.title);
    HWND list = GetDlgItem(dialog, SELECT_LIST_ID);
    int32_t count = control(kind.countCode, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (int32_t unit = 1; unit <= count && unit < MAX_UNITS; ++unit) {
        // Room for the larger of the two description records.
        wchar_t record[UNIT_NAME_UNITS + 22] = {};
        if (kind.queryName(unit, record) != 0)
            continue;
        record[UNIT_NAME_UNITS - 1] = 0;
        LRESULT item = SendMessageW(list, LB_ADDSTRING, 0, LPARAM(record));
        // A negative result means the string was not added, so there is no item to attach the unit
        // to.
        if (item >= 0)
            SendMessageW(list, LB_SETITEMDATA, WPARAM(item), LPARAM(unit));
    }
    // Preselects the first row, so OK works at once.
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    SetFocus(list);
    SetForegroundWindow(dialog);
}

INT_PTR CALLBACK selectUnitDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        centreInWorkArea(dialog);
        fillList(dialog, *reinterpret_cast<const SelectionKind*>(lParam));
        return FALSE;   // the focus is set already
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            HWND list = GetDlgItem(dialog, SELECT_LIST_ID);
            LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
            // With nothing selected the result is -1, the same as for Cancel.
            EndDialog(dialog, selected == LB_ERR ? -1 : SendMessageW(list, LB_GETITEMDATA, WPARAM(selected), 0));
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, -1);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

int32_t selectUnit(ClientContext& context, uint32_t code)
{
    const SelectionKind* kind = kindOf(code);
    if (!kind || context.dialogCode != 0)
        return -1;   // this context's dialog is open already
    // Asked before the dialog is marked open, so having no units returns without showing an empty
    // list.
    if (control(kind->countCode, 0) == 0)
        return -1;
    // Set around the modal call because the dialog runs its own message loop, through which the
    // client can call in again on this context.
    context.dialogCode = code;
    INT_PTR chosen = DialogBoxParamW(g_library.module(), MAKEINTRESOURCEW(SELECT_DIALOG_ID), nullptr,
                                     selectUnitDialogProc, LPARAM(kind));
    context.dialogCode = 0;
    // DialogBoxParamW also returns -1 when the dialog cannot be created, so callers see that as no
    // choice.
    return int32_t(chosen);
}

} // namespace zel::client
