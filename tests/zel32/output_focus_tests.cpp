// Output-focus arbitration between client processes, as a table of cases:
// who may output, who owns the output afterwards, who was asked or told that
// it lost the output, the "switch" debug lines, and one mute per
// synthesiser unit at each change of owner.
#include "scenario.h"

#include <algorithm>
#include <cstdio>

namespace zel::testkit {
namespace {

constexpr int SYNTH_UNITS = 2;
constexpr int ANY = -9;   // not checked

struct FocusCase {
    const char* name;
    std::vector<std::wstring> setups;   // client 0, 1, 2: attached in this order
    std::vector<Phase> phases;
    std::vector<std::vector<std::string>> outputs;   // each client's output calls and their results
    int owner;                                       // client index, -1 none
    size_t switches;
    std::vector<int> asked;    // NOTIFY_QUERY_OUTPUT received, per client
    std::vector<int> lost;     // NOTIFY_OUTPUT_LOST received, per client
    std::vector<int> active;   // the records' active flags at the end (ANY = not checked)
    int waited = -1;           // a client whose first output call waited out the question
};

const std::wstring ORDINARY = L"init 0 opensynth";
const std::wstring BACKGROUND = L"init 1 opensynth";
const std::wstring FOREGROUND_FIRST = L"init 2 opensynth";
const std::wstring ALWAYS = L"init 4 opensynth";

const FocusCase CASES[] = {
    {"NoFocusEveryClaimSucceedsAndTheOwnerStays", {ORDINARY}, {{0, L"speak cells"}},
     {{"speak 0", "cells 3"}}, -1, 0, {0}, {0}, {ANY}},
    {"OrdinaryClientWithoutTheFocusIsRefused", {ORDINARY, ORDINARY}, {{1, L"foreground"}, {0, L"speak cells"}},
     {{"speak 15", "cells 15"}, {}}, -1, 0, {0, 0}, {0, 0}, {0, 0}},
    {"AlwaysClientWithoutTheFocusTakesTheOutput", {ALWAYS, ORDINARY}, {{1, L"foreground"}, {0, L"speak"}},
     {{"speak 0"}, {}}, 0, 1, {0, 0}, {0, 0}, {1, 0}},
    {"FocusOwnerIsRefusedWhileTheTaskSwitcherShows", {ORDINARY},
     {{0, L"foreground speak switcher speak hideswitcher speak"}}, {{"speak 0", "speak 15", "speak 0"}}, 0, 1, {0},
     {0}, {1}},
    {"BackgroundGivesWayAtOnceToForegroundFirst", {BACKGROUND, FOREGROUND_FIRST},
     {{0, L"foreground speak index"}, {1, L"foreground"}, {0, L"speak index"}},
     {{"speak 0", "index 0 0 1", "speak 15", "index 0 0 0"}, {}}, 1, 2, {0, 0}, {1, 0}, {0, 0}},
    {"UnansweredQuestionLetsTheBackgroundOutput", {BACKGROUND, ORDINARY}, {{1, L"foreground"}, {0, L"speak"}},
     {{"speak 0"}, {}}, 0, 1, {0, 1}, {0, 0}, {ANY, 0}, 0},
    {"AnsweredQuestionKeepsTheOutputWithTheForeground", {BACKGROUND, ORDINARY},
     {{1, L"foreground answer"}, {0, L"speak"}}, {{"speak 15"}, {}}, 1, 1, {0, 1}, {0, 0}, {0, 0}},
    {"KeptOutputNeverGivesWayButStillAsksAndClearsActive", {BACKGROUND, ORDINARY, ORDINARY},
     {{2, L"foreground speak"}, {0, L"keep"}, {1, L"foreground answer"}, {0, L"speak"}},
     {{"speak 0"}, {}, {"speak 0"}}, 0, 3, {0, 1, 0}, {0, 1, 1}, {ANY, 0, 0}},
    {"LostIsToldOncePerChangeButNeverToAnAlwaysClient", {ALWAYS, ORDINARY},
     {{1, L"foreground"}, {0, L"speak"}, {1, L"speak"}, {0, L"speak"}, {1, L"speak speak"}},
     {{"speak 0", "speak 0"}, {"speak 0", "speak 0", "speak 0"}}, 1, 4, {0, 0}, {0, 1}, {1, 1}},
};

class OutputFocusTest : public ScenarioTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(OutputFocusTest, Case)
{
    const FocusCase& c = GetParam();
    ASSERT_NE(startWith({{L"fake_speech", L"Fake Speech", false, {"units=2"}}, {L"fake_strip", L"Fake Strip", false, {}}}),
              nullptr);
    clientShare()->outputOwner = NO_RECORD;
    CallLog log(drivers[0].dllPath);
    log.mark();
    ASSERT_TRUE(play(c.setups, c.phases));

    for (size_t i = 0; i < c.outputs.size(); ++i)
        EXPECT_EQ(outputs(int(i)), c.outputs[i]) << "client " << i;
    EXPECT_EQ(owner(), c.owner);
    for (size_t i = 0; i < c.active.size(); ++i)
        if (c.active[i] != ANY && record(int(i))) {
            EXPECT_EQ(int(record(int(i))->active), c.active[i]) << "active of client " << i;
        }
    if (c.waited >= 0) {
        std::string first = reported(c.waited, "out speak");
        EXPECT_GE(std::stoul(first.substr(first.find(' ') + 1)), 990u) << first;
    }
    EXPECT_EQ(switches(), c.switches);
    // Every change of owner mutes each synthesiser unit once; nothing else mutes.
    std::vector<std::string> mutes = log.callsOf("SyndMute");
    for (int unit = 1; unit <= SYNTH_UNITS; ++unit)
        EXPECT_EQ(size_t(std::count(mutes.begin(), mutes.end(), "SyndMute(" + std::to_string(unit) + ")=0")),
                  c.switches)
            << "unit " << unit;
    EXPECT_EQ(mutes.size(), c.switches * SYNTH_UNITS);

    finish();
    for (size_t i = 0; i < c.setups.size(); ++i) {
        std::string notes = reported(int(i), "notes");
        int asked = -1, lost = -1;
        sscanf(notes.c_str(), "%d %d", &asked, &lost);
        EXPECT_EQ(asked, c.asked[i]) << "questions to client " << i;
        EXPECT_EQ(lost, c.lost[i]) << "losses told to client " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFocusTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

// ZelPassKeyOn hands an event to the first background client on the list
// only: when that one has not opened the unit, nobody gets it.
TEST_F(ScenarioTest, PassKeyOnAsksOnlyTheFirstBackgroundClient)
{
    ASSERT_NE(startWith({{L"fake_strip", L"Fake Strip", false, {}}}), nullptr);
    // Attached in this order, so the list runs: the ordinary client, then
    // the background client without the unit, then the one with it.
    ASSERT_TRUE(play({L"init 1 openbraille", L"init 1", L"init 0"},
                     {{2, L"passkey 0x109 5"}, {1, L"openbraille"}, {2, L"passkey 0x109 6"}}));
    EXPECT_EQ(reported(2, "passkey"), "1");
    EXPECT_EQ(reported(2, "passkey", 1), "1");
    finish();
    EXPECT_EQ(reported(0, "notes"), "0 0 0");
    EXPECT_EQ(reported(1, "notes"), "0 0 1");
}

} // namespace
} // namespace zel::testkit
