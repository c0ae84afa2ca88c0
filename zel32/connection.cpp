// Connecting a client (ZelInitEx, ZelInit) and ending it (ZelEnd).
#include <cwchar>

#include "library.h"
#include "local_capture.h"
#include "server_start.h"
#include "zel/common/slot.h"
#include "zel/codes.h"
#include "zel/common/client_list.h"
#include "zel/common/debug_output.h"
#include "zel/common/semaphore_lock.h"
#include "zel/names.h"
#include "zel/zel32.h"

namespace zel::client {
namespace {

constexpr uint32_t PROCESS_CONTEXT_BIT = ZEL_PROCESS_CONTEXT;

// False when an object of the older share's name exists, a mapping or any
// other kind. Looked up without creating anything: a probe object of our
// own would make a concurrent ZelInit elsewhere see the name taken.
bool olderShareNameFree()
{
    HANDLE existing = OpenFileMappingW(FILE_MAP_READ, FALSE, names::CLIENT_SHARE_OLD);
    if (existing) {
        CloseHandle(existing);
        return false;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The linked record the server made for this thread of this process.
ClientRecord* findOwnRecord(ClientShare& share, DWORD channelId)
{
    int slots[MAX_CLIENTS];
    int n = collectLinkedSlots(share, slots);
    for (int i = 0; i < n; ++i) {
        ClientRecord& r = share.clients[slots[i]];
        if (r.channelId == channelId && r.processId == GetCurrentProcessId())
            return &r;
    }
    return nullptr;
}

int32_t attach(ClientContext& c, HWND server, HWND notifyWindow, uint32_t notifyMessage, uint32_t mode)
{
    c.semaphore.reset(CreateSemaphoreW(nullptr, 1, 1, g_library.semaphoreName()));
    c.dialogCode = 0;

    DWORD_PTR reply = 0;
    if (!callServer(server, WM_CLIENT_ATTACH, c.channelId, GetCurrentProcessId(), reply) || reply == 0)
        return RESULT_NOT_CONNECTED;

    wchar_t name[32];
    swprintf(name, 32, names::CHANNEL_FORMAT, static_cast<unsigned>(c.channelId));
    if (!c.channel.create(name, sizeof(ClientChannel)))
        return RESULT_NOT_CONNECTED;
    auto* view = c.channel.as<uint8_t>();
    c.request = reinterpret_cast<RequestHeader*>(view);
    c.data = view + offsetof(ClientChannel, data);
    c.aux = view + offsetof(ClientChannel, aux);

    SemaphoreLock lock(c.semaphore.get());
    ClientShare& share = *g_library.share();
    ClientRecord* record = findOwnRecord(share, c.channelId);
    if (!record) {
        // A working server links the record before it answers.
        dprintf(L"ZEL32: internal error: no client record for thread %x after the attach\n",
                static_cast<unsigned>(c.channelId));
        return RESULT_NOT_CONNECTED;
    }
    record->clientWindow = toSlot(notifyWindow);
    record->notifyMessage = notifyMessage & 0xFFFF;
    record->active = 0;
    record->mode = mode & ~PROCESS_CONTEXT_BIT;
    for (int unit = 0; unit < MAX_UNITS; ++unit) {
        record->lastIndex[unit] = 0;
        record->indexFlags[unit] = 0;
        record->synthIdle[unit] = 1;
    }
    c.record = record;
    return 0;
}

int32_t initEx(uint32_t mode, HWND notifyWindow, uint32_t notifyMessage, const InstallRecord* record)
{
    ClientShare* share = g_library.share();
    if (!share || share->size != CLIENT_SHARE_SIZE)
        return RESULT_INCOMPATIBLE;
    if (!g_library.onWinlogonDesktop() && !olderShareNameFree())
        return RESULT_INCOMPATIBLE;
    g_library.cacheTaskSwitcher(FindWindowW(L"#32771", nullptr));

    if (!g_library.liveServerWindow()) {
        if (int32_t result = startServer(record))
            return result;
    }
    HWND server = g_library.namedServerWindow();
    DWORD_PTR version = 0;
    if (!callServer(server, WM_QUERY_VERSION, 0, 0, version))
        return RESULT_NOT_CONNECTED;
    if (version != DWORD_PTR(BUILD_NUMBER))
        return RESULT_INCOMPATIBLE;

    if (g_library.context())
        return RESULT_ALREADY_CONNECTED;
    ClientContext* c = g_library.newContext((mode & PROCESS_CONTEXT_BIT) != 0);
    if (!c)
        return RESULT_BAD_REQUEST;
    // After a failure from here on the context stays, without a record, until ZelEnd.
    return attach(*c, server, notifyWindow, notifyMessage, mode);
}

} // namespace

int Library::end(ClientContext* c, bool fromLoader)
{
    if (!c)
        return 0;
    HWND server = liveServerWindow();
    // A context that never completed its attach has nothing for a later
    // server to re-attach: it always ends, and a record the server may have
    // made for it before the attach broke off is detached too.
    int32_t offset = NO_RECORD;
    if (c->record) {
        if (!server)
            return 0;   // the context waits for the next server
        offset = recordOffset(*c);
    } else if (server) {
        SemaphoreLock lock(c->semaphore ? c->semaphore.get() : nullptr);
        if (ClientRecord* stray = findOwnRecord(*share(), c->channelId))
            offset = int32_t(reinterpret_cast<uint8_t*>(stray) - reinterpret_cast<uint8_t*>(share()->clients));
    }

    c->channel.close();
    c->request = nullptr;
    c->data = c->aux = nullptr;
    if (server && offset != NO_RECORD) {
        // Bounded, so a hung server never holds up the thread or the process
        // that is ending; the server still handles the message when it wakes.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(server, WM_CLIENT_DETACH, 0, offset, fromLoader ? SMTO_BLOCK : SMTO_NORMAL,
                            DETACH_TIMEOUT_MS, &ignored);
    }
    capture::endContext(*c);
    dropContext(c);
    return 1;
}

} // namespace zel::client

using zel::client::g_library;

ZEL_API int32_t __stdcall ZelInitEx(uint32_t mode, HWND notifyWindow, uint32_t notifyMessage,
                                    const zel::InstallRecord* record)
{
    return zel::client::initEx(mode, notifyWindow, notifyMessage, record);
}

ZEL_API int32_t __stdcall ZelInit(uint32_t mode, HWND notifyWindow, uint32_t notifyMessage)
{
    return zel::client::initEx(mode, notifyWindow, notifyMessage, nullptr);
}

ZEL_API int32_t __stdcall ZelEnd()
{
    return g_library.end(g_library.context(), false);
}
