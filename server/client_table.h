// The server's side of the client list: attach, detach, re-attach and
// notifications. The channel views and mapping handles live here, in the
// server's own memory; the copies written into the share are never read back,
// so no client can make the server use an address of its choosing.
#pragma once
#include <windows.h>

#include "zel/client_share.h"
#include "zel/request.h"
#include "zel/common/scoped_handle.h"

namespace zel::server {

class ClientTable {
public:
    void bind(ClientShare* share, HANDLE semaphore) { share_ = share; semaphore_ = semaphore; }

    // WM_CLIENT_ATTACH: the attach reply (the channel mapping handle) or 0.
    LRESULT attach(DWORD channelId, DWORD processId);
    // WM_CLIENT_DETACH: an offset that is not on the list changes nothing.
    void detach(int32_t offset);
    // Start-up with a share that survived: re-creates the channels of the
    // linked records; records that fail, or whose process is gone, are freed.
    void reattachSurvivors();
    // Detaches every client (the server is stopping).
    void releaseAll();

    // The channel of a linked record, or null when the offset names none.
    ClientChannel* channelOf(int32_t offset);
    bool anyAttached() const;
    void notifyAll(int code);

private:
    struct Private {
        SharedMapping channel;
    };

    bool attachRecord(int slot, DWORD channelId, DWORD processId, bool fresh);
    void detachRecord(int slot);
    int reclaimDeadClients();

    ClientShare* share_ = nullptr;
    HANDLE semaphore_ = nullptr;
    Private private_[MAX_CLIENTS];
};

bool processIsGone(DWORD processId);

} // namespace zel::server
