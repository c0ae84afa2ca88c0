// The client list in the shared memory. Any process can scribble on the
// share, so the cases below are mostly lists that are broken in some way:
// every walk must end, and nothing outside the records may be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zel/common/client_list.h"

namespace {

using zel::ClientShare;
using zel::MAX_CLIENTS;
using zel::NO_RECORD;
using zel::RECORD_SIZE;

// The record size is a literal here, so a changed RECORD_SIZE fails the assertion in RecordSlot
// instead of silently moving the expected offsets. The slot isn't checked: off(32) = 34048 is used
// as the first offset past the records.
constexpr int32_t off(int slot) { return slot * 1064; }

// The two NO_RECORD assignments are needed because zero is a real offset, that of slot 0: an
// all-zero share would claim slot 0 as its head.
std::unique_ptr<ClientShare> emptyShare()
{
    auto share = std::make_unique<ClientShare>();   // value-initialised: all zero
    share->size = zel::CLIENT_SHARE_SIZE;
    share->firstClient = NO_RECORD;
    share->outputOwner = NO_RECORD;
    std::memset(&share->loadStatistics, 0x77, sizeof share->loadStatistics);   // guard behind the records
    return share;
}

// Links `slots` head first by writing the fields directly, so the walks are
// tested without relying on linkAtHead.
void chain(ClientShare& share, const std::vector<int>& slots)
{
    // Links hold byte offsets, not slot numbers, and NO_RECORD marks both ends. An empty vector
    // leaves just the head to set.
    share.firstClient = slots.empty() ? NO_RECORD : off(slots.front());
    for (size_t i = 0; i < slots.size(); ++i) {
        auto& record = share.clients[slots[i]];
        // A walk stops at a record whose slot isn't in use, so an unmarked slot would make the
        // list broken.
        share.slotUsed[slots[i]] = 1;
        record.prev = i == 0 ? NO_RECORD : off(slots[i - 1]);
        record.next = i + 1 == slots.size() ? NO_RECORD : off(slots[i + 1]);
    }
}

// Half open: range(0, 32) names slots 0 to 31.
std::vector<int> range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i)
        v.push_back(i);
    return v;
}

// The slots in list order up to the point where the walk stopped, and whether it stopped at a
// proper end rather than at a bad or repeated link.
struct Walk {
    std::vector<int> slots;
    bool wellFormed;
};

// Nearly every list test looks at the share through this, so the bounds of the returned count are
// checked on each walk.
Walk walk(const ClientShare& share)
{
    int slots[MAX_CLIENTS];
    // No slot has this number, so an entry that is counted but not filled in shows up when the
    // slots are compared.
    for (int& s : slots)
        s = -99;
    bool wellFormed = false;
    int n = zel::collectLinkedSlots(share, slots, &wellFormed);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, MAX_CLIENTS);
    // The checks above don't stop the test, so the count is clamped to keep the copy inside the
    // array even when they fail.
    return {std::vector<int>(slots, slots + std::max(0, std::min(n, MAX_CLIENTS))), wellFormed};
}

// "" when the shares are equal, else where they first differ.
std::string firstDifference(const ClientShare& got, const ClientShare& want)
{
    // Comparing raw bytes also covers the fields no test names. It works because the expected
    // share is made by copying the tested one and editing the copy.
    auto* g = reinterpret_cast<const uint8_t*>(&got);
    auto* w = reinterpret_cast<const uint8_t*>(&want);
    for (size_t i = 0; i < sizeof got; ++i)
        if (g[i] != w[i])
            return "byte " + std::to_string(i) + " of the share";
    return "";
}

// The statistics lie behind the records, so a write that runs past the last record spoils the 0x77
// fill from emptyShare.
bool guardIntact(const ClientShare& share)
{
    auto* raw = reinterpret_cast<const uint8_t*>(&share.loadStatistics);
    for (size_t i = 0; i < sizeof share.loadStatistics; ++i)
        if (raw[i] != 0x77)
            return false;
    return true;
}

// Every record on a well-formed list names its predecessor in prev.
void expectPrevLinksConsistent(const ClientShare& share)
{
    // The walk follows next alone, so wrong prev links don't show in its result and need this
    // separate pass.
    Walk w = walk(share);
    for (size_t i = 0; i < w.slots.size(); ++i)
        EXPECT_EQ(share.clients[w.slots[i]].prev, i == 0 ? NO_RECORD : off(w.slots[i - 1])) << "slot " << w.slots[i];
}

// --- record offsets ---

struct SlotCase {
    // Slot is -1 for an offset that must be refused.
    int32_t offset;
    int slot;
};
// The refused offsets cover both conditions. 1063 and 1065 lie in range but off the multiples of
// 1064, while off(32) and -1064 are multiples but out of range, so a remainder test alone would
// let them through.
const SlotCase SLOT_CASES[] = {
    {0, 0}, {1064, 1}, {off(31), 31},
    {NO_RECORD, -1}, {off(32), -1}, {off(33), -1}, {1, -1}, {1063, -1}, {1065, -1}, {off(31) + 4, -1},
    {-1064, -1}, {-off(31), -1}, {INT32_MIN, -1}, {INT32_MAX, -1}, {int32_t(sizeof(ClientShare)), -1},
};

TEST(RecordSlot, AcceptsOnlyRecordStartsInsideTheSlots)
{
    // Fatal, since the offsets in the table are worked out from this size.
    ASSERT_EQ(RECORD_SIZE, 1064);
    for (const auto& c : SLOT_CASES) {
        EXPECT_EQ(zel::recordSlot(c.offset), c.slot) << "offset " << c.offset;
        // Only a valid slot can be turned back into an offset, and it must give the one it came
        // from.
        if (c.slot >= 0) {
            EXPECT_EQ(zel::recordOffset(c.slot), c.offset);
        }
    }
}

// --- walks over good and broken lists ---

struct WalkCase {
    // Also becomes part of the test's name, so it must be unique and consist of letters, digits
    // and underscores.
    const char* name;
    // Receives the share from emptyShare and builds the list, usually a sound one that is then
    // damaged in one place.
    std::function<void(ClientShare&)> setUp;
    std::vector<int> slots;
    bool wellFormed;
};

// The slots expected from a broken list are those met before the bad link: in next_unaligned
// record 1 points to 2128 + 2 = 2130, so 0 and 1 remain. A cycle ends when a link returns to a
// record already met, so self_loop yields slot 2 once. all_32 and cycle_through_all_32 collect the
// same slots and differ only in the link after the last one, so a full array alone doesn't tell
// whether the list is sound.
const WalkCase WALK_CASES[] = {
    {"empty", [](ClientShare&) {}, {}, true},
    {"one", [](ClientShare& s) { chain(s, {5}); }, {5}, true},
    {"three_in_any_slot_order", [](ClientShare& s) { chain(s, {3, 0, 31}); }, {3, 0, 31}, true},
    {"all_32", [](ClientShare& s) { chain(s, range(0, 32)); }, range(0, 32), true},
    {"prev_links_do_not_matter", [](ClientShare& s) {
         chain(s, {2, 7, 1});
         s.clients[7].prev = 12345;
         s.clients[1].prev = off(1);
     }, {2, 7, 1}, true},
    {"head_unaligned", [](ClientShare& s) { chain(s, {0}); s.firstClient = 7; }, {}, false},
    {"head_below_minus_one", [](ClientShare& s) { chain(s, {0}); s.firstClient = -2; }, {}, false},
    {"head_past_the_slots", [](ClientShare& s) { s.firstClient = off(32); s.slotUsed[0] = 1; }, {}, false},
    {"head_int_min", [](ClientShare& s) { s.firstClient = INT32_MIN; }, {}, false},
    {"head_slot_unused", [](ClientShare& s) { chain(s, {4}); s.slotUsed[4] = 0; }, {}, false},
    {"next_unaligned", [](ClientShare& s) { chain(s, {0, 1, 2}); s.clients[1].next = off(2) + 2; }, {0, 1}, false},
    {"next_past_the_slots", [](ClientShare& s) { chain(s, {0, 1}); s.clients[1].next = off(32); }, {0, 1}, false},
    {"next_negative_multiple", [](ClientShare& s) { chain(s, {3, 4}); s.clients[4].next = -off(2); }, {3, 4}, false},
    {"next_names_unused_slot", [](ClientShare& s) { chain(s, {0, 1, 2}); s.slotUsed[2] = 0; }, {0, 1}, false},
    {"self_loop", [](ClientShare& s) { chain(s, {2}); s.clients[2].next = off(2); }, {2}, false},
    {"cycle_to_head", [](ClientShare& s) { chain(s, {0, 1, 2}); s.clients[2].next = off(0); }, {0, 1, 2}, false},
    {"cycle_into_middle", [](ClientShare& s) { chain(s, {4, 5, 6, 7}); s.clients[7].next = off(5); }, {4, 5, 6, 7}, false},
    {"cycle_through_all_32", [](ClientShare& s) { chain(s, range(0, 32)); s.clients[31].next = off(0); }, range(0, 32), false},
    {"all_32_then_garbage", [](ClientShare& s) { chain(s, range(0, 32)); s.clients[31].next = 99; }, range(0, 32), false},
};

// googletest picks this up when it reports a parameter, which shows the case's name instead of a
// dump of the struct's bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTable : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTable, EndsAndNamesEachLinkedRecordOnce)
{
    const WalkCase& c = GetParam();
    auto share = emptyShare();
    c.setUp(*share);
    Walk w = walk(*share);
    EXPECT_EQ(w.slots, c.slots);
    EXPECT_EQ(w.wellFormed, c.wellFormed);
    EXPECT_TRUE(guardIntact(*share));
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkTable, ::testing::ValuesIn(WALK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the last argument the caller still gets the count and the slots, but no word on whether
// the list was sound.
TEST(CollectLinkedSlots, WellFormedIsOptional)
{
    auto share = emptyShare();
    chain(*share, {6, 9});
    int slots[MAX_CLIENTS];
    EXPECT_EQ(zel::collectLinkedSlots(*share, slots), 2);
    EXPECT_EQ(slots[0], 6);
    EXPECT_EQ(slots[1], 9);
}

// Being linked means being reached from the head. Slots 12 and 20 are in use and their own links
// are intact, yet they don't count once the link before them is bad. An offset that is no record
// start is simply not linked.
TEST(IsLinked, OnlyRecordsTheWalkReaches)
{
    auto share = emptyShare();
    chain(*share, {3, 8, 12, 20});
    share->slotUsed[4] = 1;                        // taken but never linked
    share->clients[8].next = off(8) + 1;           // 12 and 20 are cut off by a bad link

    EXPECT_TRUE(zel::isLinked(*share, off(3)));
    // The damaged link is the one leading out of record 8, so 8 itself is still reached.
    EXPECT_TRUE(zel::isLinked(*share, off(8)));
    EXPECT_FALSE(zel::isLinked(*share, off(12)));
    EXPECT_FALSE(zel::isLinked(*share, off(20)));
    EXPECT_FALSE(zel::isLinked(*share, off(4)));
    EXPECT_FALSE(zel::isLinked(*share, NO_RECORD));
    EXPECT_FALSE(zel::isLinked(*share, off(3) + 1));
    EXPECT_FALSE(zel::isLinked(*share, off(32)));
    EXPECT_FALSE(zel::isLinked(*share, INT32_MIN));
}

// --- linking ---

TEST(LinkAtHead, NewRecordsGoToTheHeadWithBothLinksSet)
{
    auto share = emptyShare();
    // Each record goes in front of the last, so linking 4, 9, 2 reads back as 2, 9, 4. The slot is
    // marked as used first, or the walk would refuse the record.
    for (int slot : {4, 9, 2}) {
        share->slotUsed[slot] = 1;
        share->clients[slot].next = 777;   // stale links from an earlier client
        share->clients[slot].prev = 777;
        zel::linkAtHead(*share, slot);
    }
    EXPECT_EQ(share->firstClient, off(2));
    Walk w = walk(*share);
    EXPECT_EQ(w.slots, (std::vector<int>{2, 9, 4}));
    EXPECT_TRUE(w.wellFormed);
    // Shows that linking also updated the old head: 4 must now name 9 in prev, and 9 must name 2.
    expectPrevLinksConsistent(*share);
}

TEST(LinkAtHead, CorruptHeadIsDroppedNotFollowed)
{
    for (int32_t head : {off(32), off(40), 7, -5, -off(1), INT32_MAX, INT32_MIN}) {
        auto share = emptyShare();
        share->firstClient = head;
        share->slotUsed[1] = 1;
        // Copied after the bad head and the slot mark are in place, so the three fields set below
        // are the only ones linkAtHead may change. The new record ends the list, since carrying
        // the old head over into next would keep the damage alive.
        auto want = std::make_unique<ClientShare>(*share);
        want->firstClient = off(1);
        want->clients[1].next = NO_RECORD;
        want->clients[1].prev = NO_RECORD;

        zel::linkAtHead(*share, 1);
        EXPECT_EQ(firstDifference(*share, *want), "") << "old head " << head;
    }
}

// --- unlinking ---

struct UnlinkCase {
    // The list before the call, the slot to take out and the list afterwards. The slot needn't be
    // on the list.
    const char* name;
    std::vector<int> list;
    int slot;
    std::vector<int> after;
};
const UnlinkCase UNLINK_CASES[] = {
    {"head", {5, 17, 2, 30}, 5, {17, 2, 30}},
    {"middle", {5, 17, 2, 30}, 2, {5, 17, 30}},
    {"tail", {5, 17, 2, 30}, 30, {5, 17, 2}},
    {"only", {11}, 11, {}},
    {"not_on_list", {5, 17}, 9, {5, 17}},
    {"from_a_full_list", range(0, 32), 31, range(0, 31)},
};

void PrintTo(const UnlinkCase& c, std::ostream* os) { *os << c.name; }

class UnlinkTable : public ::testing::TestWithParam<UnlinkCase> {};

TEST_P(UnlinkTable, RemovesTheRecordAndJoinsItsNeighbours)
{
    const UnlinkCase& c = GetParam();
    auto share = emptyShare();
    chain(*share, c.list);
    // Needed for not_on_list, where chain hasn't marked the slot. The others are marked already.
    share->slotUsed[c.slot] = 1;
    zel::unlink(*share, c.slot);

    Walk w = walk(*share);
    EXPECT_EQ(w.slots, c.after);
    EXPECT_TRUE(w.wellFormed);
    expectPrevLinksConsistent(*share);
    // A removed record must not keep links to its old neighbours. In not_on_list both links start
    // as 0, which names slot 0, so they have to be reset there too.
    EXPECT_EQ(share->clients[c.slot].next, NO_RECORD);
    EXPECT_EQ(share->clients[c.slot].prev, NO_RECORD);
    EXPECT_TRUE(guardIntact(*share));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnlinkTable, ::testing::ValuesIn(UNLINK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Record 2 claims 30 as its predecessor. Going by that would change 30 and leave 17 pointing at
// the removed record, whereas the walk from the head finds 17 in front of 2 and joins 17 to 30.
TEST(Unlink, NeighboursComeFromTheWalkNotFromASpoiledPrev)
{
    auto share = emptyShare();
    chain(*share, {5, 17, 2, 30});
    share->clients[2].prev = off(30);   // a client wrote nonsense into its record
    auto want = std::make_unique<ClientShare>(*share);
    want->clients[17].next = off(30);
    want->clients[30].prev = off(17);
    want->clients[2].next = NO_RECORD;
    want->clients[2].prev = NO_RECORD;

    zel::unlink(*share, 2);
    EXPECT_EQ(firstDifference(*share, *want), "");
}

// Broken lists: unlinking must end, write only inside the records, never
// copy a bad link into the list, and leave the record off the list once its
// slot is released as the server does after unlinking.
struct BrokenUnlinkCase {
    const char* name;
    std::function<void(ClientShare&)> setUp;
    int slot;
    // Both this and wellFormedAfter describe the list once the slot has been released as well.
    std::vector<int> after;
    bool wellFormedAfter;
};
// In range(0, 32) each number stands at its own index, so erasing by position removes that slot.
std::vector<int> allBut(int slot)
{
    std::vector<int> v = range(0, 32);
    v.erase(v.begin() + slot);
    return v;
}
// Damage elsewhere stays: in cycle_back_to_the_record 0 is joined to 2, but 2 still points at
// released slot 1, so the walk ends there unsound. Damage in the removed record goes with it: the
// self loop leaves an empty, sound list, and in bad_link_after_the_record 0 gets NO_RECORD instead
// of off(32), which makes the list sound but cuts off record 2. If the walk can't reach the
// record, as in record_slot_unused, the links in front of it remain as they were.
const BrokenUnlinkCase BROKEN_UNLINK_CASES[] = {
    {"cycle_to_head", [](ClientShare& s) { chain(s, {0, 1, 2}); s.clients[2].next = off(0); }, 1, {0, 2}, false},
    {"cycle_back_to_the_record", [](ClientShare& s) { chain(s, {0, 1, 2}); s.clients[2].next = off(1); }, 1, {0, 2}, false},
    {"self_loop", [](ClientShare& s) { chain(s, {6}); s.clients[6].next = off(6); }, 6, {}, true},
    {"cycle_through_all_32", [](ClientShare& s) { chain(s, range(0, 32)); s.clients[31].next = off(0); }, 16, allBut(16), false},
    {"bad_link_before_the_record", [](ClientShare& s) { chain(s, {0, 1, 2}); s.clients[0].next = 3; }, 2, {0}, false},
    {"bad_link_after_the_record", [](ClientShare& s) { chain(s, {0, 1, 2}); s.clients[1].next = off(32); }, 1, {0}, true},
    {"head_past_the_slots", [](ClientShare& s) { chain(s, {0}); s.firstClient = off(32); }, 0, {}, false},
    {"prev_past_the_slots", [](ClientShare& s) { chain(s, {0, 1}); s.clients[1].prev = off(32); }, 1, {0}, true},
    {"record_slot_unused", [](ClientShare& s) { chain(s, {0, 1, 2}); s.slotUsed[1] = 0; }, 1, {0}, false},
};

void PrintTo(const BrokenUnlinkCase& c, std::ostream* os) { *os << c.name; }

class BrokenUnlinkTable : public ::testing::TestWithParam<BrokenUnlinkCase> {};

TEST_P(BrokenUnlinkTable, EndsAndLeavesTheRecordOffTheList)
{
    const BrokenUnlinkCase& c = GetParam();
    auto share = emptyShare();
    c.setUp(*share);
    zel::unlink(*share, c.slot);
    // Released only after unlinking, because the walk inside unlink can't reach a record in an
    // unused slot. The release matters to the result too: in cycle_back_to_the_record a slot 1
    // still in use would be reached again through record 2.
    share->slotUsed[c.slot] = 0;

    Walk w = walk(*share);
    EXPECT_EQ(w.slots, c.after);
    EXPECT_EQ(w.wellFormed, c.wellFormedAfter);
    EXPECT_FALSE(zel::isLinked(*share, off(c.slot)));
    EXPECT_EQ(share->clients[c.slot].next, NO_RECORD);
    EXPECT_EQ(share->clients[c.slot].prev, NO_RECORD);
    EXPECT_TRUE(guardIntact(*share));
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenUnlinkTable, ::testing::ValuesIn(BROKEN_UNLINK_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientList, LinkAndUnlinkEverySlotKeepsAWellFormedList)
{
    auto share = emptyShare();
    // Linking 0 to 31 in turn leaves 31 at the head and 0 at the tail.
    for (int slot = 0; slot < MAX_CLIENTS; ++slot) {
        share->slotUsed[slot] = 1;
        zel::linkAtHead(*share, slot);
    }
    Walk full = walk(*share);
    EXPECT_EQ(full.slots.size(), size_t(MAX_CLIENTS));
    EXPECT_TRUE(full.wellFormed);

    // Remove every other record, then the rest from the tail end.
    for (int slot = 0; slot < MAX_CLIENTS; slot += 2) {
        // The first removal takes the tail, the later ones take records from between two odd
        // slots, so both ways of joining neighbours are used.
        zel::unlink(*share, slot);
        share->slotUsed[slot] = 0;
        expectPrevLinksConsistent(*share);
        // Fatal, so the test stops at the removal that broke the list and not at some later one.
        ASSERT_TRUE(walk(*share).wellFormed);
    }
    for (int slot = 1; slot < MAX_CLIENTS; slot += 2) {
        zel::unlink(*share, slot);
        share->slotUsed[slot] = 0;
    }
    // The last removal must empty the head as well, or it would go on naming a released slot.
    EXPECT_EQ(share->firstClient, NO_RECORD);
    EXPECT_TRUE(walk(*share).wellFormed);
    EXPECT_TRUE(guardIntact(*share));
}

} // namespace
