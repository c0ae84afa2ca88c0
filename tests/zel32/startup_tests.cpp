// Starting the server: the program and parameters, the wait with its
// 100 ms steps and its 50-second limit, the installation record's checks and
// the server's version.
#include "zel32_fixture.h"

#include <cstdio>
#include <cstring>

namespace zel::testkit {
namespace {

class StartupTest : public LibraryTest {};

// callerRecord chooses whether the client passes the installation record itself through initex or
// the library finds the one set by writeRecord. The expected parameters follow from the two flags.
struct ParameterCase {
    const char* name;
    bool callerRecord;
    bool winlogon;
    const char* parameters;
};

class StartParametersTest : public LibraryTest, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(StartParametersTest, FollowTheRecordAndTheDesktop)
{
    const ParameterCase& c = GetParam();
    std::wstring folder = standInFolder("publish_after=0\n");
    std::wstring steps = c.winlogon ? L"desktop Winlogon " : L"";
    if (c.callerRecord)
        steps += L"initex 0 " + folder + L" 202";
    else {
        writeRecord(folder);
        steps += L"init 0";
    }
    DWORD pid = runClient(steps);
    EXPECT_EQ(result(pid, c.callerRecord ? "initex" : "init"), 0);
    auto args = arrival(0, "standin: args", 1000);
    ASSERT_TRUE(args.has_value()) << "the stand-in was not started";
    // The program is the record's folder's zel.exe; the parameters end the line.
    bool found = false;
    // Looks at every start that was reported, so a second one with wrong parameters would fail as
    // well.
    for (const DebugLine& l : debug->lines())
        if (l.text.rfind("standin: args ", 0) == 0) {
            found = true;
            EXPECT_NE(l.text.find(testName() + "\\zel.exe"), std::string::npos) << l.text;
            // Comparing the end of the line, newline included, also catches extra parameters:
            // "zel.exe /s /p" does not pass for "zel.exe /s".
            std::string tail = std::string(" ") + c.parameters + "\n";
            // Without this check the unsigned subtraction below could wrap on a short line.
            ASSERT_GE(l.text.size(), tail.size());
            EXPECT_EQ(l.text.substr(l.text.size() - tail.size()), tail) << l.text;
        }
    // The loop passes when it matches no line at all, so this makes sure that something was
    // compared.
    EXPECT_TRUE(found);
    // The server runs in the library's own folder (the product's).
    std::wstring library = productFolder();
    EXPECT_TRUE(arrival(0, "standin: cwd " + std::string(library.begin(), library.end()), 1000).has_value());
}

const ParameterCase PARAMETER_CASES[] = {
    {"registry", false, false, "zel.exe /s"},
    {"caller", true, false, "zel.exe /s /p"},
    {"registryLogon", false, true, "zel.exe /s /l"},
    {"callerLogon", true, true, "zel.exe /s /p /l"},
};
// The name field becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StartParametersTest, ::testing::ValuesIn(PARAMETER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, GivesUpFiftySecondsAfterTheLastProgress)
{
    // One change of each of the eight words, 700 ms apart, then silence.
    writeRecord(standInFolder("ticks=8\ntick_ms=700\npublish_after=-1\n"));
    DWORD pid = runClient(L"init 0");
    auto firstTick = arrival(0, "standin: tick 0", 15000);
    auto lastTick = arrival(0, "standin: tick 7", 15000);
    ASSERT_TRUE(firstTick && lastTick);
    // The whole wait is about 5.6 seconds of ticks plus 50 seconds, so 70 seconds leaves room for
    // a slow start.
    EXPECT_EQ(result(pid, "init", 70000), RESULT_NOT_CONNECTED);
    auto gaveUp = arrival(pid, ": init ", 1000);
    ASSERT_TRUE(gaveUp);
    // The limit runs from the last change, not from the start.
    EXPECT_GE(*gaveUp - *lastTick, 49900u);
    EXPECT_LE(*gaveUp - *lastTick, 53000u);
    // Ticks 0 and 7 are 7 * 700 = 4900 ms apart, so about 54900 ms are expected here. A limit
    // counted from the first tick would end near 50000 and fail.
    EXPECT_GE(*gaveUp - *firstTick, 54500u);
}

TEST_F(StartupTest, WaitsInStepsOfAbout100MillisecondsAndLetsSentMessagesThrough)
{
    writeRecord(standInFolder("publish_after=1500\n"));
    DWORD pid = runClient(L"probe-init 0");
    EXPECT_EQ(result(pid, "init"), 0);
    auto probes = line(pid, "probes");
    ASSERT_TRUE(probes);
    unsigned count = 0;
    unsigned long span = 0, widest = 0;
    ASSERT_EQ(sscanf(probes->c_str(), "%u %lu %lu", &count, &span, &widest), 3);
    // Messages sent to the waiting thread arrive once per step: about ten a second.
    ASSERT_GE(count, 8u) << *probes;
    // There is one gap fewer than there are probes: 15 probes over 1400 ms give 1400 / 14 = 100
    // ms.
    double step = double(span) / (count - 1);
    EXPECT_GT(step, 60.0) << *probes;
    EXPECT_LT(step, 200.0) << *probes;
    // Catches a single long stall that the average would hide.
    EXPECT_LT(widest, 400u) << *probes;
}

TEST_F(StartupTest, ServerOfAnotherBuildIsIncompatible)
{
    writeRecord(standInFolder("version=201\n"));
    DWORD pid = runClient(L"init 0 end");
    EXPECT_EQ(result(pid, "init"), RESULT_INCOMPATIBLE);
    EXPECT_EQ(result(pid, "end"), 0);   // no context was made
    EXPECT_FALSE(arrival(0, "standin: attach", 0).has_value());
}

enum class Record { None, NotBinary, OtherBuild, NoProgram };

struct RecordCase {
    const char* name;
    Record record;
    long expected;
};

class InstallRecordTest : public LibraryTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(InstallRecordTest, RefusedRecordsStartNothing)
{
    const RecordCase& c = GetParam();
    std::wstring folder = standInFolder("publish_after=0\n");
    switch (c.record) {
    case Record::None:
        break;
    case Record::NotBinary: {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvanel\\ZEL", 0, nullptr, 0,
                                  KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr), ERROR_SUCCESS);
        // The folder is stored as a string value, with its size in bytes including the terminator.
        RegSetValueExW(key, L"PIIK", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       DWORD((folder.size() + 1) * 2));
        RegCloseKey(key);
        break;
    }
    case Record::OtherBuild:
        // The folder is right and only the build differs, so the build alone decides.
        writeRecord(folder, 201);
        break;
    case Record::NoProgram:
        // The build is acceptable here, so the failure comes from the missing program and gives a
        // different result from a refused record.
        writeRecord(folder + L"\\missing");
        break;
    }
    DWORD pid = runClient(L"init 0");
    EXPECT_EQ(result(pid, "init"), c.expected);
    // The client has to be finished before the checks below, since they look for things that must
    // not have happened.
    EXPECT_EQ(waitClientExit(pid), 0);
    EXPECT_FALSE(arrival(0, "standin: args", 0).has_value());
    EXPECT_TRUE(dialogs->seen().empty()) << "an error box was shown";
}

const RecordCase RECORD_CASES[] = {
    {"none", Record::None, RESULT_NOT_CONNECTED},
    {"notBinary", Record::NotBinary, RESULT_INCOMPATIBLE},
    {"otherBuild", Record::OtherBuild, RESULT_INCOMPATIBLE},
    {"noProgram", Record::NoProgram, RESULT_NOT_CONNECTED},
};
INSTANTIATE_TEST_SUITE_P(Cases, InstallRecordTest, ::testing::ValuesIn(RECORD_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, CallersRecordOfAnotherBuildIsRefused)
{
    std::wstring folder = standInFolder("publish_after=0\n");
    DWORD pid = runClient(L"initex 0 " + folder + L" 201");
    EXPECT_EQ(result(pid, "initex"), RESULT_INCOMPATIBLE);
    EXPECT_FALSE(arrival(0, "standin: args", 0).has_value());
}

} // namespace
} // namespace zel::testkit
