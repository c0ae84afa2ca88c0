// ZelControl, ZelLoadDriver, ZelGetDriverInfo, ZelSetForegroundProcessId and
// ZelVersion.
#include <algorithm>

#include "library.h"
#include "select_dialog.h"
#include "zel/common/slot.h"
#include "zel/codes.h"
#include "zel/common/guarded_copy.h"
#include "zel/driver_records.h"
#include "zel/names.h"
#include "zel/zel32.h"

namespace zel::client {
namespace {

// Decides which side does the work for a code. The actions up to CloseServer need no client
// context; the later ones reach libraryControl through the default case of control, which refuses
// them without a connected client. A new action without its own case lands there too and does
// nothing.
enum class ControlAction {
    SendToServer,       // the server's answer is the result
    PostToServer,
    ConfigureSynth,     // posted only for a unit that exists
    ConfigureBraille,
    CloseServer,
    SelectSynth,
    SelectBraille,
    KeepOutput,
    ReleaseOutput,
    SetNotifyWindow,
};

struct ControlEntry {
    int32_t code;
    ControlAction action;
};

// CTL_LOAD_DRIVER and CTL_GET_DRIVER_INFO are not listed, because their message carries a record
// offset rather than a caller's value; ZelLoadDriver and ZelGetDriverInfo send them.
constexpr ControlEntry CONTROL_TABLE[] = {
    {CTL_DETECT_NUM_SYNTH, ControlAction::SendToServer},
    {CTL_DETECT_NUM_BRAILLE, ControlAction::SendToServer},
    {CTL_NUM_SYNTH, ControlAction::SendToServer},
    {CTL_NUM_BRAILLE, ControlAction::SendToServer},
    {CTL_NUM_DRIVERS, ControlAction::SendToServer},
    {CTL_DETECT, ControlAction::SendToServer},
    {CTL_OPEN_CONFIGURATION, ControlAction::PostToServer},
    {CTL_CONFIGURE_SYNTH, ControlAction::ConfigureSynth},
    {CTL_CONFIGURE_BRAILLE, ControlAction::ConfigureBraille},
    {CTL_CLOSE_SERVER, ControlAction::CloseServer},
    {CTL_SELECT_SYNTH, ControlAction::SelectSynth},
    {CTL_SELECT_BRAILLE, ControlAction::SelectBraille},
    {CTL_KEEP_OUTPUT, ControlAction::KeepOutput},
    {CTL_RELEASE_OUTPUT, ControlAction::ReleaseOutput},
    {CTL_SET_NOTIFY_WINDOW, ControlAction::SetNotifyWindow},
};

const ControlEntry* findControl(uint32_t code)
{
    for (const ControlEntry& e : CONTROL_TABLE)
        if (uint32_t(e.code) == code)
            return &e;
    return nullptr;
}

constexpr size_t DRIVER_NAME_LIMIT = 260;

// Copies the name up to its terminator, at most 260 characters (a longer
// name is cut and not terminated); false on a fault.
bool copyDriverName(wchar_t* to, const wchar_t* from)
{
    // Goes one character at a time so that nothing after the terminator is read: "abc" takes four
    // copies and works even when the next page is unreadable. On a fault the characters already
    // copied stay in the target.
    for (size_t i = 0; i < DRIVER_NAME_LIMIT; ++i) {
        if (!guardedCopy(&to[i], &from[i], sizeof(wchar_t)))
            return false;
        // Tests the copied character, not the caller's, so the loop stops on exactly what was
        // stored even if the caller's text changes meanwhile.
        if (to[i] == 0)
            break;
    }
    return true;
}

int32_t postConfigureUnit(uint32_t code, uint32_t unit, const Slot (&units)[MAX_UNITS])
{
    HWND server = g_library.namedServerWindow();
    // Slot 0 is refused, and the range test must come before the array access. The unsigned type
    // turns a negative unit into a large one, which fails the same test. The answer is 0 whether
    // or not anything was posted.
    if (server && unit >= 1 && unit < uint32_t(MAX_UNITS) && units[unit].low != 0)
        PostMessageW(server, WM_CONFIGURATION_REQUEST, code, unit);
    return 0;
}

int32_t libraryControl(ControlAction action, uint32_t code, uint32_t value)
{
    ClientContext* c = g_library.connected();
    if (!c)
        return RESULT_NOT_CONNECTED;
    ClientRecord& record = *c->record;
    switch (action) {
    case ControlAction::SelectSynth:
    case ControlAction::SelectBraille:
        // The code itself tells selectUnit which kind of unit is meant, so both actions share this
        // call.
        return selectUnit(*c, code);
    case ControlAction::KeepOutput:
        // In another mode the request is ignored but still answers 0. The attach stores the mode
        // without ZEL_PROCESS_CONTEXT, so this comparison also holds for a process-wide client.
        if (record.mode == CLIENT_MODE_BACKGROUND)
            record.keepOutput = 1;
        return 0;
    case ControlAction::ReleaseOutput:
        record.keepOutput = 0;
        return 0;
    case ControlAction::SetNotifyWindow: {
        // The value is the address of a 32-bit window handle, not the handle. A value of 0 skips
        // the copy and stores window 0; a fault leaves the record as it was.
        uint32_t window = 0;
        if (value && !guardedCopy(&window, reinterpret_cast<const void*>(uintptr_t(value)), sizeof window))
            return RESULT_BAD_BUFFER;
        record.clientWindow = toSlot(window);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

int32_t control(uint32_t code, uint32_t value)
{
    const ControlEntry* entry = findControl(code);
    // An unknown code is no error for a connected client, which gets 0.
    if (!entry)
        return g_library.connected() ? 0 : RESULT_NOT_CONNECTED;

    // The server's codes need no context and no live server: an absent
    // window simply answers 0.
    const ClientShare* share = g_library.share();
    HWND server = g_library.namedServerWindow();
    switch (entry->action) {
    case ControlAction::SendToServer: {
        DWORD_PTR result = 0;
        if (!server)
            return 0;
        // Waits for the server, unlike the posted actions below, because its answer is the result;
        // only the low 32 bits are returned.
        callServer(server, WM_CONFIGURATION_REQUEST, code, value, result);
        return int32_t(result);
    }
    case ControlAction::PostToServer:
        if (server)   // a null window would post to this thread
            PostMessageW(server, WM_CONFIGURATION_REQUEST, code, value);
        return 0;
    case ControlAction::ConfigureSynth:
        return share ? postConfigureUnit(code, value, share->synthUnits) : 0;
    case ControlAction::ConfigureBraille:
        return share ? postConfigureUnit(code, value, share->brailleUnits) : 0;
    case ControlAction::CloseServer:
        if (HWND running = FindWindowW(names::SERVER_CLASS, names::SERVER_TITLE))
            PostMessageW(running, WM_CLOSE_IF_IDLE, 0, 0);
        return 0;
    default:
        return libraryControl(entry->action, code, value);
    }
}

} // namespace zel::client

using zel::client::g_library;

ZEL_API int32_t __stdcall ZelControl(uint32_t code, uint32_t value)
{
    return zel::client::control(code, value);
}

ZEL_API int32_t __stdcall ZelLoadDriver(const wchar_t* displayName)
{
    using namespace zel;
    client::ClientContext* c = g_library.connected();
    if (!c)
        return RESULT_NOT_CONNECTED;
    // The name travels in the channel's data area, so it and hasData must be in place before the
    // server is called. A fault returns before either the flag or the server is touched.
    if (!client::copyDriverName(reinterpret_cast<wchar_t*>(c->data), displayName))
        return RESULT_BAD_BUFFER;
    c->request->hasData = 1;
    DWORD_PTR result = 0;
    if (!client::callServer(g_library.namedServerWindow(), WM_CONFIGURATION_REQUEST, CTL_LOAD_DRIVER,
                            g_library.recordOffset(*c), result))
        return RESULT_NOT_CONNECTED;
    return int32_t(result);
}

ZEL_API int32_t __stdcall ZelGetDriverInfo(int32_t driverIndex, void* buffer, uint32_t bufferLength)
{
    using namespace zel;
    client::ClientContext* c = g_library.connected();
    if (!c)
        return RESULT_NOT_CONNECTED;
    c->request->value = driverIndex;
    // Cleared before the call so that a nonzero flag afterwards can only mean that a record was
    // written during it. The check below depends on this, since the data area may still hold an
    // earlier request's bytes.
    c->request->hasData = 0;
    DWORD_PTR result = 0;
    if (!client::callServer(g_library.namedServerWindow(), WM_CONFIGURATION_REQUEST, CTL_GET_DRIVER_INFO,
                            g_library.recordOffset(*c), result))
        return RESULT_NOT_CONNECTED;
    if (result != 0)
        return int32_t(result);
    if (c->request->hasData == 0)
        return RESULT_NOT_CONNECTED;   // the server wrote no driver record
    // A buffer shorter than DriverInfo gets the front part of the record and still answers 0; a
    // longer one keeps its remaining bytes unchanged.
    if (!guardedCopy(buffer, c->data, std::min<size_t>(bufferLength, sizeof(DriverInfo))))
        return RESULT_BAD_BUFFER;
    return 0;
}

ZEL_API uint32_t __stdcall ZelSetForegroundProcessId(uint32_t processId)
{
    zel::client::ClientContext* c = g_library.connected();
    if (!c)
        return 0;
    c->record->focusProcessId = processId;
    return processId;
}

// Packs to 0x03000000 | 0x00110000 | build, so the build must stay below 65536 or it would run
// into the minor number. ZelInitEx requires the server to report this same build.
ZEL_API uint32_t __stdcall ZelVersion()
{
    // Major 3, minor 17, and the build.
    return (3u << 24) | (17u << 16) | uint32_t(zel::BUILD_NUMBER);
}
