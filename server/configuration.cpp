// Configuration requests (WM_CONFIGURATION_REQUEST) sent by clients.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <optional>

#include "server.h"
#include "zel/common/slot.h"
#include "zel/client_share.h"
#include "zel/codes.h"
#include "zel/common/debug_output.h"
#include "zel/driver_records.h"

namespace zel::server {
namespace {

// Copies text into a fixed field, cut to fit and always terminated.
template <size_t N>
void copyText(WChar (&field)[N], const std::wstring& text, size_t limit = N)
{
    // The limit counts the terminator, so a limit of 128 leaves at most 127 characters. It must be
    // at least 1, since the subtraction is unsigned and 0 would wrap round.
    size_t n = std::min(text.size(), std::min(limit, N) - 1);
    wmemcpy(field, text.c_str(), n);
    field[n] = 0;
}

// A unit window named in the share is only ever one of this process's own.
HWND ownUnitWindow(const Slot& slot)
{
    HWND window = fromSlot<HWND>(slot);
    DWORD owner = 0;
    // GetWindowThreadProcessId returns 0 for a handle that is no longer a window, so a stale
    // handle is turned down along with one owned by another process.
    if (!window || !GetWindowThreadProcessId(window, &owner) || owner != GetCurrentProcessId())
        return nullptr;
    return window;
}

// The counts answered at once, whose answer line follows the request's line.
bool isCountQuery(int32_t code) { return code == CTL_NUM_SYNTH || code == CTL_NUM_BRAILLE || code == CTL_NUM_DRIVERS; }

} // namespace

LRESULT Server::onConfigurationRequest(WPARAM code, LPARAM value)
{
    // Every client asks for the synthesiser count when it takes the output
    // over: the request's two lines wait for the debug mutex once.
    std::optional<DebugLineGroup> lines;
    // The group stays held until the function returns. The codes that detect first are not count
    // queries, so autoDetect never runs while it is held.
    if (isCountQuery(int32_t(code)))
        lines.emplace();
    dprintf(L"ZEL: Configuration Request... %x, %x\n", unsigned(code), unsigned(value));
    ClientShare* share = share_.as<ClientShare>();
    switch (int32_t(code)) {
    case CTL_DETECT_NUM_SYNTH:
        // Detection comes before the fall-through, so the count returned below is the one read
        // after it.
        autoDetect();
        [[fallthrough]];
    case CTL_NUM_SYNTH:
        dprintf(L"ZEL:  Returned %d\n", synthUnitCount_);
        return synthUnitCount_;
    case CTL_DETECT_NUM_BRAILLE:
        autoDetect();
        [[fallthrough]];
    case CTL_NUM_BRAILLE:
        dprintf(L"ZEL:  Returned %d\n", brailleUnitCount_);
        return brailleUnitCount_;
    case CTL_NUM_DRIVERS:
        dprintf(L"ZEL:  Returned %d\n", driversFoundAtStart_);
        return driversFoundAtStart_;
    case CTL_DETECT:
        autoDetect();
        return 0;
    case CTL_OPEN_CONFIGURATION:
        autoDetect();
        openConfigurationDialog();
        return 0;
    case CTL_CONFIGURE_SYNTH:
    case CTL_CONFIGURE_BRAILLE: {
        int unit = int(value);
        // Unit numbers start at 1. The range is tested before the value indexes the shared arrays,
        // which keeps 0, negative values and MAX_UNITS out.
        if (unit >= 1 && unit < MAX_UNITS) {
            const Slot& slot = code == CTL_CONFIGURE_SYNTH ? share->synthUnits[unit] : share->brailleUnits[unit];
            // The request is posted on to the unit's window, so the client gets its 0 without
            // waiting for the configuration to end, and gets the same 0 if there is no window.
            if (HWND window = ownUnitWindow(slot))
                PostMessageW(window, WM_CONFIGURATION_REQUEST, code, 3);
        }
        return 0;
    }
    case CTL_LOAD_DRIVER:
        return loadDriverRequest(int32_t(value));
    case CTL_GET_DRIVER_INFO:
        return driverInfoRequest(int32_t(value));
    default:
        return 0;
    }
}

LRESULT Server::loadDriverRequest(int32_t offset)
{
    ClientChannel* channel = clients_.channelOf(offset);
    if (!channel)
        return 0;
    const auto* text = reinterpret_cast<const wchar_t*>(channel->data);
    Driver* found = nullptr;
    for (Driver& driver : ListRange<Driver>(drivers_)) {
        // The text comes from the client: compared over 260 characters at most.
        if (wcsncmp(driver.name.c_str(), text, 260) == 0) {
            found = &driver;
            break;
        }
    }
    if (!found)
        return RESULT_BAD_HANDLE;
    dprintf(L"ZEL:  Load driver %ls\n", found->name.c_str());
    if (found->loaded)
        return 0;
    // The driver starts again with a clean failure count. Units are created only if the load
    // succeeds, but the index is rebuilt either way and the answer is 0 in both cases.
    found->failureCount = 0;
    if (found->load(false))
        createUnits(*found, true);
    indexUnits();
    return 0;
}

// Reads a position in the driver list from the client's channel and overwrites the channel's data
// with the answer.
LRESULT Server::driverInfoRequest(int32_t offset)
{
    ClientChannel* channel = clients_.channelOf(offset);
    if (!channel)
        return RESULT_BAD_CLIENT;
    int32_t index = channel->request.value;
    const Driver* chosen = nullptr;
    int position = 0;
    // Positions count from 1: an index of 2 picks the second driver. An index past the end leaves
    // chosen null and is refused below.
    for (const Driver& d : ListRange<Driver>(drivers_))
        if (++position == index)
            chosen = &d;
    if (index < 1 || !chosen)
        return RESULT_BAD_UNIT;
    const Driver& driver = *chosen;
    DriverInfo info{};
    copyText(info.name, driver.name, 128);
    info.enabled = driver.enabled;
    info.type = driver.type;
    info.loaded = driver.loaded ? 1 : 0;
    copyText(info.dllPath, driver.dllPath);
    memcpy(channel->data, &info, sizeof info);
    dprintf(L"ZEL:  Info: name=%ls, ena=%d, type=%d, loaded=%d\n", info.name, info.enabled, info.type, info.loaded);
    // Set only once the data is in place. The error returns above leave both the data and this
    // mark untouched.
    channel->request.hasData = 1;
    return 0;
}

} // namespace zel::server
