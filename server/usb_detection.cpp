/*
 * Keeps a sorted table of USB ids with their drivers and turns each bus walk into driver and unit
 * changes. Rows are added and sorted first; setConnected then picks the matching rows,
 * applyChanges compares them with the flags left by the last pass, and retryDetect asks newly
 * plugged drivers for units until they answer or the attempts run out. The row flags and the retry
 * counter carry the state between calls, and every outside effect goes through UsbActions.
 */
#include "usb_detection.h"

#include <algorithm>

#include "zel/codes.h"

namespace zel::server {
namespace {

// Orders by vendor first and by product only within one vendor. Sorting and searching share it,
// which the binary search in find depends on.
bool before(const UsbRow& a, UsbId b)
{
    return a.vendor != b.vendor ? a.vendor < b.vendor : a.product < b.product;
}

} // namespace

bool UsbDetection::addRow(uint16_t vendor, uint16_t product, Driver* driver)
{
    if (rows_.size() >= MAX_USB_ROWS)
        return false;
    rows_.push_back({vendor, product, 0, driver});
    return true;
}

void UsbDetection::sortRows()
{
    // A stable sort keeps rows with equal ids in the order they were added, so find returns the
    // one added first.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const UsbRow& a, const UsbRow& b) { return before(a, {b.vendor, b.product}); });
}

// Needs sorted rows. The lower bound is only the first row not before the id, so both numbers are
// compared again before it counts as a match.
const UsbRow* UsbDetection::find(UsbId id) const
{
    auto at = std::lower_bound(rows_.begin(), rows_.end(), id, before);
    return at != rows_.end() && at->vendor == id.vendor && at->product == id.product ? &*at : nullptr;
}

void UsbDetection::setConnected(const std::vector<UsbId>& connected)
{
    entries_.clear();
    for (UsbId id : connected) {
        const UsbRow* row = find(id);
        if (!row)
            continue;
        // Indexes are kept rather than pointers. Two devices of the same model lead to one entry,
        // so their driver is handled once.
        size_t index = size_t(row - rows_.data());
        if (std::find(entries_.begin(), entries_.end(), index) == entries_.end())
            entries_.push_back(index);
    }
}

void UsbDetection::applyChanges(UsbActions& actions, bool startUp, bool notifyFirst)
{
    bool told = false;
    // The closing notice goes out at most once a pass and before the first driver is touched. At
    // start-up it is not sent, but told is still set.
    auto tell = [&] {
        if (!told && !startUp)
            actions.notifyClients(NOTIFY_UNITS_CLOSING);
        told = true;
    };
    if (notifyFirst)
        tell();
    // Marks every row as unseen and settled. A newly plugged row goes 0, 5, 3 and ends at 2,
    // present but undetected, so retryDetect asks it. One present before ends at 6 and is not
    // asked again.
    for (UsbRow& row : rows_)
        row.flags |= USB_NOT_SEEN | USB_DETECTED;
    for (size_t index : entries_) {
        UsbRow& row = rows_[index];
        if (!row.driver)
            continue;
        if (!(row.flags & USB_PRESENT)) {
            row.flags = (row.flags | USB_PRESENT) & ~USB_DETECTED;
            tell();
            actions.enableDriver(*row.driver);
        }
        row.flags &= ~USB_NOT_SEEN;
    }
    // Rows still marked unseen have no device now. Only those that were present have a driver to
    // disable, and clearing the flags makes a later plug count as new.
    for (UsbRow& row : rows_) {
        if (!(row.flags & USB_NOT_SEEN))
            continue;
        if ((row.flags & USB_PRESENT) && row.driver) {
            tell();
            actions.disableDriver(*row.driver);
        }
        row.flags = 0;
    }
    retryDetect(actions, !startUp, false);
    // At start-up the install step that follows creates the units: building
    // them here as well would make every unit of a plugged display twice.
    if (told && !startUp) {
        actions.rebuildUnits();
        actions.notifyClients(NOTIFY_UNITS_CHANGED);
    }
}

// Asks each present but undetected driver once per call. When all have answered, the dialog closes
// and the counter stays as it is; otherwise an interactive call arms the timer for the next round.
void UsbDetection::retryDetect(UsbActions& actions, bool interactive, bool rebuild)
{
    actions.retryNote(retries_);
    bool retryNeeded = false;
    if (retries_ < USB_DETECT_ATTEMPTS) {
        for (size_t index : entries_) {
            UsbRow& row = rows_[index];
            if (!row.driver || (row.flags & (USB_PRESENT | USB_DETECTED)) != USB_PRESENT)
                continue;
            actions.dialogConnecting(*row.driver);
            if (actions.detectUnits(*row.driver) > 0)
                row.flags |= USB_DETECTED;
            else
                retryNeeded = true;
        }
        if (!retryNeeded) {
            actions.dialogClose();
            if (rebuild) {
                actions.notifyClients(NOTIFY_UNITS_CLOSING);
                actions.rebuildUnits();
                actions.notifyClients(NOTIFY_UNITS_CHANGED);
            }
            return;
        }
    }
    if (!interactive)
        return;
    // Counter values 0 to 7 are the eight asking rounds, 4 seconds apart. At 8 no driver is asked
    // and the failure text stays for 8 seconds; at 9 the dialog closes.
    if (retries_ < USB_DETECT_ATTEMPTS) {
        actions.retryTimer(USB_RETRY_MS);
        actions.dialogIntro();
    } else if (retries_ == USB_DETECT_ATTEMPTS) {
        actions.retryTimer(USB_FAILURE_NOTICE_MS);
        actions.dialogFailed();
    } else {
        actions.dialogClose();
    }
    ++retries_;
}

} // namespace zel::server
