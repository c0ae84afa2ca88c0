// USB detection in the server: walking the bus, applying what it found to the
// drivers and units, and the retry dialog (dialog 104) while a plugged
// display has not answered yet.
#include "server.h"
#include "server_ids.h"
#include "usb_device_io.h"
#include "zel/codes.h"
#include "zel/common/debug_output.h"
#include "zel/common/force_foreground.h"

namespace zel::server {

// Returns how many table rows matched, not how many devices are plugged in. Below Windows major
// version 5 the walk is skipped and the empty list clears earlier matches.
size_t Server::enumerateUsbDevices()
{
    dprintf(L"ZEL: Enumerating USB devices\n");
    std::vector<UsbId> connected;
    if (windowsMajor_ >= 5) {
        WindowsDeviceIo io;
        connected = walkUsb(io);
    }
    usb_.setConnected(connected);
    return usb_.entryCount();
}

void Server::applyUsbChanges(bool notifyFirst)
{
    // Drivers run their detection here and may serve messages meanwhile.
    BusyScope busy(*this);
    dprintf(L"ZEL: Performing driver changes based on USB connections\n");
    // Having no window yet is what marks start-up here: clients are then not notified and the
    // units are not rebuilt.
    usb_.applyChanges(*this, window_ == nullptr, notifyFirst);
}

// A count of 0 means a fresh round, so the bus is walked again. With retries under way only the
// drivers still waiting are asked, using the matches of the last walk, and success rebuilds the
// units.
void Server::usbTimerTick()
{
    BusyScope busy(*this);
    if (usb_.retries() == 0) {
        enumerateUsbDevices();
        applyUsbChanges(false);
    } else {
        usb_.retryDetect(*this, window_ != nullptr, true);
    }
}

void Server::notifyClients(int code) { clients_.notifyAll(code); }

// Clearing the failure count gives a driver that failed earlier a clean start now that its device
// is plugged in. Asking it for units is left to detectUnits.
void Server::enableDriver(Driver& d)
{
    d.failureCount = 0;
    d.enabled = 1;
    if (!d.loaded)
        d.load(false);
}

// The driver stays loaded. DETECT makes it look at its hardware again, now that the device has
// gone; an unloaded driver only loses its enabled mark.
void Server::disableDriver(Driver& d)
{
    d.enabled = 0;
    if (!d.loaded)
        return;
    if (d.isSpeech())
        d.syndControl(DRIVER_CONTROL_DETECT);
    if (d.isBraille())
        d.brldControl(DRIVER_CONTROL_DETECT);
}

int Server::detectUnits(Driver& d)
{
    if (!d.loaded)
        d.load(false);
    if (!d.loaded)
        return 0;
    int count = 0;
    if (d.isSpeech()) {
        // DETECT has to come before the count, otherwise the driver would answer from its earlier
        // look at the hardware.
        d.syndControl(DRIVER_CONTROL_DETECT);
        count = d.syndControl(DRIVER_CONTROL_NUM_SYNTH);
    }
    if (d.isBraille()) {
        d.brldControl(DRIVER_CONTROL_DETECT);
        count = d.brldControl(DRIVER_CONTROL_NUM_BRAILLE);
    }
    return count;
}

// Sends no notifications, unlike reinstallAllUnits: UsbDetection puts the closing and changed
// codes around this call itself.
void Server::rebuildUnits()
{
    deleteUnits();
    installAllUnits(false);
}

void Server::retryNote(int counter) { dprintf(L"ZEL: Retry detect %d based on USB connections\n", counter); }

void Server::dialogConnecting(Driver& d)
{
    if (!usbRetryDialog_)
        return;
    // The casts between wchar_t and char16_t hold because both are 16 bits wide on Windows.
    std::u16string text = formatPrompt(reinterpret_cast<const char16_t*>(prompt(Prompt::CONFIG_CONNECT).c_str()),
                                       {reinterpret_cast<const char16_t*>(d.name.c_str())});
    SetDlgItemTextW(usbRetryDialog_, IDC_PROGRESS_STAGE, reinterpret_cast<const wchar_t*>(text.c_str()));
    SetDlgItemTextW(usbRetryDialog_, IDC_PROGRESS_DRIVER, L"");
}

// Does nothing while a dialog exists, so repeated retry rounds keep one window and do not take the
// foreground again. If creation fails, the handle stays null and the other dialog steps skip
// themselves.
void Server::dialogIntro()
{
    if (usbRetryDialog_)
        return;
    usbRetryDialog_ = CreateDialogW(instance_, MAKEINTRESOURCEW(IDD_HARDWARE_PROGRESS), nullptr, nullptr);
    if (!usbRetryDialog_)
        return;
    SetDlgItemTextW(usbRetryDialog_, IDC_PROGRESS_STAGE, prompt(Prompt::CONFIG_CONNECTINTRO).c_str());
    SetDlgItemTextW(usbRetryDialog_, IDC_PROGRESS_DRIVER, L"");
    ShowWindow(usbRetryDialog_, SW_SHOW);
    ForceForegroundWindow(usbRetryDialog_);
}

void Server::dialogFailed()
{
    if (!usbRetryDialog_)
        return;
    SetDlgItemTextW(usbRetryDialog_, IDC_PROGRESS_STAGE, prompt(Prompt::CONFIG_CONNECTFAIL).c_str());
    SetDlgItemTextW(usbRetryDialog_, IDC_PROGRESS_DRIVER, prompt(Prompt::CONFIG_CONNECTFAILINFO).c_str());
    ForceForegroundWindow(usbRetryDialog_);
}

void Server::dialogClose()
{
    if (usbRetryDialog_)
        DestroyWindow(usbRetryDialog_);
    // The handle must return to null, since the other dialog methods take it as the sign that a
    // dialog is up, and dialogIntro creates a new one only then.
    usbRetryDialog_ = nullptr;
}

// Setting a timer with the same window and id replaces the running one, so the longer failure
// notice delay takes over from the retry delay.
void Server::retryTimer(unsigned ms) { SetTimer(window_, TIMER_USB_REDETECT, ms, nullptr); }

} // namespace zel::server
