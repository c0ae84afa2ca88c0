// Walking and linking the client list in the client shared memory.
//
// Every process can write the share, so offsets read from it are checked
// before use (a multiple of the record size inside the 32 slots) and every
// walk stops after 32 steps: a corrupt list ends a walk, it never crashes or
// loops. Platform-free.
#pragma once
#include <cstdint>

#include "zel/client_share.h"

namespace zel {

constexpr int32_t RECORD_SIZE = int32_t(sizeof(ClientRecord));

// Slot index of a record offset, or -1 when the offset names no slot.
constexpr int recordSlot(int32_t offset)
{
    if (offset < 0 || offset % RECORD_SIZE != 0 || offset / RECORD_SIZE >= MAX_CLIENTS)
        return -1;
    return offset / RECORD_SIZE;
}
constexpr int32_t recordOffset(int slot) { return slot * RECORD_SIZE; }

// Reads one 32-bit field of the share exactly once (other processes may be
// changing it while we look).
inline int32_t readShared(const int32_t& field) { return *static_cast<const volatile int32_t*>(&field); }

// Slots of the linked records, head first: at most 32, each named once, each
// with slotUsed set. Returns how many were found; `wellFormed` (if given)
// tells whether the walk ended cleanly at -1.
int collectLinkedSlots(const ClientShare& share, int (&slots)[MAX_CLIENTS], bool* wellFormed = nullptr);

// True when `offset` names a record that is on the list.
bool isLinked(const ClientShare& share, int32_t offset);

// Links the record of `slot` at the head of the list. Caller holds the
// client-list lock.
void linkAtHead(ClientShare& share, int slot);
// Unlinks the record of `slot`; the neighbours' links are followed only when
// they are valid. Caller holds the client-list lock.
void unlink(ClientShare& share, int slot);

} // namespace zel
