// The entry wrappers in process and through a driver host give the same
// results, outputs and driver calls for every request (a differential test),
// and the hosted start-up follows its rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>

#include "zel/testkit/driver_owner.h"
#include "zel/testkit/fake_driver_log.h"
#include "zel/codes.h"
#include "zel/testkit/debug_capture.h"

namespace zel::testkit {
namespace {

using server::Driver;

// Drives the same list of driver calls through a Driver loaded in process and one loaded in a
// host, then compares what each run left behind. An exercise turns each call into one text line
// through RECORD, so runs compare as plain lists in call order. runOnce surrounds an exercise with
// the set-up: it installs and scripts a fake library, loads it, runs the calls, closes down and
// only then reads the fake's own call log. Agreement alone cannot show that both runs are right,
// so further tests check hosted results against literal values, the semaphore hand-over and the
// refusal of incomplete libraries.
std::string hex(const void* data, size_t n)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(data)[i]);
        out += b;
    }
    return out;
}

// Needs a terminated string. Each character is narrowed to one char, which is enough for plain
// ASCII descriptions and labels.
std::string text(const WChar* t) { return std::string(t, t + wcslen(t)); }

// One line per call: its result, then its outputs (read after the call).
#define RECORD(name, call, ...)                                                                   \
    do {                                                                                          \
        int result_ = (call);                                                                     \
        out.push_back(std::string(name) + "=" + std::to_string(result_) + " " + std::string(__VA_ARGS__)); \
    } while (0)
// An exercise gets the number of keys the fake's timer sends once a unit is open.
using Exercise = std::function<void(Driver&, TestDriverOwner&, size_t timerKeys, std::vector<std::string>&)>;

void speechCalls(Driver& d, TestDriverOwner&, size_t, std::vector<std::string>& out)
{
    uint8_t buffer[2048];
    WChar words[256];
    int a = 0, b = 0, values[8] = {};
    // A known fill makes bytes that a call leaves untouched print the same in both runs, so a
    // difference in the hex comes from the driver's output and not from stack contents.
    memset(buffer, 0xEE, sizeof buffer);
    RECORD("GetCharSet", d.getCharSet(1, 0, buffer, &a, 44), std::to_string(a) + " " + hex(buffer, 12));
    RECORD("GetCharSet3", d.getCharSet(1, 3, buffer, &a, 49), std::to_string(a) + " " + hex(buffer, 32));
    RECORD("GetCharSetCount", d.getCharSet(1, 0, nullptr, &a, 44), std::to_string(a));
    const int voice[3] = {100, 101, 49};
    // Quotes, a line break and a value array test how arguments are carried. With no output
    // argument RECORD still writes the space after the result, so the line ends in a blank.
    RECORD("Append", d.append(1, L"Say \"hi\"\n", 0, 5, voice, 3, 16));
    // Passes 3 with a six-character text, and a null array with count 0.
    RECORD("AppendLength", d.append(1, L"abcdef", 3, 0, nullptr, 0, 0));
    RECORD("Mute", d.mute(1));
    RECORD("Index", d.index(1, &a, &b), std::to_string(a) + "," + std::to_string(b));
    RECORD("Speak", d.speak(1, 7, 8));
    RECORD("OpenSynth", d.openSynth(1));
    RECORD("CloseSynth", d.closeSynth(1));
    SynthDescription synth{};
    RECORD("QuerySynth", d.querySynth(1, &synth, 44), hex(&synth, sizeof synth));
    ParamDescription param{};
    RECORD("QueryParam", d.queryParam(1, 2, &param), hex(&param, sizeof param));
    // Only the result is recorded here, so the contents of param after the bad request are not
    // compared.
    RECORD("QueryParamBad", d.queryParam(1, 9, &param));
    RECORD("QueryParamDesc", d.queryParamDesc(1, 0, 49, words, 256, &a), std::to_string(a) + " " + text(words));
    RECORD("QueryParamDescLength", d.queryParamDesc(1, 1, 44, nullptr, 0, &a), std::to_string(a));
    RECORD("QueryParamValue", d.queryParamValue(1, 2, 1, &a), std::to_string(a));
    RECORD("QueryParamChoice", d.queryParamChoice(1, 0, 1, 44, words, 256, &a), std::to_string(a) + " " + text(words));
    RECORD("GetLangId", d.getLangId(1, 1, &a), std::to_string(a));
    RECORD("GetLangIdBad", d.getLangId(1, 5, &a));
    RECORD("GetVoice", d.getVoice(1, 1, values, 3), std::to_string(values[0]) + "," + std::to_string(values[2]));
    RECORD("GetDefaultVoice", d.getDefaultVoice(1, 49, values, 3), std::to_string(values[0]) + "," + std::to_string(values[2]));
    AudioFormat format{};
    RECORD("GetAudioFormat", d.getAudioFormat(1, &format), hex(&format, sizeof format));
    // The scripts set units=1, so unit 2 does not exist. HostedSpeechOutputsComeBack expects
    // result 2 for this call.
    RECORD("SpeakBadUnit", d.speak(2, 0, 0));
    RECORD("OpenBadUnit", d.openSynth(0));
    RECORD("NumSynth", d.syndControl(DRIVER_CONTROL_NUM_SYNTH));
    // The language travels above the low 16 bits: 44 << 16 is 0x2C0000, combined with the control
    // code.
    RECORD("SetLanguage", d.syndControl(DRIVER_CONTROL_SET_LANGUAGE | (44 << 16)));
}

// Queries run before the unit is opened, and the close comes last, after the timer keys have had
// time to arrive. The order matters because the result lists are compared position by position.
void stripCalls(Driver& d, TestDriverOwner& env, size_t timerKeys, std::vector<std::string>& out)
{
    BrailleInfoEx info{};
    StripInfo strip{};
    int size = 0, a = 0, s = 0;
    WChar words[256];
    uint8_t key[512] = {};
    RECORD("LangId", d.brldGetLangId(1, 0, &a), std::to_string(a));
    RECORD("QueryEx", d.queryBrailleEx(1, &info, &size, 44), std::to_string(size) + " " + hex(&info, sizeof info));
    RECORD("QueryExNull", d.queryBrailleEx(1, nullptr, &size, 44), std::to_string(size));
    RECORD("QueryExLanguage", d.queryBrailleEx(1, &info, &size, 7));
    for (int i = 0; i < 4; ++i) {
        // Cleared on each pass, so a call that fills little or nothing cannot show the previous
        // strip's bytes as its own output.
        memset(&strip, 0, sizeof strip);
        RECORD("QueryStrip", d.queryStrip(1, i, &strip, &size, 44), std::to_string(size) + " " + hex(&strip, sizeof strip));
    }
    RECORD("Open", d.openBraille(1, env.keyCallback(), &env));
    RECORD("OpenAgain", d.openBraille(1, env.keyCallback(), &env));
    DisplayCell cells[40];
    // First bytes run from 0 to 39 and only cell 3 has a nonzero second byte, so cells that change
    // places can be told apart.
    for (int i = 0; i < 40; ++i)
        cells[i] = {uint8_t(i), uint8_t(i == 3 ? 0xFF : 0)};
    RECORD("SetStrip", d.setDisplayStrip(1, 0, cells, 40));
    RECORD("SetButtonsStrip", d.setDisplayStrip(1, 2, cells, 12));
    RECORD("ClearAll", d.clearDisplayStrip(1, -1));
    RECORD("Cursor", d.setCursorStrip(1, 0, 3, 0xC0C0, 2));
    RECORD("CursorRate", d.setCursorStrip(1, 0, 3, 0xC0C0, 4));
    RECORD("Label", d.queryButtonStrip(1, 2, 11, words, 256, &a, 44), std::to_string(a) + " " + text(words));
    RECORD("LabelBad", d.queryButtonStrip(1, 2, 12, words, 256, &a, 44));
    RoutingKey routing{5, 0, 1};
    RECORD("ValidRouting", d.isKeyValidStrip(1, 0, &routing, sizeof routing));
    RoutingKey released{5, 0, 0};
    RECORD("ValidReleased", d.isKeyValidStrip(1, 0, &released, sizeof released));
    // Bits count from the lowest of the first byte: 0x10 in the second byte is bit 8 + 4 = 12.
    // Strip 2 gets 12 cells above, numbered 0 to 11, so this is the first key past its end.
    uint8_t bits[2] = {0x00, 0x10};
    RECORD("ValidBeyondKeys", d.isKeyValidStrip(1, 2, bits, 2));
    RECORD("Combination", d.getButtonCombinationStrip(1, 1, &s, key, 512), std::to_string(s) + " " + hex(key, 2));
    RECORD("CombinationBad", d.getButtonCombinationStrip(1, 51, &s, key, 512));
    // The fake's timer keys arrive from the message loop.
    waitUntilPumping([&] { return env.keys.size() >= timerKeys; }, 5000);
    // Closing before the wait would make the number of collected keys depend on timing, and the
    // key lists of the two runs could differ. The wait gives up after 5000 ms, and with no timer
    // keys it is satisfied at once.
    RECORD("Close", d.closeBraille(1));
    RECORD("CloseAgain", d.closeBraille(1));
    RECORD("NumBraille", d.brldControl(DRIVER_CONTROL_NUM_BRAILLE));
    RECORD("SetLanguage", d.brldControl(DRIVER_CONTROL_SET_LANGUAGE | (44 << 16)));
}

void classicCalls(Driver& d, TestDriverOwner& env, size_t timerKeys, std::vector<std::string>& out)
{
    BrailleInfo info{};
    int a = 0;
    WChar words[256];
    RECORD("Query", d.queryBraille(1, &info, 44), hex(&info, sizeof info));
    RECORD("Open", d.openBraille(1, env.keyCallback(), &env));
    DisplayCell cells[40], status[4];
    // Display cells hold 0x40 to 0x67 and the status cells below hold 1 to 4. The ranges do not
    // overlap, so the two arrays cannot be mistaken for each other.
    for (int i = 0; i < 40; ++i)
        cells[i] = {uint8_t(0x40 + i), 0};
    for (int i = 0; i < 4; ++i)
        status[i] = {uint8_t(i + 1), 0};
    RECORD("SetDisplay", d.setDisplay(1, cells, 40, status, 4));
    RECORD("SetStatusOnly", d.setDisplay(1, nullptr, 0, status, 4));
    RECORD("Clear", d.clearDisplay(1));
    RECORD("Cursor", d.setCursor(1, 3, 0x00FF, 0));
    RECORD("Label", d.queryButton(1, 11, words, 256, &a, 44), std::to_string(a) + " " + text(words));
    // 2048 is bit 11 alone and 4096 in the next call is bit 12 alone, one on each side of the
    // limit.
    RECORD("Valid", d.isKeyValid(1, 2048));
    RECORD("Invalid", d.isKeyValid(1, 4096));
    RECORD("Combination", d.getButtonCombination(1, 1, &a), std::to_string(a));
    waitUntilPumping([&] { return env.keys.size() >= timerKeys; }, 5000);
    RECORD("Close", d.closeBraille(1));
}

struct DiffCase {
    // Becomes the suffix of the generated test name, so it must be unique among the rows and use
    // only characters that GoogleTest accepts.
    const char* name;
    const wchar_t* fake;
    std::vector<std::string> script;
    Exercise exercise;
    int expectedType;
};

class WrapperDiffTest : public ::testing::TestWithParam<DiffCase> {};

struct DriverRun {
    std::vector<std::string> results, calls, keys;
    LoadStatistics stats;
    int type;
};

// The keys a script's timer sends ("timer_keys=N"), 0 when it sends none.
size_t timerKeys(const std::vector<std::string>& script)
{
    // The prefix "timer_keys=" is 11 characters long, so "timer_keys=4" leaves "4" to convert. The
    // first matching line wins.
    for (const std::string& line : script)
        if (line.rfind("timer_keys=", 0) == 0)
            return std::stoul(line.substr(11));
    return 0;
}

// Each mode has its own folder, but tests using the same fake and mode share one. The reset
// therefore comes before the script is written, so that an earlier run does not affect this one.
DriverRun runOnce(const DiffCase& c, bool hosted)
{
    std::wstring folder = std::wstring(L"C:\\zeltest\\diff-") + c.fake + (hosted ? L"-hosted" : L"-direct");
    std::wstring dll = installFakeDriver(folder, c.fake);
    fakes::resetFakeDriver(dll);
    fakes::writeFakeScript(dll, c.script);
    DriverRun run;
    {
        // Declared before the driver so that it is destroyed after it, since the driver is given a
        // reference to it. What the test needs from it is copied out before the scope ends.
        TestDriverOwner env(folder);
        server::List* head = nullptr;
        auto driver = std::make_unique<Driver>(env, &head, fakeValues(dll, hosted), false, false, folder + L"\\none.ini");
        run.type = driver->type;
        // An ASSERT macro cannot be used in a function that returns a value. After a failed load
        // the exercise is skipped and results stay empty, which the caller checks.
        EXPECT_TRUE(driver->loaded) << (hosted ? "hosted" : "in process");
        if (driver->loaded)
            c.exercise(*driver, env, timerKeys(c.script), run.results);
        run.stats = env.stats_;
        run.keys = env.keys;
        if (driver->isSpeech())
            driver->syndCloseDown();
        if (driver->isBraille())
            driver->brldCloseDown();
    }
    // Read after the inner scope, when the driver has been closed down and destroyed, so calls
    // made during shutdown are in the comparison too.
    run.calls = fakes::readCalls(dll);
    return run;
}

TEST_P(WrapperDiffTest, InProcessAndHostedAgree)
{
    const DiffCase& c = GetParam();
    DriverRun direct = runOnce(c, false);
    DriverRun hosted = runOnce(c, true);
    EXPECT_EQ(direct.type, c.expectedType);
    EXPECT_EQ(hosted.type, c.expectedType);
    // Two runs that both failed to load would otherwise agree on empty lists.
    ASSERT_FALSE(direct.results.empty());
    EXPECT_EQ(hosted.results, direct.results);
    EXPECT_EQ(hosted.calls, direct.calls);
    EXPECT_EQ(hosted.keys, direct.keys);
    EXPECT_EQ(memcmp(&hosted.stats, &direct.stats, sizeof direct.stats), 0);
    EXPECT_EQ(direct.stats.driversLoaded, 1u);
    // Each result line was produced by a driver call that was logged.
    EXPECT_GE(direct.calls.size(), direct.results.size());
    // RECORD puts "=" before the result and a space after it, so this finds exactly 13 and not,
    // say, 130.
    for (const std::string& line : direct.results)
        EXPECT_EQ(line.find("=13 "), std::string::npos) << "driver unavailable: " << line;
}

TEST(WrapperTest, HostedSpeechOutputsComeBack)
{
    DiffCase c{"Speech", L"fake_speech", {"units=1"}, speechCalls, DRIVER_TYPE_SPEECH};
    DriverRun hosted = runOnce(c, true);
    auto has = [&](const std::string& line) {
        return std::find(hosted.results.begin(), hosted.results.end(), line) != hosted.results.end();
    };
    // Result 0, then the length 16, then the text. "param 0 lang 49" has 15 characters, so the
    // length includes the terminator.
    EXPECT_TRUE(has("QueryParamDesc=0 16 param 0 lang 49"));
    EXPECT_TRUE(has("GetLangId=0 49"));
    EXPECT_TRUE(has("SpeakBadUnit=2 "));
    // Finds the first logged append, the one with quotes and a line break, and not the shorter
    // AppendLength call after it.
    auto append = std::find_if(hosted.calls.begin(), hosted.calls.end(),
                               [](const std::string& l) { return l.rfind("SyndAppend(", 0) == 0; });
    ASSERT_NE(append, hosted.calls.end());
    EXPECT_EQ(*append, "SyndAppend(1,\"Say \\\"hi\\\"\\n\",0,5,[100,101,49],16)=0");
}

INSTANTIATE_TEST_SUITE_P(Drivers, WrapperDiffTest, ::testing::Values(
    DiffCase{"Speech", L"fake_speech", {"units=1"}, speechCalls, DRIVER_TYPE_SPEECH},
    DiffCase{"Strip", L"fake_strip", {"units=1", "timer_keys=4"}, stripCalls, DRIVER_TYPE_BRAILLE},
    DiffCase{"Classic", L"fake_classic", {"units=1", "timer_keys=2"}, classicCalls, DRIVER_TYPE_BRAILLE},
    // Beside a full strip set, the first three classic entries are not a classic driver.
    DiffCase{"PartialClassicIsStripOnly", L"fake_partial", {"units=1"}, stripCalls, DRIVER_TYPE_BRAILLE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WrapperTest, StripKeysReachTheCallbackWithTheirRecords)
{
    DiffCase c{"Strip", L"fake_strip", {"units=1", "timer_keys=4"}, stripCalls, DRIVER_TYPE_BRAILLE};
    DriverRun hosted = runOnce(c, true);
    // Keys 0..3: routing on strip 0, a button on strip 2, and so on.
    ASSERT_GE(hosted.keys.size(), 2u);
    // The strip number, then the record in hex. The 12 bytes are three little-endian 32-bit
    // values, 0, 0 and 1: cell 0, row 0, pressed.
    EXPECT_EQ(hosted.keys[0], "0:000000000000000001000000");
    // A button strip sends a bit mask instead: 0x02 in the first byte is bit 1, so key 1.
    EXPECT_EQ(hosted.keys[1], "2:0200");
}

// The server takes the host's semaphore before it writes a command; the host
// gives it back after each one, answer first, so it is free again a moment later.
TEST(WrapperTest, HostReleasesItsSemaphoreAfterEveryCommand)
{
    std::wstring folder = L"C:\\zeltest\\semaphore-hosted";
    std::wstring dll = installFakeDriver(folder, L"fake_speech");
    fakes::resetFakeDriver(dll);
    fakes::writeFakeScript(dll, {"units=1"});
    TestDriverOwner env(folder);
    server::List* head = nullptr;
    Driver driver(env, &head, fakeValues(dll, true), false, false, folder + L"\\none.ini");
    ASSERT_TRUE(driver.loaded);
    ASSERT_EQ(driver.openSynth(1), 0);
    // Opens an existing semaphore and does not create one, so it succeeds only while the name is
    // held open elsewhere. The name contains the fake library's base name.
    HANDLE semaphore = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, L"Orvanel_fake_speech_SEMAPHORE_V200");
    ASSERT_NE(semaphore, nullptr);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(i % 2 ? driver.speak(1, i, 0) : driver.mute(1), 0);
        // Well inside the 1000 ms a server would wait before writing regardless.
        ASSERT_EQ(WaitForSingleObject(semaphore, 500), WAIT_OBJECT_0) << i;
        // The successful wait above took the semaphore, so it must be given back, or the next
        // command would find it taken.
        ReleaseSemaphore(semaphore, 1, nullptr);
    }
    CloseHandle(semaphore);
    driver.syndCloseDown();
}

TEST(WrapperTest, IncompleteSetsAreNotTaken)
{
    for (bool hosted : {false, true}) {
        std::wstring folder = hosted ? L"C:\\zeltest\\none-hosted" : L"C:\\zeltest\\none-direct";
        std::wstring dll = installFakeDriver(folder, L"fake_none");
        TestDriverOwner env(folder);
        server::List* head = nullptr;
        Driver driver(env, &head, fakeValues(dll, hosted), false, false, folder + L"\\none.ini");
        EXPECT_FALSE(driver.loaded) << hosted;
        // Neither of the two low type bits may be set when the library offers no complete set of
        // entries.
        EXPECT_EQ(driver.type & 3, 0);
        EXPECT_EQ(env.stats_.driversFailed, 1u);
        // Calls on a driver that did not load must still return: an error code here, and a count
        // of zero displays below.
        EXPECT_EQ(driver.mute(1), RESULT_DRIVER_UNAVAILABLE);
        EXPECT_EQ(driver.brldControl(DRIVER_CONTROL_NUM_BRAILLE), 0);
        // OPEN_EXISTING fails when there is no such file, so a valid handle proves that the failed
        // load left a driver log.
        HANDLE log = CreateFileW(env.driverLogPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(log, INVALID_HANDLE_VALUE);
        if (log != INVALID_HANDLE_VALUE)
            CloseHandle(log);
    }
}

} // namespace
} // namespace zel::testkit
