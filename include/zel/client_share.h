// The client shared memory: the server window, the client list, the unit
// tables and the load statistics.
#pragma once
#include <cstddef>
#include "zel/codes.h"
#include "zel/platform_types.h"

namespace zel {

#pragma pack(push, 4)
// Takes the last 32 bytes of the share, 35384 to 35416, so a field added here changes the size of
// the whole block.
struct LoadStatistics {
    uint32_t driversLoaded;
    uint32_t driversWithoutUnits;
    uint32_t driversNotLoaded;
    uint32_t synthUnitTotal;
    uint32_t brailleUnitTotal;
    uint32_t driversFailed;
    uint32_t driversPending;
    uint32_t reserved;
};

// Records link to each other by offset because a pointer would hold only in the process that
// stored it: the share may be mapped at a different address in each one.
struct ClientRecord {
    int32_t next;             // record offset, -1 at the end
    int32_t prev;             // record offset, -1 at the head
    Slot clientWindow;
    Slot channelView;         // server-private slots: never trusted by the server,
    Slot dataPointer;         // which keeps its own copies (see server/client_table)
    Slot auxPointer;
    Slot reserved40;
    Slot channelMapping;
    Slot attachReply;
    Slot reserved64;
    uint32_t channelId;
    uint32_t processId;
    // The three byte arrays run from 80 to 272, which makes MAX_UNITS 64. That is a multiple of
    // four, so the 32-bit arrays behind them start without padding.
    uint8_t synthOpen[MAX_UNITS];
    uint8_t synthLocal[MAX_UNITS];
    uint8_t brailleOpen[MAX_UNITS];
    int32_t lastIndex[MAX_UNITS];
    int32_t indexFlags[MAX_UNITS];
    int32_t synthIdle[MAX_UNITS];
    uint32_t notifyMessage;
    uint32_t mode;            // ClientMode
    uint32_t active;
    uint32_t responded;
    uint32_t keepOutput;
    uint32_t focusProcessId;
};

constexpr uint32_t CLIENT_SHARE_SIZE = 35416;
// Zero-filled memory does not read as this value, so links have to be set to it explicitly before
// a list is walked.
constexpr int32_t NO_RECORD = -1;

struct ClientShare {
    uint32_t size;
    uint32_t reserved4;
    Slot serverWindow;
    int32_t firstClient;
    int32_t outputOwner;
    // Has as many entries as clients: bytes 24 to 56, so MAX_CLIENTS is 32.
    uint8_t slotUsed[MAX_CLIENTS];
    Slot synthUnits[MAX_UNITS];
    Slot brailleUnits[MAX_UNITS];
    int32_t synthParamCount[MAX_UNITS];
    // Entry i starts at 1336 + i * 1064; entry 2, for example, at 3464.
    ClientRecord clients[MAX_CLIENTS];
    LoadStatistics loadStatistics;
};
#pragma pack(pop)

static_assert(sizeof(LoadStatistics) == 32);

static_assert(sizeof(ClientRecord) == 1064);
static_assert(offsetof(ClientRecord, clientWindow) == 8);
static_assert(offsetof(ClientRecord, channelMapping) == 48);
static_assert(offsetof(ClientRecord, attachReply) == 56);
static_assert(offsetof(ClientRecord, channelId) == 72);
static_assert(offsetof(ClientRecord, processId) == 76);
static_assert(offsetof(ClientRecord, synthOpen) == 80);
static_assert(offsetof(ClientRecord, synthLocal) == 144);
static_assert(offsetof(ClientRecord, brailleOpen) == 208);
static_assert(offsetof(ClientRecord, lastIndex) == 272);
static_assert(offsetof(ClientRecord, indexFlags) == 528);
static_assert(offsetof(ClientRecord, synthIdle) == 784);
static_assert(offsetof(ClientRecord, notifyMessage) == 1040);
static_assert(offsetof(ClientRecord, mode) == 1044);
static_assert(offsetof(ClientRecord, keepOutput) == 1056);
static_assert(offsetof(ClientRecord, focusProcessId) == 1060);

// Ties the literal size to both limits: 1336 + 32 * 1064 + 32 = 35416. Raising MAX_UNITS or
// MAX_CLIENTS moves the fields behind the arrays and stops the build here.
static_assert(sizeof(ClientShare) == CLIENT_SHARE_SIZE);
static_assert(offsetof(ClientShare, serverWindow) == 8);
static_assert(offsetof(ClientShare, firstClient) == 16);
static_assert(offsetof(ClientShare, outputOwner) == 20);
static_assert(offsetof(ClientShare, slotUsed) == 24);
static_assert(offsetof(ClientShare, synthUnits) == 56);
static_assert(offsetof(ClientShare, brailleUnits) == 568);
static_assert(offsetof(ClientShare, synthParamCount) == 1080);
static_assert(offsetof(ClientShare, clients) == 1336);
static_assert(offsetof(ClientShare, loadStatistics) == 35384);

} // namespace zel
