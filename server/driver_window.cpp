// The server's per-driver callback window, which receives a driver host's
// notifications and key events, and the notify callback of in-process drivers.
#include "driver.h"
#include "zel/common/slot.h"
#include "zel/codes.h"
#include "zel/driver_share.h"
#include "zel/names.h"

namespace zel::server {
namespace {

// The Driver sits in the window's user data, which is null until it is set, so messages arriving
// during creation must not rely on it.
LRESULT CALLBACK driverWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* driver = reinterpret_cast<Driver*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_DRIVER_NOTIFY || message == WM_DRIVER_KEY) {
        if (driver)
            driver->onHostCallback(message);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

bool registerDriverWindowClass(HINSTANCE instance)
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = driverWindowProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = names::DRIVER_CLASS;
    return RegisterClassW(&wc) != 0;
}

// Posting lets the driver's call return at once, and the change is handled later by the server
// window's own thread. The Driver travels as a plain number, which ownDriver() matches against the
// list before use. Codes outside the range are dropped, and the driver gets 0 in every case.
int ZEL_STDCALL DriverNotifyCallback(void* context, int code, int)
{
    auto* driver = static_cast<Driver*>(context);
    if (driver && code >= HARDWARE_CHANGE_RESTART_DETECT && code <= HARDWARE_CHANGE_DRIVER_DISABLED)
        PostMessageW(driver->owner().serverWindow(), WM_HARDWARE_CHANGE, WPARAM(code), LPARAM(driver));
    return 0;
}

} // namespace zel::server
