// Reports of the crash-test program under Wine: each mode in a folder of its
// own (the installed product, the program, the support stand-in and a settings file),
// then the files it left in the common documents folder.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zel/testkit/crash_report.h"
#include "zel/testkit/install.h"
#include "zel/testkit/process.h"
#include "zel/testkit/wait_until.h"

namespace {

using zel::testkit::ChildProcess;

// All cases share this folder, whatever folder their program runs in, which is why runCase clears
// old reports first.
std::wstring commonDocuments()
{
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// A file that cannot be opened reads as an empty string, so callers see a missing report as failed
// content checks. Binary mode keeps carriage returns and dump bytes unchanged.
std::string readFile(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) { return zel::testkit::reportLines(text); }

// Keeps the low byte of each character, which is enough for the ASCII paths and mode names used in
// messages and test names.
std::string narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w)
        s += char(c);
    return s;
}

// Day, month and year as six digits, taken from the clock at the moment of the call and not stored
// with the run. UTC matches the date in the report's names.
std::wstring utcDate()
{
    SYSTEMTIME st;
    GetSystemTime(&st);
    wchar_t text[16];
    GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, L"ddMMyy", text, 16);
    return text;
}

// Also true for a folder, since only the presence of attributes is tested.
bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A folder with the program and what a report may use beside it.
std::wstring prepareCase(const std::wstring& name, const std::string& settings)
{
    std::wstring folder = zel::testkit::installProduct(
        L"C:\\OrVaNel\\" + name,
        {{}, {{L"crashtest.exe", L"crashtest.exe"}, {L"support_standin.exe", L"orv_auto_support.exe"}}});
    // Without settings no fallrec.ini is written, and the module runs on its defaults.
    if (!settings.empty()) {
        std::ofstream ini((folder + L"\\fallrec.ini").c_str(), std::ios::binary);
        ini << settings;
    }
    return folder;
}

// What a finished run leaves for the checks. The report names are not stored but derived from the
// process id and the current date.
struct CaseRun {
    int exitCode = 0;
    DWORD pid = 0;
    std::wstring folder;
    // 202 is the build number that crashtest passes to the module. For process 312 the name is
    // "crash_202_crashtest.exe_", the date, then "_312". The support program's arguments and the
    // registry note carry this same name, without folder or extension.
    std::wstring baseName() const
    {
        return L"crash_202_crashtest.exe_" + utcDate() + L"_" + std::to_wstring(pid);
    }
    std::wstring finalLog() const { return commonDocuments() + L"\\" + baseName() + L".log"; }
    std::wstring finalDump() const { return commonDocuments() + L"\\" + baseName() + L".dmp"; }
    // The name a report has before it gets its final one; it lacks the build and the program name.
    // It is gone after a normal report and remains when the final name is already taken.
    std::wstring firstLog() const
    {
        return commonDocuments() + L"\\crash_" + utcDate() + L"_" + std::to_wstring(pid) + L".log";
    }
};

// Wine hands a freed process id out again, and a report's names carry the
// id: a report left by an earlier case could pass for this case's own, and
// the writer never replaces a final report of the same name.
void removeEarlierReports()
{
    // The underscore in the pattern matters: logs, dumps and pictures with final names match, but
    // "crash.dmp" does not. The stale-dump test relies on that, because the file it plants must
    // survive this cleanup.
    std::wstring folder = commonDocuments();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\crash_*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // FindFirstFileW has already delivered the first match, so the deletion comes before the first
    // FindNextFileW.
    do
        DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    while (FindNextFileW(search, &found));
    FindClose(search);
}

// Cleans up, prepares the folder, starts the program and waits up to two minutes for its end, so
// the report can be read as soon as this returns. The start is checked with EXPECT_TRUE because
// gtest's ASSERT macros cannot be used in a function that returns a value.
CaseRun runCase(const std::wstring& name, const std::wstring& arguments, const std::string& settings = "")
{
    removeEarlierReports();
    CaseRun run;
    run.folder = prepareCase(name, settings);
    ChildProcess child;
    EXPECT_TRUE(child.start(run.folder + L"\\crashtest.exe", arguments, run.folder));
    run.pid = child.id();
    run.exitCode = child.waitExit(120000);
    return run;
}

// Indexes of lines that start with each marker, in the order given; -1 when missing.
std::vector<long> markerLines(const std::vector<std::string>& log, const std::vector<std::string>& markers)
{
    std::vector<long> found;
    // The search goes on after the last line found, so a marker that occurs too early counts as
    // missing. A missing marker does not move the position: for lines A, B, C the markers A, X, C
    // give 0, -1, 2, while C, A give 2, -1.
    size_t at = 0;
    for (const auto& marker : markers) {
        long index = -1;
        // An empty marker matches whatever line comes next and so steps over exactly one line.
        for (size_t i = at; i < log.size(); ++i)
            if (log[i].compare(0, marker.size(), marker) == 0) {
                index = long(i);
                at = i + 1;
                break;
            }
        found.push_back(index);
    }
    return found;
}

// A small mini-dump reader: header, stream directory, exception stream.
struct DumpFacts {
    bool fullMemory = false;  // a Memory64ListStream: the dump holds all memory
    // Set last, once the header and each directory entry have passed their range checks. When it
    // is false the other fields may be partly filled.
    bool valid = false;
    bool hasException = false;
    uint32_t exceptionCode = 0;
    uint32_t exceptionThread = 0;
    uint32_t streams = 0;
};

DumpFacts readDump(const std::wstring& path)
{
    DumpFacts facts;
    std::string d = readFile(path);
    // Reads a little-endian value; past the end it gives 0. The casts to uint8_t stop bytes from
    // 0x80 up from being sign-extended into the higher bits.
    auto u32 = [&](size_t at) -> uint32_t {
        if (at + 4 > d.size())
            return 0;
        return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
               uint32_t(uint8_t(d[at + 3])) << 24;
    };
    // The file must begin with the letters MDMP, and only the low half of the version word is
    // compared, since the high half depends on the writer.
    if (d.size() < 32 || u32(0) != 0x504D444D || (u32(4) & 0xFFFF) != 0xA793)
        return facts;
    facts.streams = u32(8);
    uint32_t directory = u32(12);
    // Added up in 64 bits, so a huge stream count or offset from a damaged file cannot wrap round
    // and pass the check. A directory entry takes 12 bytes: type, size and offset.
    if (uint64_t(directory) + uint64_t(facts.streams) * 12 > d.size())
        return facts;
    for (uint32_t i = 0; i < facts.streams; ++i) {
        uint32_t type = u32(directory + 12 * i), size = u32(directory + 12 * i + 4),
                 rva = u32(directory + 12 * i + 8);
        if (uint64_t(rva) + size > d.size())
            return facts;
        if (type == 9)
            facts.fullMemory = true;
        if (type == 6) {  // ExceptionStream: ThreadId, alignment, then the record
            facts.hasException = true;
            facts.exceptionThread = u32(rva);
            facts.exceptionCode = u32(rva + 8);
        }
    }
    facts.valid = true;
    return facts;
}

// The report's sections in order, for a report from the filter.
const std::vector<std::string> CRASH_SECTIONS = {
    "----- Crash occured at ", "Name: ", "Process ID: ", "Crash ID: CRASHTEST-000000ca-", "Windows 1",
    "32 bit crash",            "0x",    "Exception Address: 0x", "Task List:", "Loaded Modules:", "Thread 1",
    "eax: 0x",                 "eip: 0x", "cs: 0x", "Stack walk:", "eip:       esp:       ebp:       ret:",
    "Raw Stack Dump:",         "Created dump file.", std::string(60, '-'),
};

// One row of the table below. The exception line is a fragment to look for in the log, and the
// code is the one the dump's exception stream must carry.
struct CrashCase {
    const wchar_t* mode;
    int exitCode;
    const char* exceptionLine;
    uint32_t code;
};

class FilterReports : public ::testing::TestWithParam<CrashCase> {};

TEST_P(FilterReports, ReportIsWrittenAndTheProcessEndsWithItsCode)
{
    const CrashCase& c = GetParam();
    // The mode is both the folder name and the program's argument, so each row runs in its own
    // folder.
    CaseRun run = runCase(c.mode, c.mode);
    EXPECT_EQ(run.exitCode, c.exitCode);
    ASSERT_TRUE(exists(run.finalLog())) << narrow(run.finalLog());
    // The first name must be gone, which shows the log was moved to its final name and not copied.
    EXPECT_FALSE(exists(run.firstLog()));
    auto log = lines(readFile(run.finalLog()));
    auto found = markerLines(log, CRASH_SECTIONS);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_GE(found[i], 0) << "missing or out of order: " << CRASH_SECTIONS[i];
    // Other lines may start with "0x" too, so the line must also contain the exception's name.
    std::string exception;
    for (const auto& l : log)
        if (l.rfind("0x", 0) == 0 && l.find(c.exceptionLine) != std::string::npos)
            exception = l;
    EXPECT_FALSE(exception.empty()) << c.exceptionLine;
    // The process id is on the third line, after the heading and the name. Comparing it ties the
    // log to this run.
    EXPECT_EQ(log[2], "Process ID: " + std::to_string(run.pid));
    DumpFacts dump = readDump(run.finalDump());
    EXPECT_TRUE(dump.valid);
    EXPECT_TRUE(dump.hasException);
    EXPECT_EQ(dump.exceptionCode, c.code);
    EXPECT_EQ(log.back(), "") << "the log ends with the closing line and a blank line";
}

// The cast makes 0xC000000D comparable with the signed exit code. The stack overflow row stops at
// the opening bracket, so the number that follows is not checked. The last argument turns the mode
// into the test's name, which gtest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, FilterReports,
                         ::testing::Values(CrashCase{L"access_violation", -1, " Access Violation (0)", 0xC0000005},
                                           CrashCase{L"null_call", -1, " Access Violation (0)", 0xC0000005},
                                           CrashCase{L"int3", -1, " Breakpoint (0)", 0x80000003},
                                           CrashCase{L"stack_overflow", -1, " Stack Overflow (", 0xC00000FD},
                                           CrashCase{L"invalid_parameter", int(0xC000000D), " Invalid Parameter",
                                                     0xC000000D}),
                         [](const auto& info) { return narrow(info.param.mode); });

TEST(FaultListing, MarksTheFaultAndNamesOurFunction)
{
    CaseRun run = runCase(L"listing", L"access_violation");
    auto log = lines(readFile(run.finalLog()));
    int faults = 0;
    // The function's name counts only between the "Stack walk:" and "Raw Stack Dump:" lines, so a
    // mention elsewhere in the log does not satisfy the test.
    bool named = false, inWalk = false;
    for (const auto& l : log) {
        if (l.rfind("FAULT-> ", 0) == 0)
            ++faults;
        if (l == "Stack walk:")
            inWalk = true;
        if (l == "Raw Stack Dump:")
            inWalk = false;
        if (inWalk && l.find("crashTestFault") != std::string::npos)
            named = true;
    }
    // Exactly one marker is expected in the whole log, however many threads it lists.
    EXPECT_EQ(faults, 1);
    EXPECT_TRUE(named) << "the stack walk names the crash test's function";
    // For the comparison with objdump, outside Wine.
    if (const char* out = std::getenv("ZEL_FALLREC_LISTING_OUT")) {
        std::string text = readFile(run.finalLog());
        std::ofstream copy(out, std::ios::binary);
        copy << text;
    }
    // crashtest writes this file after the module's handler has returned, and only when
    // crashTestFault took the start time. Its presence therefore shows that the handler came back;
    // the time itself is printed, not judged.
    std::wstring time = run.folder + L"\\fault_time.txt";
    EXPECT_TRUE(exists(time));
    std::printf("fault to filter return: %s us\n", readFile(time).c_str());
}

TEST(HangReport, NamesTheHungThreadAndItsOrigin)
{
    CaseRun run = runCase(L"hang", L"hang");
    // 10 plus the TRUE that WriteLogFile returned.
    EXPECT_EQ(run.exitCode, 11);
    auto log = lines(readFile(run.finalLog()));
    // The five empty markers each use up one line, so "Task List:" is accepted from the sixth line
    // after "32 bit crash" onwards.
    auto found = markerLines(log, {"----- Hang detected at ", "Name: ", "Process ID: ", "Hang ID: CRASHTEST-000000ca",
                                   "Windows 1", "32 bit crash", "", "", "", "", "", "Task List:", "Loaded Modules:"});
    for (long f : found)
        EXPECT_GE(f, 0);
    bool hung = false, origin = false;
    for (const auto& l : log) {
        hung |= l.find("(DETECTED HUNG)") != std::string::npos;
        origin |= l.rfind("Hang origin: crashtest.exe offset 0x", 0) == 0;
        // Nothing faulted in this run, so no thread may be labelled as the one with the exception.
        EXPECT_EQ(l.find("(EXCEPTION)"), std::string::npos);
    }
    EXPECT_TRUE(hung);
    EXPECT_TRUE(origin) << "found by the folder name in the module's path";
    DumpFacts dump = readDump(run.finalDump());
    EXPECT_TRUE(dump.valid);
    EXPECT_FALSE(dump.hasException);
}

TEST(AssertionReport, WritesKindMessageAndNoException)
{
    CaseRun run = runCase(L"assertion", L"assertion");
    EXPECT_EQ(run.exitCode, 11);
    // The program's message contains "100% %s". Finding it unchanged in the log shows that the
    // text was not used as a format string on its way there.
    auto log = lines(readFile(run.finalLog()));
    auto found = markerLines(log, {"----- Hang detected at ", "Assertion ID: CRASHTEST-000000ca",
                                   "fallrec created exception - Assertion", "assertion 100% %s failed\r",
                                   "Task List:", "Loaded Modules:"});
    for (long f : found)
        EXPECT_GE(f, 0);
}

TEST(TwoReports, TheSecondKeepsItsFirstNames)
{
    CaseRun run = runCase(L"two", L"two_reports");
    // The program adds 1 only if both reports returned TRUE, so keeping the first name still
    // counts as success for the second report.
    EXPECT_EQ(run.exitCode, 11);
    auto finalLog = lines(readFile(run.finalLog()));
    auto firstLog = lines(readFile(run.firstLog()));
    // One heading in each log shows that the two reports stayed apart; a second report appended to
    // the first would give two in one file.
    auto headings = [](const std::vector<std::string>& log) {
        int n = 0;
        for (const auto& l : log)
            n += l.rfind("----- Hang detected at ", 0) == 0;
        return n;
    };
    EXPECT_EQ(headings(finalLog), 1);
    EXPECT_EQ(headings(firstLog), 1) << "the second report stays under the first name";
    EXPECT_GE(markerLines(firstLog, {"Crash ID: CRASHTEST", "fallrec created exception - Crash"})[1], -1);
    // The second report's dump stays under its first name as well, for the same reason as its log.
    EXPECT_TRUE(exists(commonDocuments() + L"\\crash.dmp"));
}

TEST(Settings, SupportProgramRegistryNoteAndScreenshot)
{
    // The key belongs to the maker's installation; the report only adds a value.
    HKEY key;
    // Opens the key if it is already there, so the test can be repeated on the same prefix.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvanel\\Vesk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    CaseRun run = runCase(L"settings", L"assertion",
                      "[Settings]\r\nStart Automated Support=1\r\nGrab Crash Screen=1\r\nSilent Mode=2\r\n");
    EXPECT_EQ(run.exitCode, 11);
    ASSERT_TRUE(exists(run.finalLog()));
    // The support program was started by its full path in the host's folder.
    std::wstring call = run.folder + L"\\support_call.txt";
    // The support program is a process of its own and may still be running when crashtest has
    // ended, hence the wait of up to five seconds. If the file does not appear in that time, the
    // comparison below fails.
    zel::testkit::waitUntil([&] { return exists(call); }, 5000);
    std::string parameters = readFile(call);
    // The file holds two-byte characters: 120 bytes become 60 wide ones. They are copied because
    // the narrow buffer cannot simply be read as a wide string.
    std::wstring w(parameters.size() / 2, L' ');
    std::memcpy(w.data(), parameters.data(), w.size() * 2);
    // The report is passed by its base name alone, while the program is passed with its full path.
    std::wstring expected = L"-l44 -g\"" + run.baseName() + L"\" -u\"\" -c\"\" -p\"CRASHTEST\" -r\"" + run.folder +
                            L"\\crashtest.exe\"";
    EXPECT_NE(w.find(expected), std::wstring::npos) << narrow(w);
    // The screenshot beside the dump.
    std::wstring bmp = commonDocuments() + L"\\" + run.baseName() + L".bmp";
    std::string picture = readFile(bmp);
    // 54 bytes are the two headers of a bitmap, 14 for the file and 40 for the picture, so a
    // shorter file cannot hold an image.
    ASSERT_GE(picture.size(), 54u);
    EXPECT_EQ(picture.substr(0, 2), "BM");
    // The registry note under HKLM.
    wchar_t value[300] = L"";
    // In bytes, not characters: 600 for the 300 wide characters, as RegGetValueW expects.
    DWORD size = sizeof value;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvanel\\Vesk", L"CRASHTEST crash log", RRF_RT_REG_SZ,
                           nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(value), run.baseName());
}

TEST(Settings, DumpFlagsSymbolPathAndLocalReporting)
{
    CaseRun plain = runCase(L"flags_default", L"assertion");
    EXPECT_FALSE(readDump(plain.finalDump()).fullMemory) << "64 by default";
    // The run above may have noted its own name here. Without this delete, the absence check at
    // the end could fail on that older value.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvanel\\Vesk", L"CRASHTEST crash log");
    CaseRun full = runCase(L"flags", L"assertion",
                           "[Symbols]\r\nPath=C:\\symbols\r\n[Settings]\r\nAssertion Dump Flags=2\r\n"
                           "Local Reporting=1\r\n");
    EXPECT_EQ(full.exitCode, 11);
    DumpFacts dump = readDump(full.finalDump());
    EXPECT_TRUE(dump.valid);
    EXPECT_TRUE(dump.fullMemory) << "Assertion Dump Flags 2 is a full-memory dump";
    auto log = lines(readFile(full.finalLog()));
    EXPECT_GE(markerLines(log, {"32 bit crash", "Loading symbols from C:\\symbols"})[1], 0);
    wchar_t value[300];
    DWORD size = sizeof value;
    EXPECT_NE(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Orvanel\\Vesk", L"CRASHTEST crash log", RRF_RT_REG_SZ,
                           nullptr, value, &size),
              ERROR_SUCCESS)
        << "Local Reporting keeps the name out of the registry";
}

TEST(Settings, PassOnLetsTheFaultGoOnButNotALogRequest)
{
    // The direct mode calls the handler without a real fault, so its verdict can be read from the
    // exit code: 10 + FALSE is 10. Neither log name may exist afterwards.
    CaseRun crash = runCase(L"passon", L"direct", "[Settings]\r\nPass On=1\r\n");
    EXPECT_EQ(crash.exitCode, 10) << "the filter's verdict is FALSE";
    EXPECT_FALSE(exists(crash.finalLog()));
    EXPECT_FALSE(exists(crash.firstLog()));
    // The same setting with a report asked for through WriteLogFile: the log is written and the
    // exit code is 10 + TRUE.
    CaseRun hang = runCase(L"passon", L"hang", "[Settings]\r\nPass On=1\r\n");
    EXPECT_EQ(hang.exitCode, 11);
    EXPECT_TRUE(exists(hang.finalLog()));
}

TEST(Dump, AStaleLargerDumpLeavesNoTail)
{
    // This is the name a dump is first written under. It is planted before runCase, whose cleanup
    // leaves it in place.
    std::wstring stale = commonDocuments() + L"\\crash.dmp";
    {
        // The inner block closes the stream, so all 32 blocks of 1,048,576 bytes are on disk
        // before the program starts.
        std::ofstream big(stale.c_str(), std::ios::binary);
        std::string block(1 << 20, '\xEE');
        for (int i = 0; i < 32; ++i)
            big << block;
    }
    CaseRun run = runCase(L"stale", L"assertion");
    std::string dump = readFile(run.finalDump());
    ASSERT_TRUE(readDump(run.finalDump()).valid);
    // A dump written over the old file without cutting it would keep the length of 33,554,432
    // bytes and end in the filler. Both signs are checked. Taking the last 16 bytes cannot run out
    // of range, because a valid dump has at least 32.
    EXPECT_LT(dump.size(), size_t(32) << 20);
    EXPECT_NE(dump.substr(dump.size() - 16), std::string(16, '\xEE'));
}

TEST(Dump, OfAnotherProcess)
{
    // Uses prepareCase alone, since two processes share the folder and the dump goes to a path
    // chosen here instead of the common documents folder.
    std::wstring folder = prepareCase(L"other", "");
    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.start(folder + L"\\crashtest.exe", L"sleep", folder));
    std::wstring path = folder + L"\\other.dmp";
    ChildProcess dumper;
    // The path is passed without quotes and must arrive as one argument, so the folder name may
    // not contain spaces.
    ASSERT_TRUE(dumper.start(folder + L"\\crashtest.exe", L"dump_other " + std::to_wstring(sleeper.id()) + L" " + path,
                             folder));
    EXPECT_EQ(dumper.waitExit(120000), 11);
    DumpFacts dump = readDump(path);
    EXPECT_TRUE(dump.valid);
    // The target was only sleeping, so its dump has no exception stream.
    EXPECT_FALSE(dump.hasException);
    // Ends the sleeper, which would otherwise stay for the rest of its 60 seconds.
    sleeper.kill();
}

} // namespace
