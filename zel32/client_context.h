// One connected client: the thread's (or the process's) channel, its record
// in the client share and the sizes learnt from its braille queries.
#pragma once
#include <windows.h>

#include <cstdint>

#include "zel/braille.h"
#include "zel/client_share.h"
#include "zel/request.h"
#include "zel/common/scoped_handle.h"

namespace zel::client {

struct BrailleUnitSizes {
    uint32_t stripBytes[MAX_STRIPS];
    uint32_t displayBytes;
    uint32_t statusBytes;
};

struct ClientContext {
    SharedMapping channel;             // the client's own handle and view of its channel
    RequestHeader* request = nullptr;
    uint8_t* data = nullptr;
    uint8_t* aux = nullptr;
    ClientRecord* record = nullptr;    // null while the attach has not completed
    ScopedKernelHandle semaphore;      // the client-list semaphore
    uint32_t dialogCode = 0;
    uint32_t stripCount[MAX_UNITS] = {};
    BrailleUnitSizes brailleSizes[MAX_UNITS] = {};

    DWORD channelId = 0;               // the thread that attached; names the channel
    bool processWide = false;
};

} // namespace zel::client
