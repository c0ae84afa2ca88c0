// The hidden server window "ZELSERVER": attach, detach, configuration, version
// and quit requests, hardware changes, timers, power and device events.
#include "server.h"

#include <dbt.h>

#include "server_ids.h"
#include "zel/codes.h"
#include "zel/common/debug_output.h"
#include "zel/common/semaphore_lock.h"

namespace zel::server {

// Routes the messages of the server window to their handlers and holds the waiting logic behind
// quitting, hardware changes, power events and device events. Quitting runs in steps:
// onQuitCommand may ask the user, startQuitting tells the clients and starts a timer, and onTimer
// ends the message loop. Device events only start a timer, whose tick begins the USB detection.
// Handlers that must not run under a nested message loop put their work into busy_; leaveBusy then
// posts WM_RUN_DEFERRED, and runDeferred calls the same handlers again.
LRESULT Server::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLIENT_ATTACH:
        return clients_.attach(DWORD(wParam), DWORD(lParam));
    case WM_CLIENT_DETACH:
        clients_.detach(int32_t(lParam));
        return 0;
    case WM_CONFIGURATION_REQUEST:
        return onConfigurationRequest(wParam, lParam);
    case WM_HARDWARE_CHANGE:
        onHardwareChangeRequest(wParam, lParam);
        return 0;
    case WM_TRAY_CALLBACK:
        // createTray registers the icon with number 1, which comes back in wParam; lParam carries
        // the mouse message.
        if (wParam == 1 && lParam == WM_LBUTTONDBLCLK)
            PostMessageW(window, WM_CONFIGURATION_REQUEST, CTL_OPEN_CONFIGURATION, 0);
        else if (wParam == 1 && lParam == WM_RBUTTONDOWN)
            showTrayMenu();
        return 0;
    case WM_QUERY_VERSION:
        return BUILD_NUMBER;
    // The dialog closes and the answer is 1 in either case; only the quitting depends on whether a
    // client is attached.
    case WM_CLOSE_IF_IDLE:
        closeConfigurationDialog();
        if (!clients_.anyAttached())
            startQuitting();
        return 1;
    case WM_QUIT_REQUEST:
        startQuitting();
        return 1;
    case WM_COMMAND:
        // A choice from the tray menu arrives with lParam 0, so Quit asks first when clients are
        // attached. A sender that passes another value skips the question.
        if (LOWORD(wParam) == COMMAND_TRAY_CONFIGURATION)
            PostMessageW(window, WM_CONFIGURATION_REQUEST, CTL_OPEN_CONFIGURATION, 0);
        else if (LOWORD(wParam) == COMMAND_TRAY_QUIT)
            onQuitCommand(lParam);
        return 0;
    case WM_TIMER:
        onTimer(wParam);
        return 0;
    case WM_POWERBROADCAST:
        return onPowerEvent(wParam, lParam);
    case WM_DEVICECHANGE:
        return onDeviceChange(wParam);
    case WM_RUN_DEFERRED:
        runDeferred();
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The countdown is set before the timer that reads it. Calling this again restarts both, since
// SetTimer replaces a timer of the same window and number.
void Server::startQuitting()
{
    closeConfigurationDialog();
    clients_.notifyAll(NOTIFY_SERVER_QUIT);
    idleCountdown_ = 50;
    SetTimer(window_, TIMER_QUIT_WAIT, 100, nullptr);
}

void Server::onQuitCommand(LPARAM silent)
{
    // The message box serves this window's messages, so a second quit command can arrive while the
    // first is still waiting for an answer.
    if (quitConfirmShown_)
        return;
    if (clients_.anyAttached() && silent == 0) {
        quitConfirmShown_ = true;
        int answer;
        {
            BusyScope busy(*this);
            answer = MessageBoxW(window_, prompt(Prompt::QUIT_CONFIRM).c_str(), prompt(Prompt::QUIT_HEADER).c_str(),
                                 MB_YESNO | MB_ICONQUESTION);
        }
        quitConfirmShown_ = false;
        if (answer == IDNO)
            return;
    }
    PostMessageW(window_, WM_QUIT_REQUEST, 0, 0);
}

bool Server::anyUnitInUse() const
{
    // Units and their user counts come with the drivers.
    return false;
}

// leave() stands first in the condition so that it runs even when there is no window to post to.
void Server::leaveBusy()
{
    // Posted, not run here: the caller's own code is still on the stack.
    if (busy_.leave() && window_)
        PostMessageW(window_, WM_RUN_DEFERRED, 0, 0);
}

// Timer, device and power handlers test for busy again, so an item replayed while another dialog
// is open is simply deferred once more.
void Server::runDeferred()
{
    for (const DeferredWork& work : busy_.take()) {
        switch (work.kind) {
        case DEFER_HARDWARE_CHANGE:
            onHardwareChangeRequest(WPARAM(work.a), LPARAM(work.b));
            break;
        case DEFER_TIMER:
            onTimer(UINT_PTR(work.a));
            break;
        case DEFER_DEVICE_EVENT:
            onDeviceChange(WPARAM(work.a));
            break;
        case DEFER_POWER_EVENT:
            onPowerEvent(WPARAM(work.a), LPARAM(work.b));
            break;
        case DEFER_ENABLE_DRIVER:
            // The driver may have gone while the item waited, so the stored value is looked up
            // before use and dropped if it gives null.
            if (Driver* driver = ownDriver(LPARAM(work.a)))
                enableDriver(*driver, work.b != 0);
            break;
        default:
            break;
        }
    }
}

void Server::onTimer(UINT_PTR id)
{
    if (id == TIMER_HARDWARE_CHANGE_WAIT && busy()) {
        // The wait goes on ticking; the change runs at a tick after the dialog.
        return;
    }
    if (id == TIMER_USB_REDETECT && busy()) {
        // Stopped before deferring: a timer left running would add another item at each tick for
        // as long as the dialog is open.
        KillTimer(window_, id);
        busy_.defer({DEFER_TIMER, intptr_t(id)});
        return;
    }
    if (id == TIMER_QUIT_WAIT || id == TIMER_HARDWARE_CHANGE_WAIT) {
        bool inUse;
        {
            // The inner block releases the semaphore before the change or the quit begins, so
            // clients are not held up by it.
            SemaphoreLock lock(clientSemaphore_.get());
            inUse = anyUnitInUse();
        }
        // The countdown was set to 50: this is its 50th tick when it reaches 1.
        if (inUse && idleCountdown_ > 1) {
            --idleCountdown_;
            return;
        }
        // Windows timers repeat, so this one is stopped before its work starts; otherwise the next
        // tick would start the work again.
        KillTimer(window_, id);
        if (id == TIMER_QUIT_WAIT)
            PostQuitMessage(0);
        else
            hardwareChange();
    } else if (id == TIMER_USB_REDETECT) {
        KillTimer(window_, id);
        dprintf(L"ZEL: Detect change timer tick\n");
        usbTimerTick();
    }
}

LRESULT Server::onPowerEvent(WPARAM event, LPARAM data)
{
    // Only the resume events are deferred. A suspend is noted at once, so that a resume replayed
    // later still finds suspended_ set.
    if ((event == PBT_APMRESUMESUSPEND || event == PBT_APMRESUMECRITICAL) &&
        busy_.defer({DEFER_POWER_EVENT, intptr_t(event), intptr_t(data)}))
        return 1;
    switch (event) {
    case PBT_APMSUSPEND:
        suspended_ = true;
        break;
    case PBT_APMRESUMESUSPEND:
        if (options_.logon && !suspended_) {
            dprintf(L"ZEL: Skipping this power event\n");
            break;
        }
        suspended_ = false;
        [[fallthrough]];
    case PBT_APMRESUMECRITICAL:
        // With the lowest bit of the data set, the bus is not walked; suspended_ has already been
        // cleared by then on an ordinary resume.
        if (data & 1)
            break;
        enumerateUsbDevices();
        applyUsbChanges(true);
        break;
    default:
        break;
    }
    return 1;
}

LRESULT Server::onDeviceChange(WPARAM event)
{
    if (event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE) {
        if (busy_.defer({DEFER_DEVICE_EVENT, intptr_t(event)}))
            return 1;
        bool arrival = event == DBT_DEVICEARRIVAL;
        dprintf(arrival ? L"ZEL: Device arrival notification\n" : L"ZEL: Device removal notification\n");
        dialogClose();
        usb_.restartRetries();
        // Each further event restarts the same timer, so a burst leads to one detection. Two
        // arrivals at 0 and 1 seconds give a single tick at about 5 seconds.
        SetTimer(window_, TIMER_USB_REDETECT, arrival ? 4000 : 2000, nullptr);
    }
    return 1;
}

} // namespace zel::server
