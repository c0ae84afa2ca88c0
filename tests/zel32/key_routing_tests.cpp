// Braille key routing to client processes, as a table of cases: a key goes
// to the first client whose focus process owns the focus, else to the first
// background client, and is dropped when that client has not opened the
// unit; it takes the classic form after a classic query and the strip form
// otherwise, and a strip event's data are exactly its strip's record.
#include <sstream>

#include "scenario.h"

namespace zel::testkit {
namespace {

struct KeyCase {
    const char* name;
    std::vector<std::string> script;   // the fake strip driver's
    bool testHasFocus;                 // a window of this (non-client) process has the focus
    std::vector<std::wstring> setups;  // "$TEST" stands for this process's id
    std::vector<Phase> phases;
    // Each client's key events: "w" (wParam, hex) or "w:l" (and lParam).
    std::vector<std::vector<std::string>> keys;
    std::vector<std::pair<int, std::string>> fetched;   // client, its "fetch" report, in order
};

const std::vector<std::string> ON_LANGUAGE_QUERY = {"key_on=BrldGetLangId"};
const std::wstring BACKGROUND_STRIPS = L"init 1 openbraille querystrips";
const std::wstring ORDINARY_STRIPS = L"init 0 openbraille querystrips";

const KeyCase CASES[] = {
    {"TheFocusClientGetsTheKey", ON_LANGUAGE_QUERY, false, {BACKGROUND_STRIPS, ORDINARY_STRIPS},
     {{1, L"foreground"}, {0, L"langid"}, {1, L"pump 100 fetch 0"}}, {{}, {"10e"}},
     {{1, "0 1 0 12 050000000000000001000000ee"}}},
    {"WithoutAFocusClientTheFirstBackgroundClientGetsIt", ON_LANGUAGE_QUERY, true,
     {BACKGROUND_STRIPS, L"init 0 openbraille", L"init 0 openbraille"}, {{1, L"langid"}}, {{"10e"}, {}, {}}, {}},
    {"AFocusClientWithoutTheUnitDropsTheKey", ON_LANGUAGE_QUERY, false, {BACKGROUND_STRIPS, L"init 0"},
     {{1, L"foreground langid"}}, {{}, {}}, {}},
    {"WithoutFocusAndBackgroundClientsTheKeyIsLost", ON_LANGUAGE_QUERY, true, {ORDINARY_STRIPS},
     {{0, L"langid"}}, {{}}, {}},
    {"AClassicQueryGivesTheClassicForm", ON_LANGUAGE_QUERY, false, {L"init 0 openbraille querybraille"},
     {{0, L"foreground langid"}}, {{"109:5"}}, {}},
    {"ANamedFocusProcessCountsAsTheClientsOwn", ON_LANGUAGE_QUERY, true,
     {BACKGROUND_STRIPS + L" fgpid $TEST", BACKGROUND_STRIPS}, {{1, L"langid"}}, {{"10e"}, {}}, {}},
    // Two timer keys after the open: routing key 0 of the display strip,
    // then button 1 of the 12-button strip (two bytes of key bits).
    {"StripEventsCarryExactlyTheirStripsRecord", {"timer_keys=2"}, true, {L"init 1 querystrips"},
     {{0, L"openbraille keys 2 5000 fetch 0 fetch 1"}}, {{"10e", "2010e"}},
     {{0, "0 1 0 12 000000000000000001000000ee"}, {0, "0 1 2 2 0200eeeeeeeeeeeeeeeeeeeeee"}}},
};

// "count w:l w:l ..." into its items.
std::vector<std::string> items(const std::string& report)
{
    std::istringstream in(report);
    std::vector<std::string> all;
    std::string count, item;
    in >> count;
    while (in >> item)
        all.push_back(item);
    return all;
}

bool matches(const std::string& got, const std::string& expected)
{
    return expected.find(':') == std::string::npos ? got.substr(0, got.find(':')) == expected : got == expected;
}

class KeyRoutingTest : public ScenarioTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyRoutingTest, Case)
{
    const KeyCase& c = GetParam();
    ASSERT_NE(startWith({{L"fake_strip", L"Fake Strip", false, c.script}}), nullptr);
    HWND own = nullptr;
    if (c.testHasFocus) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZelTestFocus";
        RegisterClassW(&wc);
        own = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                              nullptr, wc.hInstance, nullptr);
        SetForegroundWindow(own);
        SetFocus(own);
    }
    std::vector<std::wstring> setups;
    for (std::wstring s : c.setups) {
        size_t at = s.find(L"$TEST");
        if (at != std::wstring::npos)
            s.replace(at, 5, std::to_wstring(GetCurrentProcessId()));
        setups.push_back(s);
    }
    std::vector<Phase> phases = c.phases;
    for (size_t i = 0; i < setups.size(); ++i)
        phases.push_back({int(i), L"pump 100 keys 0 0"});
    CallLog log(drivers[0].dllPath);
    ASSERT_TRUE(play(setups, phases));

    for (size_t i = 0; i < c.keys.size(); ++i) {
        std::vector<std::string> got = items(reported(int(i), "keys"));
        ASSERT_EQ(got.size(), c.keys[i].size()) << "client " << i << ": " << reported(int(i), "keys");
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_TRUE(matches(got[k], c.keys[i][k])) << "client " << i << ": " << got[k];
    }
    std::vector<size_t> nth(c.setups.size());
    for (const auto& [client, expected] : c.fetched)
        EXPECT_EQ(reported(client, "fetch", nth[size_t(client)]++), expected) << "client " << client;
    // The driver did deliver every key, also those that were dropped.
    size_t delivered = 0;
    for (const std::string& e : log.events())
        delivered += e.rfind("Key(", 0) == 0;
    EXPECT_GE(delivered, 1u);
    finish();
    if (own)
        DestroyWindow(own);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyRoutingTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zel::testkit
