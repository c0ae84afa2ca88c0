/*
 * Finds a unit's window from its number, recovers that number from a handle, and sends the window
 * the offset of the caller's record, waiting a bounded time for the answer.
 */
#include "unit_request.h"

#include "library.h"
#include "zel/common/slot.h"
#include "zel/codes.h"

namespace zel::client {

HWND unitWindow(UnitKind kind, int32_t unit)
{
    const ClientShare* share = g_library.share();
    // Slot 0 is never a unit, which lets unitOfHandle use 0 for failure.
    if (!share || unit < 1 || unit >= MAX_UNITS)
        return nullptr;
    const Slot& slot = kind == UnitKind::Synth ? share->synthUnits[unit] : share->brailleUnits[unit];
    return fromSharedSlot<HWND>(slot);
}

int32_t unitOfHandle(int32_t handle, uint32_t tag)
{
    // A wrong tag usually leaves high bits set, which the unsigned range check rejects.
    uint32_t unit = uint32_t(handle) ^ tag;
    return unit >= 1 && unit < uint32_t(MAX_UNITS) ? int32_t(unit) : 0;
}

int32_t sendRequest(const ClientContext& context, HWND window, UINT message)
{
    if (!window)
        return RESULT_BAD_UNIT;
    DWORD_PTR result = 0;
    // Not SMTO_BLOCK: messages sent to the caller's own windows are still
    // delivered while it waits.
    if (!SendMessageTimeoutW(window, message, 0, LPARAM(g_library.recordOffset(context)), SMTO_NORMAL,
                             REQUEST_TIMEOUT_MS, &result))
        return RESULT_NOT_CONNECTED;
    return int32_t(result);
}

} // namespace zel::client
