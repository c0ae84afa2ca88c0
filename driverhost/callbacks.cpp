// The driver's key events and notifications, passed back to the server's
// callback window.
#include <algorithm>
#include <cstring>

#include "host.h"
#include "zel/common/slot.h"
#include "zel/codes.h"
#include "zel/common/guarded_copy.h"

namespace zel::host {

void Host::rememberOpenedUnit(uint32_t context, int unit)
{
    opened_.erase(std::remove_if(opened_.begin(), opened_.end(),
                                 [&](const OpenedUnit& o) { return o.context == context; }),
                  opened_.end());
    opened_.push_back({context, unit});
}

void Host::rememberStrip(int unit, int strip, const StripInfo& info)
{
    uint32_t bytes = info.type == STRIP_TYPE_BUTTONS ? keyBitsSize(info.count) : uint32_t(sizeof(RoutingKey));
    bytes = std::min<uint32_t>(std::max<uint32_t>(bytes, 1), MAX_KEY_DATA);
    for (StripSize& s : stripSizes_) {
        if (s.unit == unit && s.strip == strip) {
            s.bytes = bytes;
            return;
        }
    }
    stripSizes_.push_back({unit, strip, bytes});
}

uint32_t Host::keyRecordSize(uint32_t context, int strip) const
{
    for (const OpenedUnit& o : opened_)
        if (o.context == context)
            for (const StripSize& s : stripSizes_)
                if (s.unit == o.unit && s.strip == strip)
                    return s.bytes;
    // A strip we were never told about: a RoutingKey, read under the guard.
    return sizeof(RoutingKey);
}

void Host::onKey(void* user, void* keyData, int third)
{
    Held event{WM_DRIVER_KEY, savedKeyCallback, uint32_t(uintptr_t(user)), uint32_t(third),
               uint32_t(uintptr_t(keyData)), 0, {}};
    if (has(EntryPoint::BrldQueryBrailleEx)) {
        // A strip driver passes a record that lives only during this call.
        event.hasBuffer = 1;
        event.bytes.resize(keyRecordSize(event.context, third));
        if (!guardedCopy(event.bytes.data(), keyData, event.bytes.size()))
            std::fill(event.bytes.begin(), event.bytes.end(), 0);
    }
    held_.push_back(std::move(event));
    if (!executing_)
        flushHeldCallbacks();
}

int Host::onNotify(void* context, int code, int value)
{
    held_.push_back({WM_DRIVER_NOTIFY, 0, uint32_t(uintptr_t(context)), uint32_t(code), uint32_t(value), 0, {}});
    if (executing_)
        return 0;
    flushHeldCallbacks();
    return 0;
}

void Host::flushHeldCallbacks()
{
    // One callback area: while one callback is being sent, a command served
    // inside that send must not start another and overwrite it.
    if (flushing_)
        return;
    flushing_ = true;
    while (!held_.empty() && !executing_) {
        Held event = std::move(held_.front());
        held_.pop_front();
        DriverShare& b = block();
        if (event.message == WM_DRIVER_KEY)
            b.callbackFunction = toSlot(event.function);
        b.callbackContext = toSlot(event.context);
        b.callbackValue = toSlot(event.value);
        b.callbackData = toSlot(event.data);
        b.hasCallbackBuffer = event.hasBuffer;
        if (!event.bytes.empty())
            memcpy(b.callbackBuffer, event.bytes.data(), event.bytes.size());
        HWND server = fromSlot<HWND>(b.callbackWindow);
        SendMessageW(server, event.message, 0, 0);
    }
    flushing_ = false;
}

} // namespace zel::host
