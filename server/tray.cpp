// The tray icon and its menu; the set-up the monitor windows need.

#include "monitor_window.h"
#include "server.h"
#include "server_ids.h"
#include "zel/common/force_foreground.h"

namespace zel::server {

// Sets up and takes down the tray icon, its menu and the resources that monitor windows share, and
// shows the menu on request. The server window must exist before createTray, because the icon
// reports its mouse messages there. Handles are kept in the server's members, where null or zero
// means absent, and removeTray releases just those that are present.
void Server::createTray()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
    if (HDC screen = GetDC(nullptr)) {
        // At 120 dots per inch the factor is 120 / 96 = 1.25. Without a screen context both
        // factors keep their old values.
        dpiX_ = GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
        dpiY_ = GetDeviceCaps(screen, LOGPIXELSY) / 96.0;
        ReleaseDC(nullptr, screen);
    }
    trayMenu_ = LoadMenuW(instance_, MAKEINTRESOURCEW(MENU_TRAY));
    if (HMENU popup = trayMenu_ ? GetSubMenu(trayMenu_, 0) : nullptr) {
        // The entries are addressed by position, so a change to the menu resource must keep these
        // two texts at positions 0 and 2.
        const std::pair<UINT, Prompt> items[] = {{0, Prompt::MENU1}, {2, Prompt::MENU2}};
        for (auto [position, text] : items) {
            MENUITEMINFOW item{};
            item.cbSize = sizeof item;
            item.fMask = MIIM_STRING;
            // The structure wants a writable pointer, but setting an item only reads the text.
            item.dwTypeData = const_cast<wchar_t*>(prompt(text).c_str());
            SetMenuItemInfoW(popup, position, TRUE, &item);
        }
    }
    trayIcon_.cbSize = sizeof trayIcon_;
    trayIcon_.hWnd = window_;
    trayIcon_.uID = 1;
    trayIcon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIcon_.uCallbackMessage = WM_TRAY_CALLBACK;
    // Loaded without sharing, so this icon belongs to the server and removeTray must destroy it.
    trayIcon_.hIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(ICON_ZEL), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wcscpy(trayIcon_.szTip, L"Zelbridge");
    trayAdded_ = Shell_NotifyIconW(NIM_ADD, &trayIcon_) != FALSE;

    // The tests keep a repeated call from loading again, so that one release in removeTray matches
    // one load.
    if (!richEdit_)
        richEdit_ = LoadLibraryW(L"RichEd20.dll");
    if (!monitorClass_)
        monitorClass_ = registerMonitorWindowClass(instance_);
    if (!monitorMenu_)
        monitorMenu_ = LoadMenuW(instance_, MAKEINTRESOURCEW(MENU_MONITOR));
}

// Each handle is cleared after its release, which makes a second call harmless and lets createTray
// start afresh. The icon leaves the tray before its image is destroyed.
void Server::removeTray()
{
    if (trayAdded_)
        Shell_NotifyIconW(NIM_DELETE, &trayIcon_);
    trayAdded_ = false;
    if (trayIcon_.hIcon)
        DestroyIcon(trayIcon_.hIcon);
    trayIcon_.hIcon = nullptr;
    if (trayMenu_)
        DestroyMenu(trayMenu_);
    trayMenu_ = nullptr;
    if (monitorMenu_)
        DestroyMenu(monitorMenu_);
    monitorMenu_ = nullptr;
    if (monitorClass_)
        unregisterMonitorWindowClass(instance_);
    monitorClass_ = 0;
    if (richEdit_)
        FreeLibrary(richEdit_);
    richEdit_ = nullptr;
}

void Server::showTrayMenu()
{
    HMENU popup = trayMenu_ ? GetSubMenu(trayMenu_, 0) : nullptr;
    if (!popup)
        return;
    POINT at{};
    GetCursorPos(&at);
    // A popup menu closes on a click elsewhere only if its owner is the foreground window.
    ForceForegroundWindow(window_);
    // The menu runs its own message loop until it closes. The chosen command is posted to the
    // window, not returned here.
    BusyScope busy(*this);
    TrackPopupMenu(popup, TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
    // Without it the menu may not close when the user clicks elsewhere.
    PostMessageW(window_, WM_NULL, 0, 0);
}

} // namespace zel::server
