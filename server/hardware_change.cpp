// Hardware changes (WM_HARDWARE_CHANGE) and automatic detection.
#include "server.h"
#include "server_ids.h"
#include "zel/codes.h"
#include "zel/common/debug_output.h"

namespace zel::server {

// Compares addresses only and never follows the value, so a number from a driver already gone is
// harmless. It gives null for 0 too.
Driver* Server::ownDriver(LPARAM value) const
{
    for (Driver& driver : ListRange<Driver>(drivers_))
        if (reinterpret_cast<LPARAM>(&driver) == value)
            return &driver;
    return nullptr;
}

// Only prepares a change: it asks the user where needed, warns the clients and starts a timer.
// Closing and restarting the drivers is left to hardwareChange().
void Server::onHardwareChangeRequest(WPARAM code, LPARAM driverValue)
{
    // A change already in progress ignores further ones; anything else that
    // comes while a dialog runs waits for it.
    if (code >= HARDWARE_CHANGE_RESTART_DETECT && code <= HARDWARE_CHANGE_ALL && progressDialog_)
        return;
    // Deferred with the raw number, before the lookup, because the driver may be gone by the time
    // the request is taken up again.
    if (busy_.defer({DEFER_HARDWARE_CHANGE, intptr_t(code), intptr_t(driverValue)}))
        return;
    // Any process can post this message: the driver is only ever looked up on
    // our own list, never used as a pointer.
    Driver* driver = ownDriver(driverValue);
    // Zero is allowed and means that no driver is named; only a nonzero value that matches nothing
    // is refused.
    if (driverValue != 0 && !driver) {
        dprintf(L"ZEL: Hardware change for an unknown driver ignored\n");
        return;
    }
    if (code == HARDWARE_CHANGE_DRIVER_DISABLED) {
        if (!driver)
            return;
        // This bit keeps the last pass of autoDetect() from loading the driver again, and as part
        // of type it is stored by writeSettings().
        driver->type |= DRIVER_TYPE_DISABLED_AFTER_FAILURES;
        reinstallAllUnits();
        std::u16string text = formatPrompt(reinterpret_cast<const char16_t*>(prompt(Prompt::DRIVER_FAIL).c_str()),
                                           {reinterpret_cast<const char16_t*>(driver->name.c_str())});
        if (text.size() > 255)
            text.resize(255);
        // A message box runs its own message loop, so further requests can arrive while it is
        // open; the scope marks the server busy for that time.
        BusyScope busy(*this);
        MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()), L"ZEL Error", MB_OK | MB_ICONERROR);
        return;
    }
    if (code < HARDWARE_CHANGE_RESTART_DETECT || code > HARDWARE_CHANGE_ALL || progressDialog_)
        return;
    // Taken before any dialog of the change appears, so that hardwareChange() can give the focus
    // back at the end.
    foregroundBeforeChange_ = GetForegroundWindow();
    if (code == HARDWARE_CHANGE_ALL) {
        if (stage1PromptShown_)
            return;
        // Set only while the question is open, so a second request for all drivers does not put up
        // another box.
        stage1PromptShown_ = true;
        BusyScope busy(*this);
        int answer = MessageBoxW(configDialog_, prompt(Prompt::RELOAD).c_str(), prompt(Prompt::STAGE1).c_str(),
                                 MB_OKCANCEL | MB_ICONWARNING | MB_SYSTEMMODAL);
        stage1PromptShown_ = false;
        if (answer != IDOK)
            return;
    }
    // The dialog is only for show: if it cannot be created the change goes on, which is why each
    // later use tests the handle.
    progressDialog_ = CreateDialogW(instance_, MAKEINTRESOURCEW(IDD_HARDWARE_PROGRESS),
                                    configDialog_ ? configDialog_ : window_, nullptr);
    if (progressDialog_) {
        SetDlgItemTextW(progressDialog_, IDC_PROGRESS_STAGE, prompt(Prompt::NOTIFYCLIENT).c_str());
        SetDlgItemTextW(progressDialog_, IDC_PROGRESS_DRIVER, L"");
        ShowWindow(progressDialog_, SW_SHOW);
    }
    // Clients hear of the closing before anything is closed, and the timer gives them time to let
    // go of their units. The code and driver are stored before the timer starts, since
    // hardwareChange() reads them.
    clients_.notifyAll(NOTIFY_UNITS_CLOSING);
    changeCode_ = int(code);
    changeDriver_ = driver;
    idleCountdown_ = 50;
    SetTimer(window_, TIMER_HARDWARE_CHANGE_WAIT, 100, nullptr);
}

void Server::hardwareChange()
{
    // Its own message boxes must not let another change start midway.
    BusyScope busy(*this);
    // The shared unit tables are emptied before the units are deleted, so clients find no entry
    // there for a unit that is going away.
    ClientShare* share = share_.as<ClientShare>();
    synthUnitCount_ = 0;
    brailleUnitCount_ = 0;
    for (int n = 0; n < MAX_UNITS; ++n) {
        share->synthUnits[n] = {};
        share->brailleUnits[n] = {};
    }
    deleteUnits();
    if (progressDialog_)
        SetDlgItemTextW(progressDialog_, IDC_PROGRESS_STAGE, prompt(Prompt::CLOSEDRIVER).c_str());
    // The driver named in the request may have gone meanwhile: look it up again.
    Driver* target = ownDriver(LPARAM(changeDriver_));
    if (changeCode_ == HARDWARE_CHANGE_ALL) {
        // Drivers are closed down but not unloaded, so the second half can initialise them again.
        for (Driver& d : ListRange<Driver>(drivers_)) {
            if (!d.loaded)
                continue;
            if (progressDialog_)
                SetDlgItemTextW(progressDialog_, IDC_PROGRESS_DRIVER, d.name.c_str());
            closeDownDriver(d);
        }
        // The change stops here until the user answers, with the loaded drivers closed down and
        // none started again yet.
        MessageBoxW(progressDialog_, prompt(Prompt::PLUGIN).c_str(), prompt(Prompt::STAGE2).c_str(),
                    MB_OK | MB_ICONINFORMATION);
    } else if (target && target->loaded) {
        closeDownDriver(*target);
    }
    refreshDriverList();
    if (progressDialog_) {
        SetForegroundWindow(progressDialog_);
        SetDlgItemTextW(progressDialog_, IDC_PROGRESS_STAGE, prompt(Prompt::STARTDRIVER).c_str());
    }
    if (changeCode_ == HARDWARE_CHANGE_ALL) {
        for (Driver& d : ListRange<Driver>(drivers_)) {
            if (progressDialog_) {
                SetDlgItemTextW(progressDialog_, IDC_PROGRESS_DRIVER, d.name.c_str());
                UpdateWindow(progressDialog_);
            }
            // A loaded driver was closed down above and needs only initialising; the others are
            // loaded with detection forced.
            if (d.loaded)
                initialiseDriver(d);
            else
                d.load(true);
        }
    } else if (target && target->loaded) {
        initialiseDriver(*target);
        // Detection is asked for after initialising, because the driver was closed down a moment
        // ago. A driver for both speech and braille is asked on each side.
        if (changeCode_ == HARDWARE_CHANGE_RESTART_DETECT) {
            if (target->isSpeech())
                target->syndControl(DRIVER_CONTROL_DETECT);
            if (target->isBraille())
                target->brldControl(DRIVER_CONTROL_DETECT);
        }
    }
    // Units are installed once the drivers run again, and the clients are told only after that, so
    // they find the new units in place.
    installAllUnits();
    if (progressDialog_)
        DestroyWindow(progressDialog_);
    // Clearing the handle lets onHardwareChangeRequest() accept the next change.
    progressDialog_ = nullptr;
    changeDriver_ = nullptr;
    clients_.notifyAll(NOTIFY_UNITS_CHANGED);
    if (foregroundBeforeChange_)
        SetForegroundWindow(foregroundBeforeChange_);
}

// Runs once and works in passes, from drivers switched on to those switched off. The later passes
// are tried only when the first finds no unit.
void Server::autoDetect()
{
    if (autoDetectDone_)
        return;
    for (Driver& d : ListRange<Driver>(drivers_)) {
        if (!d.loaded && (d.enabled == 1 || d.enabled == 2)) {
            // An earlier run of failures does not count against this new attempt.
            d.failureCount = 0;
            if (d.load(false))
                createUnits(d, false);
        }
    }
    indexUnits();
    autoDetectDone_ = true;
    // A configuration run ends after the first pass with both counts at zero, so no detection is
    // forced.
    if (options_.configure) {
        synthUnitCount_ = 0;
        brailleUnitCount_ = 0;
        return;
    }
    if (synthUnitCount_ + brailleUnitCount_ > 0)
        return;
    dprintf(L"ZEL: No units found - commencing automatic detection\n");
    // Pass 2: drivers set to detect at start; pass 3: drivers switched off
    // by the user (not those disabled after repeated failures).
    for (Driver& d : ListRange<Driver>(drivers_))
        if (!d.loaded && d.enabled == 2)
            d.load(true);
    for (Driver& d : ListRange<Driver>(drivers_))
        if (!d.loaded && d.enabled == 0 && !(d.type & DRIVER_TYPE_DISABLED_AFTER_FAILURES))
            d.load(true);
    // The first pass created units driver by driver; here they are installed for all drivers
    // together.
    installAllUnits();
}

} // namespace zel::server

namespace zel::server {

// A driver of type 3 gets both calls, speech first, and initialiseDriver() keeps the same order. A
// driver that is not loaded is left alone by the wrappers.
void Server::closeDownDriver(Driver& d)
{
    if (d.isSpeech())
        d.syndCloseDown();
    if (d.isBraille())
        d.brldCloseDown();
}

void Server::initialiseDriver(Driver& d)
{
    dprintf(L"ZEL: Initializing (%ls)\n", d.name.c_str());
    if (d.isSpeech())
        d.syndInitialise();
    if (d.isBraille())
        d.brldInitialise();
}

} // namespace zel::server
