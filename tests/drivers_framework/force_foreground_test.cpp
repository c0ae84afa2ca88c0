// The bring-to-foreground routine's paths, through a scripted system.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "zel/common/force_foreground.h"

namespace zel {
namespace {

// Each piece of state here is either an answer the test scripts beforehand or a record it reads
// afterwards. Once the scripted answers run out, every further request for the foreground is
// refused.
struct ScriptedSystem : ForegroundSystem {
    std::vector<BOOL> answers;              // successive SetForegroundWindow results
    std::set<std::pair<UINT, UINT>> taken;  // (modifiers, key) held by another program
    std::set<int> registered;
    std::vector<std::pair<UINT, bool>> injected;
    // The last key code registered with success. It survives unregistering, so 0 means no
    // registration ever succeeded.
    UINT key = 0;
    int waits = 0;

    BOOL setForeground(HWND) override
    {
        BOOL a = answers.empty() ? FALSE : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    }
    bool registerHotKey(int id, UINT modifiers, UINT virtualKey) override
    {
        // An id still registered is refused as well, so the routine must release an id before
        // using it again.
        if (taken.count({modifiers, virtualKey}) || registered.count(id))
            return false;
        registered.insert(id);
        key = virtualKey;
        return true;
    }
    void unregisterHotKey(int id) override { registered.erase(id); }
    void injectKey(UINT virtualKey, bool release) override { injected.push_back({virtualKey, release}); }
    void waitForHotKey(DWORD) override { ++waits; }
};

TEST(ForceForeground, AWindowThatMayComeForwardNeedsNoHotKey)
{
    ScriptedSystem s;
    s.answers = {TRUE};
    EXPECT_NE(ForceForegroundWindow(HWND(1), s), 0);
    EXPECT_TRUE(s.injected.empty());
    EXPECT_EQ(s.key, 0u);
}

TEST(ForceForeground, ARefusalIsOvercomeWithTheFirstFreeKeyCode)
{
    ScriptedSystem s;
    s.answers = {FALSE, TRUE};
    // One held modifier combination is enough to rule out a whole key code. C1 fails on modifiers
    // 5 and C2 on 15, which leaves C3 as the code to press and release.
    s.taken = {{5, 0xC1}, {15, 0xC2}};   // another program holds a combination of C1 and of C2
    EXPECT_EQ(ForceForegroundWindow(HWND(1), s), 1);
    EXPECT_EQ(s.injected, (std::vector<std::pair<UINT, bool>>{{0xC3, false}, {0xC3, true}}));
    EXPECT_EQ(s.waits, 1);
    EXPECT_TRUE(s.registered.empty()) << "no hot key of ours stays registered";
}

TEST(ForceForeground, EveryCodeTakenInjectsNothingAndFails)
{
    ScriptedSystem s;
    // Holding each key without modifiers is enough to make every code in the range unusable.
    for (UINT k = FOREGROUND_FIRST_KEY; k <= FOREGROUND_LAST_KEY; ++k)
        s.taken.insert({0, k});
    EXPECT_EQ(ForceForegroundWindow(HWND(1), s), 0);
    EXPECT_TRUE(s.injected.empty());
    EXPECT_TRUE(s.registered.empty());
}

TEST(ForceForeground, ASecondRefusalGivesTheFirstResult)
{
    ScriptedSystem s;
    // The second FALSE is the answer after the hot key was used; registrations must be gone on
    // this path too.
    s.answers = {FALSE, FALSE};
    EXPECT_EQ(ForceForegroundWindow(HWND(1), s), 0);
    EXPECT_TRUE(s.registered.empty());
}

TEST(ForceForeground, TheRealRoutineBringsAWindowForward)
{
    HWND w = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(ForceForegroundWindow(w), 0);
    DestroyWindow(w);
}

} // namespace
} // namespace zel
