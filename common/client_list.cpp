/*
 * Maintains the doubly linked list of clients in the shared block, where links are record offsets
 * and the arrays are indexed by slot. The membership test and removal both rely on one bounded
 * walk along `next`, so a looped list cannot hang them.
 */
#include "zel/common/client_list.h"

namespace zel {

int collectLinkedSlots(const ClientShare& share, int (&slots)[MAX_CLIENTS], bool* wellFormed)
{
    bool seen[MAX_CLIENTS] = {};
    int count = 0;
    int32_t offset = readShared(share.firstClient);
    for (int step = 0; step < MAX_CLIENTS && offset != NO_RECORD; ++step) {
        int slot = recordSlot(offset);
        // The sign test must come first, because the slot indexes both arrays.
        if (slot < 0 || seen[slot] || !share.slotUsed[slot])
            break;
        seen[slot] = true;
        slots[count++] = slot;
        offset = readShared(share.clients[slot].next);
    }
    // Links 2 -> 5 -> 2 yield slots 2 and 5, and false here, since the walk stopped on a repeat.
    if (wellFormed)
        *wellFormed = (offset == NO_RECORD);
    return count;
}

bool isLinked(const ClientShare& share, int32_t offset)
{
    int target = recordSlot(offset);
    if (target < 0)
        return false;
    int slots[MAX_CLIENTS];
    int n = collectLinkedSlots(share, slots);
    for (int i = 0; i < n; ++i)
        if (slots[i] == target)
            return true;
    return false;
}

void linkAtHead(ClientShare& share, int slot)
{
    ClientRecord& record = share.clients[slot];
    int32_t oldHead = readShared(share.firstClient);
    int headSlot = recordSlot(oldHead);
    record.prev = NO_RECORD;
    record.next = headSlot >= 0 ? oldHead : NO_RECORD;
    if (headSlot >= 0)
        share.clients[headSlot].prev = recordOffset(slot);
    // Published last, when the record's own links are already set.
    share.firstClient = recordOffset(slot);
}

void unlink(ClientShare& share, int slot)
{
    // The neighbours come from a walk along `next`, not from the record's own
    // `prev`, which a client could have spoiled.
    int slots[MAX_CLIENTS];
    int n = collectLinkedSlots(share, slots);
    for (int i = 0; i < n; ++i) {
        if (slots[i] != slot)
            continue;
        // Removing 7 from 4 -> 7 -> 1 joins 4 and 1 in both directions.
        int32_t successor = i + 1 < n ? recordOffset(slots[i + 1]) : NO_RECORD;
        int32_t predecessor = i > 0 ? recordOffset(slots[i - 1]) : NO_RECORD;
        if (i > 0)
            share.clients[slots[i - 1]].next = successor;
        else
            share.firstClient = successor;
        if (i + 1 < n)
            share.clients[slots[i + 1]].prev = predecessor;
        break;
    }
    // Cleared even when the walk did not reach the slot.
    share.clients[slot].next = NO_RECORD;
    share.clients[slot].prev = NO_RECORD;
}

} // namespace zel
