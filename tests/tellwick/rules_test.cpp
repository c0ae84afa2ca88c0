// The component's platform-free rules: name tables, message packing, bounded
// copies, conversions, the phrase splitter, the network list and the
// simulator's scenario reader.
#include <gtest/gtest.h>

#include <cstring>

#include "names.h"
#include "network_list.h"
#include "sim/scenario.h"
#include "text_rules.h"

namespace tellwick {
namespace {

// Pins the results of small rules that need no platform calls, mostly at their edges: values just
// outside a table, sizes that would wrap, buffers that are too small and records that repeat.
// Tests share no state, so they can run in any order. Within the copy and network list tests,
// later checks do depend on what earlier calls left in the buffer or the list. The scenario test
// feeds a whole text through the parser and then reads back the filled structure.
TEST(Names, TablesAndValuesOutsideThem) {
  // A value with no name comes back as its decimal digits, so featureName(10) gives "10" and
  // featureName(-1) gives "-1".
  struct Case {
    std::wstring (*table)(int);
    int value;
    const wchar_t* name;
  } cases[] = {
      {featureName, 2, L"RecognistionList"},   {featureName, 8, L"AudioPlayer"},
      {featureName, 9, L"AudioRecord"},        {featureName, 10, L"10"},
      {featureName, -1, L"-1"},                {levelName, 6, L"Information"},
      {levelName, 3, L"Error"},                {levelName, 8, L"8"},
      {recognizerStateName, 6, L"Paused"},     {recognizerStateName, 0, L"Idle"},
      {recognizerStateName, 7, L"7"},          {confidenceName, 3, L"Rejected"},
      {confidenceName, 4, L"4"},               {recognitionStatusName, 3, L"GrammarCompilationFailure"},
      {recognitionStatusName, 10, L"MicrophoneUnavailable"}, {recognitionStatusName, 11, L"11"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.table(c.value), c.name) << c.value;
}

// Index and size each get 16 bits. An oversized size is capped, so 0x10000 becomes 0xFFFF instead
// of wrapping to 0, while an index above 0xFFFF is refused because capping would name another
// item. Negative indexes and sizes of zero or less are refused too.
TEST(Packing, IndexAndSizeNeverWrap) {
  struct Case {
    int index, size;
    bool ok;
    int gotIndex, gotSize;
  } cases[] = {
      {0, 64, true, 0, 64},          {3, 1, true, 3, 1},           {0xFFFF, 0xFFFF, true, 0xFFFF, 0xFFFF},
      {2, 0x10000, true, 2, 0xFFFF}, {2, 0x7FFFFFFF, true, 2, 0xFFFF}, {0x10000, 10, false, 0, 0},
      {-1, 10, false, 0, 0},         {1, 0, false, 0, 0},          {1, -5, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Neither half of this filler matches an expected row, so a success that wrote nothing would
    // fail below.
    uint32_t packed = 0xDEADBEEF;
    EXPECT_EQ(packIndexAndSize(c.index, c.size, &packed), c.ok) << c.index << "," << c.size;
    if (c.ok) {
      EXPECT_EQ(packedIndex(packed), c.gotIndex);
      EXPECT_EQ(packedSize(packed), c.gotSize);
    }
  }
}

// The capacity counts the terminator: 4 leaves room for "Eng", and the unit after the terminator
// keeps its filler.
TEST(Copies, CutToFitAndTerminated) {
  wchar_t buffer[6];
  std::wmemset(buffer, L'#', 6);
  copyTruncated(L"English", buffer, 4);
  EXPECT_STREQ(buffer, L"Eng");
  EXPECT_EQ(buffer[4], L'#');
  copyTruncated(L"en", buffer, 6);
  EXPECT_STREQ(buffer, L"en");
  // Refilled because the previous copy left text at the start; a capacity of 0 must write nothing,
  // not even a terminator.
  std::wmemset(buffer, L'#', 6);
  copyTruncated(L"en", buffer, 0);
  EXPECT_EQ(buffer[0], L'#');
}

// 2147483 seconds is the last value whose milliseconds fit in 0x7FFFFFFF; one more would be
// 2147484000, so the result stays at the limit. Negative input gives 0.
TEST(Conversions, SecondsToTimerSaturates) {
  EXPECT_EQ(secondsToTimerMs(3), 3000u);
  EXPECT_EQ(secondsToTimerMs(2147483), 2147483000u);
  EXPECT_EQ(secondsToTimerMs(2147484), 0x7FFFFFFFu);
  EXPECT_EQ(secondsToTimerMs(0x7FFFFFFF), 0x7FFFFFFFu);
  EXPECT_EQ(secondsToTimerMs(-5), 0u);
}

// A separator ends a piece, so a trailing one adds no empty piece, while a leading or doubled one
// does.
TEST(SplitLines, AsALineReader) {
  using V = std::vector<std::wstring>;
  EXPECT_EQ(splitLines(L"", L'|'), V{});
  EXPECT_EQ(splitLines(L"a|b|", L'|'), (V{L"a", L"b"}));
  EXPECT_EQ(splitLines(L"a||b", L'|'), (V{L"a", L"", L"b"}));
  EXPECT_EQ(splitLines(L"a|", L'|'), V{L"a"});
  EXPECT_EQ(splitLines(L"|a", L'|'), (V{L"", L"a"}));
  EXPECT_EQ(splitLines(L"one|1^two|2^three^x|y|z^", L'^'),
            (V{L"one|1", L"two|2", L"three", L"x|y|z"}));
}

// The flag picks the COMException wording, and the code prints as uppercase hex without padding:
// 0x1a becomes 1A.
TEST(Lines, FailureLineAndDebugBound) {
  EXPECT_EQ(failureLine(L"AudioPlayer::Pause", static_cast<int32_t>(0x80040154), L"Class not registered", false),
            L"AudioPlayer::Pause Exception [80040154][Class not registered]");
  EXPECT_EQ(failureLine(L"WifiHelper::Connect", 0x1a, L"", true), L"WifiHelper::Connect COMException [1A][]");
  // One unit below the limit leaves room for a terminator.
  EXPECT_EQ(boundDebugLine(std::wstring(5000, L'x')).size(), kDebugLineUnits - 1);
  EXPECT_EQ(boundDebugLine(L"short\n"), L"short\n");
  EXPECT_EQ(fileUri(L"C:\\Sounds\\Bell sound.wav"), L"file:///C:/Sounds/Bell sound.wav");
}

// Zeroing first matters: copying at most 1023 units leaves the last of the 1024 as terminator.
NetworkReport record(const wchar_t* ssid, int connected) {
  NetworkReport r;
  std::memset(&r, 0, sizeof r);
  std::wcsncpy(r.ssid, ssid, 1023);
  r.connected = connected;
  r.index = 77;  // the list sets its own index
  return r;
}

// The first report of an SSID wins: the repeat is refused and the stored entry stays unconnected.
// A refused record uses up no index, so Cafe gets 1.
TEST(NetworkList, OneRecordPerSsidInReportOrder) {
  // 2,128 bytes in the Windows build; natively wchar_t is wider.
  const uint32_t size = sizeof(NetworkReport);
  NetworkList list;
  NetworkReport home = record(L"Home", 0), again = record(L"Home", 1), cafe = record(L"Cafe", 1);
  EXPECT_TRUE(list.add(&home, size));
  EXPECT_FALSE(list.add(&again, size));
  EXPECT_FALSE(list.add(&cafe, size - 1));
  EXPECT_TRUE(list.add(&cafe, size));
  // Stops here on a wrong count, since at() returns null outside the list and the next lines
  // dereference it.
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.at(0)->index, 0);
  EXPECT_EQ(list.at(1)->index, 1);
  EXPECT_EQ(list.at(0)->connected, 0);
  EXPECT_EQ(list.at(2), nullptr);
  EXPECT_EQ(list.at(-1), nullptr);
  EXPECT_EQ(list.find(L"Cafe"), 1);
  EXPECT_EQ(list.find(L"cafe"), -1);
  EXPECT_EQ(list.find(nullptr), -1);
  EXPECT_EQ(list.firstConnected(), list.at(1));
}

// All 1024 units are filled, so no terminator exists and ssidOf must stop at the field's length;
// running on could pick up the bssid text.
TEST(NetworkList, AnUnterminatedSsidStaysInsideItsField) {
  NetworkReport r;
  std::memset(&r, 0, sizeof r);
  std::wmemset(r.ssid, L'S', 1024);
  std::wcscpy(r.bssid, L"AA");
  EXPECT_EQ(ssidOf(r), std::wstring(1024, L'S'));
}

// In a fail statement the code is hex without a prefix, "com" is optional and the rest of the line
// is the message. A plain fail leaves after at 0, and fail-after stores its count there.
TEST(Scenario, ReadsEveryStatement) {
  sim::Scenario s;
  std::string error;
  ASSERT_TRUE(sim::parseScenario("# players\nelevated 1\nlanguage en-US English (United States)\nlanguage null\n"
                                 "system-language de-DE German\nmedia file:///C:/a.wav 2500\nevent-delay 5\n"
                                 "fail MediaPlayer.Play 80004005 com Unspecified error\n"
                                 "fail MediaPlayer.Create 80040154\nfail-after 2 MediaPlayer.Pause 8001010E\n",
                                 &s, &error))
      << error;
  EXPECT_TRUE(s.elevated);
  ASSERT_EQ(s.languages.size(), 2u);
  EXPECT_EQ(s.languages[0]->name, L"English (United States)");
  // The word null keeps its place in the list as an empty entry.
  EXPECT_FALSE(s.languages[1].has_value());
  EXPECT_EQ(s.systemLanguage->tag, L"de-DE");
  EXPECT_EQ(s.mediaMs[L"file:///C:/a.wav"], 2500);
  EXPECT_EQ(s.eventDelayMs, 5);
  EXPECT_EQ(static_cast<uint32_t>(s.failures["MediaPlayer.Play"].hr), 0x80004005u);
  EXPECT_TRUE(s.failures["MediaPlayer.Play"].com);
  EXPECT_EQ(s.failures["MediaPlayer.Play"].message, L"Unspecified error");
  EXPECT_FALSE(s.failures["MediaPlayer.Create"].com);
  EXPECT_EQ(s.failures["MediaPlayer.Create"].after, 0);
  EXPECT_EQ(s.failures["MediaPlayer.Pause"].after, 2);
  // An unknown keyword fails the parse, and the error names the line.
  EXPECT_FALSE(sim::parseScenario("languages en\n", &s, &error));
  EXPECT_NE(error.find("line 1"), std::string::npos);
}

}  // namespace
}  // namespace tellwick
