// Output-focus arbitration, ZelRespond and ZelPassKeyOn. Everything here runs
// in the client processes on the shared client list, under the client-list
// semaphore; the server takes no part.
#include "output_focus.h"

#include <algorithm>
#include <optional>

#include "library.h"
#include "unit_request.h"
#include "zel/common/slot.h"
#include "zel/codes.h"
#include "zel/common/client_list.h"
#include "zel/common/debug_output.h"
#include "zel/common/semaphore_lock.h"
#include "zel/zel32.h"

namespace zel::client {
namespace {

constexpr DWORD ANSWER_WAIT_MS = 1000;
constexpr DWORD ANSWER_POLL_MS = 10;

// The client-list semaphore, held for a scope but released and taken again
// where the arbitration lets others in.
class ListLock {
public:
    explicit ListLock(HANDLE semaphore) : semaphore_(semaphore) { acquire(); }
    ~ListLock() { release(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    void acquire()
    {
        if (!held_)
            held_.emplace(semaphore_);
    }
    void release() { held_.reset(); }

private:
    HANDLE semaphore_;
    std::optional<SemaphoreLock> held_;
};

uint32_t volatileRead(const uint32_t& field) { return *static_cast<const volatile uint32_t*>(&field); }

// The process of the focused window of the foreground thread, else of the
// foreground window; 0 when there is none.
DWORD focusProcess()
{
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    DWORD process = 0;
    if (GetGUIThreadInfo(0, &gui) && gui.hwndFocus)
        GetWindowThreadProcessId(gui.hwndFocus, &process);
    if (!process)
        if (HWND foreground = GetForegroundWindow())
            GetWindowThreadProcessId(foreground, &process);
    return process;
}

bool taskSwitcherVisible()
{
    HWND switcher = g_library.taskSwitcher();
    if (g_library.ntPlatform()) {
        switcher = FindWindowW(L"#32771", nullptr);
        g_library.cacheTaskSwitcher(switcher);
    }
    return switcher && IsWindowVisible(switcher);
}

void notify(const ClientRecord& record, WPARAM code, LPARAM value)
{
    // A record without a window would make PostMessage post to this thread.
    if (auto window = fromSlot<HWND>(record.clientWindow))
        PostMessageW(window, record.notifyMessage, code, value);
}

int32_t offsetOf(const ClientShare& share, const ClientRecord& record)
{
    return int32_t(reinterpret_cast<const uint8_t*>(&record) - reinterpret_cast<const uint8_t*>(share.clients));
}

// The first record on the list whose focus process is `process`.
ClientRecord* firstWithFocus(ClientShare& share, DWORD process)
{
    int slots[MAX_CLIENTS];
    int n = collectLinkedSlots(share, slots);
    for (int i = 0; i < n; ++i)
        if (share.clients[slots[i]].focusProcessId == process)
            return &share.clients[slots[i]];
    return nullptr;
}

// Mutes every synthesiser unit through the caller's channel, whoever was
// speaking on it. Runs without the lock: no client holds it while a request
// is in flight.
void muteEverySynth(ClientContext& c)
{
    HWND server = g_library.namedServerWindow();
    DWORD_PTR count = 0;
    if (!server || !callServer(server, WM_CONFIGURATION_REQUEST, CTL_NUM_SYNTH, 0, count))
        return;
    for (int32_t unit = int32_t(std::min<DWORD_PTR>(count, MAX_UNITS - 1)); unit >= 1; --unit) {
        HWND window = unitWindow(UnitKind::Synth, unit);
        if (!window)
            continue;
        c.request->code = REQ_MUTE;
        c.request->unit = unit;
        sendRequest(c, window, WM_DRIVER_REQUEST);   // the answer is not looked at
    }
}

// Makes `owner` the output owner; releases the lock in every case.
void switchOwner(ClientContext& c, ListLock& lock, ClientRecord& owner)
{
    ClientShare& share = *g_library.share();
    int slot = recordSlot(readShared(share.outputOwner));
    ClientRecord* previous = slot >= 0 ? &share.clients[slot] : nullptr;
    if (previous == &owner) {
        lock.release();
        return;
    }
    dprintf(L"ZEL32: switch from client %x to %x\n", unsigned(uintptr_t(previous)), unsigned(uintptr_t(&owner)));
    share.outputOwner = offsetOf(share, owner);
    if (previous) {
        for (int32_t& idle : previous->synthIdle)
            idle = 1;
        if (previous->mode != CLIENT_MODE_ALWAYS)
            notify(*previous, NOTIFY_OUTPUT_LOST, 0);
    }
    lock.release();
    muteEverySynth(c);
}

// A background client asks the foreground client whether it wants to keep
// the output, and waits a moment for ZelRespond with the lock released.
bool askForAnswer(ListLock& lock, ClientRecord& foreground)
{
    lock.release();
    foreground.responded = 0;
    notify(foreground, NOTIFY_QUERY_OUTPUT, 0);
    DWORD posted = GetTickCount();
    while (!volatileRead(foreground.responded) && GetTickCount() - posted < ANSWER_WAIT_MS)
        Sleep(ANSWER_POLL_MS);
    bool answered = volatileRead(foreground.responded) != 0;
    lock.acquire();
    return answered;
}

bool claimAsBackground(ClientContext& c, ListLock& lock, DWORD focus)
{
    ClientShare& share = *g_library.share();
    ClientRecord& own = *c.record;
    if (own.focusProcessId == focus) {
        switchOwner(c, lock, own);
        return true;
    }
    ClientRecord* foreground = firstWithFocus(share, focus);
    if (!foreground) {
        switchOwner(c, lock, own);
        return true;
    }
    int slots[MAX_CLIENTS];
    int n = collectLinkedSlots(share, slots);
    for (int i = 0; i < n; ++i)
        if (&share.clients[slots[i]] != foreground)
            share.clients[slots[i]].active = 0;
    if (foreground->mode != CLIENT_MODE_FOREGROUND_FIRST && foreground->active != 1) {
        if (!askForAnswer(lock, *foreground)) {
            switchOwner(c, lock, own);
            return true;
        }
        // The focus may have moved while we waited.
        foreground = firstWithFocus(share, focus);
        if (!foreground || !foreground->active) {
            switchOwner(c, lock, own);
            return true;
        }
    }
    foreground->active = 0;
    if (own.keepOutput || taskSwitcherVisible()) {
        switchOwner(c, lock, own);
        return true;
    }
    switchOwner(c, lock, *foreground);
    return false;
}

// True when a claim would change nothing: the caller already owns the output
// and would write nothing. Read without the lock, so a steady speaker pays no
// lock per call; the answer is the one a locked claim at the moment of the
// first read would give (the owner can only come back to us by our own claim).
bool alreadySettled(ClientShare& share, const ClientRecord& own, DWORD focus)
{
    if (readShared(share.outputOwner) != offsetOf(share, own))
        return false;
    if (own.mode == CLIENT_MODE_BACKGROUND)
        return own.focusProcessId == focus || !firstWithFocus(share, focus);
    if (volatileRead(own.active) != 1)
        return false;
    return own.mode == CLIENT_MODE_ALWAYS || (own.focusProcessId == focus && !taskSwitcherVisible());
}

bool claim(ClientContext& c, DWORD focus)
{
    ListLock lock(c.semaphore.get());
    ClientRecord& own = *c.record;
    if (own.mode == CLIENT_MODE_BACKGROUND)
        return claimAsBackground(c, lock, focus);
    if ((own.focusProcessId == focus && !taskSwitcherVisible()) || own.mode == CLIENT_MODE_ALWAYS) {
        own.active = 1;
        switchOwner(c, lock, own);
        return true;
    }
    return false;
}

} // namespace

Claim claimOutput(ClientContext& c)
{
    if (!c.record)
        return Claim::Refused;
    DWORD focus = focusProcess();
    if (!focus || alreadySettled(*g_library.share(), *c.record, focus))
        return Claim::Granted;   // nothing to arbitrate, or nothing would change
    if (!g_library.liveServerWindow())
        return Claim::NoServer;
    return claim(c, focus) ? Claim::Granted : Claim::Refused;
}

int32_t claimFailure(Claim claim) { return claim == Claim::NoServer ? RESULT_NOT_CONNECTED : RESULT_OUTPUT_REFUSED; }

} // namespace zel::client

using zel::client::g_library;

ZEL_API void __stdcall ZelRespond()
{
    if (zel::client::ClientContext* c = g_library.context())
        if (c->record)
            c->record->responded = 1;
}

ZEL_API int32_t __stdcall ZelPassKeyOn(uint32_t wParam, int32_t lParam)
{
    using namespace zel;
    client::ClientContext* c = g_library.context();
    if (!c || !g_library.share())
        return 0;
    ClientShare& share = *g_library.share();
    SemaphoreLock lock(c->semaphore.get());
    int slots[MAX_CLIENTS];
    int n = collectLinkedSlots(share, slots);
    uint32_t unit = (wParam >> 8) & 0xFF;
    for (int i = 0; i < n; ++i) {
        const ClientRecord& r = share.clients[slots[i]];
        if (r.mode != CLIENT_MODE_BACKGROUND)
            continue;
        // Only the first background client is asked; one that has not opened
        // the unit drops the event.
        if (unit >= 1 && unit < uint32_t(MAX_UNITS) && r.brailleOpen[unit])
            client::notify(r, wParam, lParam);
        break;
    }
    return 1;
}
