// Turning drivers on and off as their USB devices come and go: the table of
// ids from the driver descriptions, the changes a walk of the bus implies, and
// the retried detection of a device whose driver has not found it yet.
// Platform-free: what it does to drivers, clients and the progress dialog
// goes through UsbActions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver_description.h"

namespace zel::server {

class Driver;

// Flag bits of a row during a pass.
enum : uint32_t { USB_NOT_SEEN = 1, USB_PRESENT = 2, USB_DETECTED = 4 };

struct UsbRow {
    uint16_t vendor = 0, product = 0;
    uint32_t flags = 0;
    Driver* driver = nullptr;
};

class UsbActions {
public:
    virtual ~UsbActions() = default;
    virtual void notifyClients(int code) = 0;
    // Failure count 0, enabled, and loaded when it is not (no forced detection).
    virtual void enableDriver(Driver& driver) = 0;
    // Disabled; a loaded driver is told DETECT.
    virtual void disableDriver(Driver& driver) = 0;
    // Loaded when it is not; a loaded driver is told DETECT and asked its unit
    // count. The count, 0 when it did not load.
    virtual int detectUnits(Driver& driver) = 0;
    // All units deleted and installed again without counting.
    virtual void rebuildUnits() = 0;
    virtual void retryNote(int counter) = 0;
    // The progress dialog: "connecting to" the driver (only when shown), the
    // first text (created and shown when none is), the failure notice (only
    // when shown), closed.
    virtual void dialogConnecting(Driver& driver) = 0;
    virtual void dialogIntro() = 0;
    virtual void dialogFailed() = 0;
    virtual void dialogClose() = 0;
    virtual void retryTimer(unsigned ms) = 0;
};

constexpr size_t MAX_USB_ROWS = 2000;
constexpr int USB_DETECT_ATTEMPTS = 8;
constexpr unsigned USB_RETRY_MS = 4000, USB_FAILURE_NOTICE_MS = 8000;

class UsbDetection {
public:
    // False when the table is full.
    bool addRow(uint16_t vendor, uint16_t product, Driver* driver);
    // Sorted by vendor, then product, before the first pass.
    void sortRows();
    // The rows the connected devices match, each vendor and product pair once.
    void setConnected(const std::vector<UsbId>& connected);
    size_t entryCount() const { return entries_.size(); }

    // The changes since the last pass. At start-up no retry runs and the units
    // are left to the start-up's own install step.
    void applyChanges(UsbActions& actions, bool startUp, bool notifyFirst);
    void retryDetect(UsbActions& actions, bool interactive, bool rebuild);

    // Every device arrival or removal starts the retries over.
    void restartRetries() { retries_ = 0; }
    int retries() const { return retries_; }
    const std::vector<UsbRow>& rows() const { return rows_; }

private:
    const UsbRow* find(UsbId id) const;

    std::vector<UsbRow> rows_;
    std::vector<size_t> entries_;   // indexes into rows_
    int retries_ = 0;
};

} // namespace zel::server
