// The report's names, parameters and choices as tables of cases.
#include <gtest/gtest.h>

#include "report_text.h"

using namespace zel::fallrec;

// Compares what the report's text and choice helpers return with literal values: names, a
// parameter line, flags and yes-or-no answers. No fixture is used, so the tests share no state and
// can run in any order.
TEST(ReportText, ShortProductNames)
{
    const struct {
        const wchar_t* exe;
        // Three names get a fixed spelling whatever their case. Others lose what follows the last
        // dot and are cut to nine characters, and a name without a dot gives an empty string.
        const wchar_t* shortName;
    } cases[] = {
        {L"CORVEX.EXE", L"Corvex"}, {L"wendle.exe", L"Wendle"},         {L"Zel.exe", L"Zel"},
        {L"crashtest.exe", L"crashtest"}, {L"averylongname.exe", L"averylong"}, {L"noextension", L""},
        {L"a.b.exe", L"a.b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortProductName(c.exe), c.shortName) << c.exe;
}

TEST(ReportText, FinalBaseNames)
{
    EXPECT_EQ(finalBaseName(7, 1, 202, L"Zel.exe", L"100325", 4711), L"crashD_202_Zel.exe_7_100325_4711");
    EXPECT_EQ(finalBaseName(7, 0, 202, L"Zel.exe", L"100325", 4711), L"crash_202_Zel.exe_7_100325_4711");
    // The first number appears only when positive: 7 is written, 0 and -3 are left out. The "D"
    // needs exactly 1, as 0 and 2 give plain "crash".
    EXPECT_EQ(finalBaseName(0, 1, 202, L"Zel.exe", L"100325", 4711), L"crashD_202_Zel.exe_100325_4711");
    EXPECT_EQ(finalBaseName(-3, 2, 202, L"Zel.exe", L"100325", 4711), L"crash_202_Zel.exe_100325_4711");
}

TEST(ReportText, SupportParametersKeepQuotesOutOfValues)
{
    EXPECT_EQ(supportParameters(7, L"crash_1", L"ZEL", L"C:\\Zel\\Zel.exe"),
              L"-l44 -k7 -g\"crash_1\" -u\"\" -c\"\" -p\"ZEL\" -r\"C:\\Zel\\Zel.exe\"");
    // The quotes inside the product value are dropped, so " -x" stays within -p instead of
    // starting a parameter of its own.
    EXPECT_EQ(supportParameters(0, L"crash_1", L"Z\" -x\"EL", L"C:\\Zel.exe"),
              L"-l44 -g\"crash_1\" -u\"\" -c\"\" -p\"Z -xEL\" -r\"C:\\Zel.exe\"");
}

TEST(ReportText, SilentModeTable)
{
    const struct {
        int mode;
        bool sound, openLog;
    } cases[] = {{0, true, false}, {1, false, true}, {2, true, false}, {3, false, true}, {4, true, true},
                 {-1, true, true}};
    for (const auto& c : cases) {
        auto b = silentBehaviour(c.mode);
        EXPECT_EQ(b.sound, c.sound) << c.mode;
        EXPECT_EQ(b.openLog, c.openLog) << c.mode;
    }
}

TEST(ReportText, DumpTypes)
{
    Settings s;
    s.crashDumpFlags = 2;
    s.hangDumpFlags = 6;
    EXPECT_EQ(dumpType(s, true, true, 0xC0000005), 2u);
    EXPECT_EQ(dumpType(s, false, true, 2), 6u);
    EXPECT_EQ(dumpType(s, false, true, 3), 64u) << "-1 means 64";
    // The two stored flags differ, so the result shows which was picked.
    EXPECT_EQ(dumpType(s, false, true, 1), 64u) << "Crash Dump Flags only with a context";
    EXPECT_EQ(dumpType(s, false, false, 0), 64u);
}

TEST(ReportText, HangOriginModules)
{
    EXPECT_TRUE(isOwnModule(L"202", L"C:\\x\\a.dll", 202));
    EXPECT_FALSE(isOwnModule(L"3.17 (202)", L"C:\\x\\a.dll", 202));
    EXPECT_TRUE(isOwnModule(L"3.17 (202)", L"C:\\Program Files\\ORVANEL\\a.dll", 202));
    EXPECT_FALSE(isOwnModule(L"", L"C:\\x\\a.dll", 202));
}

TEST(ReportText, CrashLogValueNameIsCut)
{
    EXPECT_EQ(crashLogValueName(L"ZEL"), L"ZEL crash log");
    // Uncut, the name would have 80 + 10 = 90 characters.
    EXPECT_EQ(crashLogValueName(std::wstring(80, L'p')).size(), 63u);
}
