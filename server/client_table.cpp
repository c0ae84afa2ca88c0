#include "client_table.h"

#include <cstring>
#include <cwchar>

#include "zel/common/slot.h"
#include "zel/common/client_list.h"
#include "zel/common/debug_output.h"
#include "zel/common/semaphore_lock.h"
#include "zel/names.h"

namespace zel::server {
namespace {

void setSlot(Slot& slot, const void* value) { slot = toSlot(value); }

} // namespace

bool processIsGone(DWORD processId)
{
    if (processId == 0)
        return true;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;   // no such process; denied means alive
    bool gone = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

LRESULT ClientTable::attach(DWORD channelId, DWORD processId)
{
    dprintf(L"ZEL: Attach32 Request...\n");
    if (processIsGone(processId)) {
        // A record for a process that does not exist could never be detached.
        dprintf(L"ZEL: Attachment failed\n");
        return 0;
    }
    LRESULT reply = 0;
    {
        SemaphoreLock lock(semaphore_);
        // A client that ended while we could not hear its detach (we were busy
        // or hung) must not keep its slot, nor receive keys as a background client.
        reclaimDeadClients();
        int slot = -1;
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            if (!share_->slotUsed[i]) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            dprintf(L"ZEL: Attachment failed\n");
            return 0;
        }
        share_->slotUsed[slot] = 1;
        attachRecord(slot, channelId, processId, true);
        reply = LRESULT(share_->clients[slot].attachReply.low);
    }
    dprintf(L"ZEL: Client Attached\n");
    return reply;
}

bool ClientTable::attachRecord(int slot, DWORD channelId, DWORD processId, bool fresh)
{
    ClientRecord& record = share_->clients[slot];
    SharedMapping& channel = private_[slot].channel;
    channel.close();
    record.channelView = {};
    record.channelMapping = {};

    wchar_t name[32];
    swprintf(name, 32, names::CHANNEL_FORMAT, static_cast<unsigned>(channelId));
    if (!channel.create(name, sizeof(ClientChannel))) {
        // A record that cannot be served is neither kept nor left linked.
        if (!fresh)
            unlink(*share_, slot);
        share_->slotUsed[slot] = 0;
        record.attachReply = {};
        return false;
    }
    if (fresh) {
        // Nothing of an earlier client of this slot survives, output flags included.
        std::memset(&record, 0, sizeof record);
    }
    auto* view = channel.as<uint8_t>();
    record.channelId = channelId;
    setSlot(record.channelView, view);
    setSlot(record.auxPointer, view + offsetof(ClientChannel, aux));
    setSlot(record.dataPointer, view + offsetof(ClientChannel, data));
    record.processId = processId;
    record.focusProcessId = processId;
    record.reserved40 = {};
    setSlot(record.channelMapping, channel.mapping.get());
    record.attachReply = record.channelMapping;
    if (fresh)
        linkAtHead(*share_, slot);
    return true;
}

void ClientTable::detach(int32_t offset)
{
    dprintf(L"ZEL: Detach32 Request...\n");
    {
        SemaphoreLock lock(semaphore_);
        if (isLinked(*share_, offset)) {
            int slot = recordSlot(offset);
            detachRecord(slot);
            share_->slotUsed[slot] = 0;
        }
    }
    dprintf(L"ZEL: Client Detached\n");
}

void ClientTable::detachRecord(int slot)
{
    private_[slot].channel.close();
    ClientRecord& record = share_->clients[slot];
    record.channelView = {};
    record.dataPointer = {};
    record.auxPointer = {};
    record.channelMapping = {};
    unlink(*share_, slot);
}

int ClientTable::reclaimDeadClients()
{
    int slots[MAX_CLIENTS];
    int n = collectLinkedSlots(*share_, slots);
    bool linked[MAX_CLIENTS] = {};
    int reclaimed = 0;
    for (int i = 0; i < n; ++i) {
        linked[slots[i]] = true;
        if (processIsGone(share_->clients[slots[i]].processId)) {
            dprintf(L"ZEL: Reclaiming the record of ended process %u\n",
                    static_cast<unsigned>(share_->clients[slots[i]].processId));
            detachRecord(slots[i]);
            share_->slotUsed[slots[i]] = 0;
            ++reclaimed;
        }
    }
    // A slot taken but on no list belongs to nobody (a server died while attaching).
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        if (share_->slotUsed[i] && !linked[i]) {
            private_[i].channel.close();
            share_->slotUsed[i] = 0;
            ++reclaimed;
        }
    }
    return reclaimed;
}

void ClientTable::reattachSurvivors()
{
    SemaphoreLock lock(semaphore_);
    reclaimDeadClients();
    int slots[MAX_CLIENTS];
    int n = collectLinkedSlots(*share_, slots);
    for (int i = 0; i < n; ++i) {
        ClientRecord& record = share_->clients[slots[i]];
        attachRecord(slots[i], record.channelId, record.processId, false);
    }
}

void ClientTable::releaseAll()
{
    for (Private& p : private_)
        p.channel.close();
}

ClientChannel* ClientTable::channelOf(int32_t offset)
{
    // Our own record of the attached channels decides: no walk of the shared
    // list and no lock on the path of every request.
    int slot = recordSlot(offset);
    if (slot < 0)
        return nullptr;
    return private_[slot].channel.as<ClientChannel>();
}

bool ClientTable::anyAttached() const
{
    return readShared(share_->firstClient) != NO_RECORD;
}

void ClientTable::notifyAll(int code)
{
    dprintf(L"ZEL: NotifyAllClients()\n");
    HWND windows[MAX_CLIENTS] = {};
    UINT messages[MAX_CLIENTS] = {};
    DWORD processes[MAX_CLIENTS] = {};
    int n = 0;
    {
        SemaphoreLock lock(semaphore_);
        int slots[MAX_CLIENTS];
        int count = collectLinkedSlots(*share_, slots);
        for (int i = 0; i < count; ++i) {
            const ClientRecord& record = share_->clients[slots[i]];
            windows[n] = fromSlot<HWND>(record.clientWindow);
            messages[n] = record.notifyMessage;
            processes[n] = record.processId;
            ++n;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!windows[i])
            continue;
        // Notifications go only to a window of the record's own process.
        DWORD owner = 0;
        GetWindowThreadProcessId(windows[i], &owner);
        if (owner != processes[i])
            continue;
        PostMessageW(windows[i], messages[i], WPARAM(code), 0);
    }
}

} // namespace zel::server
