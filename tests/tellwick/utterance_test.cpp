// Joining queued entries into utterances and the word map.
#include <gtest/gtest.h>

#include "utterance.h"

namespace {

using tellwick::SpeechEntry;
using tellwick::WordMap;
using Entry = SpeechEntry<int>;  // the voice: an int compared by ==
using Queue = std::deque<Entry>;

// Entries made here share every setting unless a case passes another rate or voice or changes a
// field later, so an utterance ends only where a case means it to.
Entry entry(int value, const wchar_t* text, double rate = 1.0, int voice = 1) {
  return Entry{value, text, rate, 0.8, 1.0, voice};
}

struct JoinCase {
  const char* what;
  Queue queue;
  std::wstring first;     // the first utterance
  // Keys are offsets in the joined text where entries begin: "Hello " has six characters, so value
  // 2 sits at 6. When two entries begin at the same offset the first keeps it: the empty entry 7
  // and "word" both begin at 0, and 7 is expected.
  WordMap map;            // its word map
  size_t left;            // entries left for the next one
  double rate;            // the first utterance's rate
};

TEST(Utterance, JoinsUpToAFullStopALineFeedOrAChangeOfSettings) {
  const JoinCase cases[] = {
      {"a full stop at the end", {entry(1, L"Hello "), entry(2, L"world."), entry(3, L"Next")}, L"Hello world.",
       {{0, 1}, {6, 2}}, 1, 1.0},
      {"a full stop inside", {entry(1, L"a.b"), entry(2, L"c")}, L"a.b", {{0, 1}}, 1, 1.0},
      {"a line feed", {entry(1, L"one\ntwo "), entry(2, L"three")}, L"one\ntwo ", {{0, 1}}, 1, 1.0},
      {"a rate change: the entry still belongs, at the first rate",
       {entry(1, L"one "), entry(2, L"two ", 1.5), entry(3, L"three", 1.5)}, L"one two ", {{0, 1}, {4, 2}}, 1, 1.0},
      {"another voice", {entry(1, L"one ", 1.0, 1), entry(2, L"two ", 1.0, 2), entry(3, L"x")}, L"one two ",
       {{0, 1}, {4, 2}}, 1, 1.0},
      {"an empty entry keeps its offset", {entry(7, L""), entry(8, L"word")}, L"word", {{0, 7}}, 0, 1.0},
      {"nothing ends it", {entry(1, L"a "), entry(2, L"b")}, L"a b", {{0, 1}, {2, 2}}, 0, 1.0},
  };
  for (const JoinCase& c : cases) {
    // The call takes entries off the queue and the cases are const, so each runs on a copy.
    Queue queue = c.queue;
    // The leftover pair must be gone afterwards: the map is replaced, not added to.
    WordMap map{{99, 99}};
    auto utterance = tellwick::takeUtterance(&queue, &map);
    EXPECT_EQ(utterance.text, c.first) << c.what;
    EXPECT_EQ(map, c.map) << c.what;
    EXPECT_EQ(queue.size(), c.left) << c.what;
    EXPECT_EQ(utterance.settings.rate, c.rate) << c.what;
  }
}

TEST(Utterance, VolumeAndPitchChangesEndItToo) {
  Queue queue = {entry(1, L"a "), entry(2, L"b "), entry(3, L"c ")};
  queue[1].volume = 0.5;
  WordMap map;
  EXPECT_EQ(tellwick::takeUtterance(&queue, &map).text, L"a b ");
  // The first call stopped after "b ", so "c " is all that is left and becomes queue[1] behind the
  // new entry.
  queue.push_front(entry(4, L"d "));
  queue[1].pitch = 2.0;
  EXPECT_EQ(tellwick::takeUtterance(&queue, &map).text, L"d c ");
}

TEST(Utterance, WordValuesComeOnlyFromWhereAnEntryBegins) {
  WordMap map{{0, 1}, {6, 2}};
  EXPECT_EQ(tellwick::wordValue(map, 0), 1);
  EXPECT_EQ(tellwick::wordValue(map, 6), 2);
  // Offset 10 lies inside the entry that begins at 6, yet gives 0 and not 2: the lookup is exact.
  EXPECT_EQ(tellwick::wordValue(map, 10), 0);
  EXPECT_EQ(tellwick::wordValue(map, 0xFFFFFFFFu), 0);
}

}  // namespace
