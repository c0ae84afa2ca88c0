// pinx.dll under Wine, in one host process: the case files through the
// exported calls, then the interface itself (strings, files, byte-order
// marks, progress, abort, the thread rule and the decorated exports).
#include "case_runner.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace pinx::test {
namespace {

typedef void(__stdcall* ProgressCallback)(int32_t);
// Passed to the DLL by address, so the order and size of the fields are part of its interface.
// Input is char or wchar_t text depending on the call, and the DLL fills in `result`, which
// nothing here frees.
struct StringRecord {
    uint32_t options;
    const void* input;
    const void* result;
    int32_t* positionMap;
    ProgressCallback callback;
};
// Here input and output are file paths, narrow for fileA and wide for fileW.
struct FileRecord {
    uint32_t options;
    const void* input;
    const void* output;
    ProgressCallback callback;
};

// The exports, found by their decorated names.
struct PinxDll {
    HMODULE module = nullptr;
    int32_t(__stdcall* init)() = nullptr;
    int32_t(__stdcall* close)() = nullptr;
    int32_t(__stdcall* abort)() = nullptr;
    int32_t(__stdcall* stringA)(StringRecord*) = nullptr;
    int32_t(__stdcall* stringW)(StringRecord*) = nullptr;
    int32_t(__stdcall* fileA)(FileRecord*) = nullptr;
    int32_t(__stdcall* fileW)(FileRecord*) = nullptr;
    int32_t(__stdcall* loadTable)(const wchar_t*) = nullptr;
    int32_t(__stdcall* loadTableA)(const char*) = nullptr;
    int32_t(__stdcall* loadTableEx)(const wchar_t*, int32_t*) = nullptr;
    int32_t(__stdcall* loadTableExA)(const char*, int32_t*) = nullptr;
    int32_t(__stdcall* selectTable)(int32_t) = nullptr;
    int32_t(__stdcall* unloadTable)(int32_t) = nullptr;
    int32_t(__stdcall* clearTables)() = nullptr;
    int32_t(__stdcall* addExceptions)(int32_t) = nullptr;
    int32_t(__stdcall* clearExceptions)() = nullptr;
    // The one export that is not __stdcall; its C++ decorated name in load() says the same, with
    // YA for __cdecl, H for the int result and F for the short argument.
    int32_t(__cdecl* versionCheck)(short) = nullptr;

    template <class F>
    void bind(F& f, const char* name)
    {
        // GetProcAddress gives null for a name that is not exported, and load() finds that null in
        // its final check.
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    bool load()
    {
        module = LoadLibraryW(L"pinx.dll");
        if (!module)
            return false;
        // The number after @ is the size of the arguments in bytes on 32-bit Windows: 0 for none,
        // 4 for one pointer or int, 8 for two. A changed signature needs a changed name here.
        bind(init, "_pinxlateInit@0");
        bind(close, "_pinxlateClose@0");
        bind(abort, "_pinxlateAbort@0");
        bind(stringA, "_pinxlateStringA@4");
        bind(stringW, "_pinxlateStringW@4");
        bind(fileA, "_pinxlateFileA@4");
        bind(fileW, "_pinxlateFileW@4");
        bind(loadTable, "_pinxlateLoadTable@4");
        bind(loadTableA, "_pinxlateLoadTableA@4");
        bind(loadTableEx, "_pinxlateLoadTableEx@8");
        bind(loadTableExA, "_pinxlateLoadTableExA@8");
        bind(selectTable, "_pinxlateSelectTable@4");
        bind(unloadTable, "_pinxlateUnloadTable@4");
        bind(clearTables, "_pinxlateClearTables@0");
        bind(addExceptions, "_pinxlateAddExceptions@4");
        bind(clearExceptions, "_pinxlateClearExceptions@0");
        bind(versionCheck, "?VersionCheck@@YAHF@Z");
        return init && close && abort && stringA && stringW && fileA && fileW && loadTable && loadTableA &&
               loadTableEx && loadTableExA && selectTable && unloadTable && clearTables && addExceptions &&
               clearExceptions && versionCheck;
    }
};

PinxDll& Dll()
{
    // Both are initialised on the first call only, in this order, so the library is loaded once
    // per process and stays loaded. The expectation below runs on each call, so a failed load
    // shows up in each test that uses the DLL.
    static PinxDll dll;
    static bool loaded = dll.load();
    EXPECT_TRUE(loaded) << "pinx.dll or one of its exports is missing";
    return dll;
}

// Widens byte by byte, which is right for ASCII paths only. W16 copies unit by unit, since wchar_t
// has 16 bits on Windows.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }
std::wstring W16(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

class DllCalls : public PinxCalls {
public:
    int init() override { return Dll().init(); }
    int close() override { return Dll().close(); }
    int loadTable(const std::string& path, int32_t* handle) override
    {
        return Dll().loadTableEx(W(path).c_str(), handle);
    }
    int addExceptions(int32_t handle) override { return Dll().addExceptions(handle); }
    int translateW(uint32_t options, const std::u16string& input, std::u16string& output,
                   std::vector<int32_t>& map) override
    {
        // The record only holds a pointer to this copy, so it has to live until the call has
        // returned.
        std::wstring in = W16(input);
        map.assign(input.size() + 1, 0x7A7A7A7A);  // one spare entry must stay untouched
        StringRecord r{options, in.c_str(), nullptr, map.data(), nullptr};
        int result = Dll().stringW(&r);
        EXPECT_EQ(map.back(), 0x7A7A7A7A) << "position map written past its end";
        // The spare entry goes before the caller compares the map, which then has one entry per
        // input character again.
        map.pop_back();
        // A null result becomes an empty string. Otherwise the text is copied up to its NUL, so
        // the caller keeps nothing that belongs to the DLL.
        output = r.result ? std::u16string(static_cast<const char16_t*>(r.result)) : u"";
        return result;
    }
    bool translateA(uint32_t options, const std::string& input, std::string& output, int& result) override
    {
        // The narrow call is made without a position map; RunCase compares only its text.
        StringRecord r{options, input.c_str(), nullptr, nullptr, nullptr};
        result = Dll().stringA(&r);
        output = r.result ? static_cast<const char*>(r.result) : "";
        return true;
    }
};

class DllCaseFile : public ::testing::TestWithParam<std::string> {};

TEST_P(DllCaseFile, Translates)
{
    std::vector<TranslationCase> cases;
    std::string error;
    ASSERT_TRUE(LoadCaseFile(GetParam(), cases, error)) << error;
    DllCalls calls;
    for (const TranslationCase& c : cases)
        RunCase(calls, c);
}

INSTANTIATE_TEST_SUITE_P(Cases, DllCaseFile, ::testing::ValuesIn(CaseFiles()), [](const auto& info) {
    // gtest accepts only letters, digits and underscores in such names. A path ending in
    // "/back-g1.cases" becomes "back_g1". Looking for '/' works because CaseFiles() returns
    // generic paths.
    std::string n = info.param.substr(info.param.find_last_of('/') + 1);
    n = n.substr(0, n.find('.'));
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

const std::string kEnglish = std::string(PINX_TABLE_DIR) + "/english-g1.tbl";
const std::string kBack = std::string(PINX_TABLE_DIR) + "/english-g1-back.tbl";

std::string TempDir()
{
    wchar_t buf[MAX_PATH];
    GetTempPathW(MAX_PATH, buf);
    std::wstring w(buf);
    // GetTempPathW ends the path with a backslash, so the tests append file names directly.
    return std::string(w.begin(), w.end());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps CR LF and byte-order marks as given. The stream is a temporary, so the
    // file is flushed and closed by the end of this statement, before the DLL opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class DllTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Dll().init(), 0);
        ASSERT_EQ(Dll().loadTableA(kEnglish.c_str()), 0);
    }
    // The result is not checked, but a test that closes the library itself opens it again, so that
    // there is a session to end here.
    void TearDown() override { Dll().close(); }
    // Returns a copy of the DLL's text. A call that sets no result gives an empty string, which
    // the thread test uses to see that the library was closed.
    std::string stringA(const std::string& in, uint32_t options = 0, int* result = nullptr)
    {
        StringRecord r{options, in.c_str(), nullptr, nullptr, nullptr};
        int rc = Dll().stringA(&r);
        if (result)
            *result = rc;
        return r.result ? static_cast<const char*>(r.result) : "";
    }
};

TEST(DllInterface, VersionCheckIsCallerPops)
{
    EXPECT_EQ(Dll().versionCheck(0), 72);
    EXPECT_EQ(Dll().versionCheck(1), 0);
}

TEST(DllInterface, ResultsWithoutTableOrSession)
{
    PinxDll& d = Dll();
    // The order of the calls is the test: the same record gives 7 without a session and 4 with a
    // session but no table. It therefore uses plain TEST, since DllTest would already have opened
    // a session and loaded a table.
    StringRecord r{0, L"a", nullptr, nullptr, nullptr};
    EXPECT_EQ(d.stringW(&r), 7);
    EXPECT_EQ(d.close(), 6);
    ASSERT_EQ(d.init(), 0);
    // A second init inside an open session is refused with 6 and leaves the session usable for the
    // calls below.
    EXPECT_EQ(d.init(), 6);
    EXPECT_EQ(d.stringW(&r), 4);  // no table yet
    EXPECT_EQ(d.unloadTable(0), 4);
    EXPECT_EQ(d.selectTable(0), 4);
    int32_t h = 0;
    EXPECT_EQ(d.loadTableExA("Z:\\nonexistent\\x.tbl", &h), 4);
    ASSERT_EQ(d.loadTableEx(W(kBack).c_str(), &h), 0);
    EXPECT_GE(h, 3);
    EXPECT_EQ(d.stringW(&r), 4);  // forward call, back-translation table
    r.options = 0x02;
    r.input = nullptr;
    EXPECT_EQ(d.stringW(&r), 6);
    EXPECT_EQ(d.close(), 0);
    EXPECT_EQ(d.abort(), 0);
}

TEST_F(DllTest, LongStringsGrowTheResult)
{
    std::string in;
    // 25000 times four characters, 100000 in all. With this text each character gives one output
    // character, so the lengths can be compared directly.
    for (int k = 0; k < 100000 / 4; ++k)
        in += "abc ";
    int rc;
    std::string out = stringA(in, 0, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.size(), in.size());
    std::wstring win(in.begin(), in.end());
    StringRecord r{0, win.c_str(), nullptr, nullptr, nullptr};
    ASSERT_EQ(Dll().stringW(&r), 0);
    EXPECT_EQ(std::wcslen(static_cast<const wchar_t*>(r.result)), in.size());
    // The wide call returns braille cells where the narrow one returns Braille ASCII, so 'a' shows
    // up as 0x2801.
    EXPECT_EQ(static_cast<const wchar_t*>(r.result)[0], 0x2801);
}

TEST_F(DllTest, FilesAndByteOrderMarks)
{
    const std::string dir = TempDir();
    const std::string in = dir + "in.txt", out = dir + "out.brl";
    WriteBytes(in, "ab\r\ncd");
    FileRecord fa{0, in.c_str(), out.c_str(), nullptr};
    ASSERT_EQ(Dll().fileA(&fa), 0);
    // The line break of two characters comes out as one space, so 6 bytes in give 5 out.
    EXPECT_EQ(ReadBytes(out), "AB CD");

    std::wstring inW = W(in), outW = W(out);
    FileRecord fw{0, inW.c_str(), outW.c_str(), nullptr};
    ASSERT_EQ(Dll().fileW(&fw), 0);
    std::string wide = ReadBytes(out);
    // Two bytes of mark and five cells of two bytes each, 12 in all. The cell 0x2801 is stored low
    // byte first, as 01 28.
    ASSERT_EQ(wide.size(), 2u + 5 * 2);
    EXPECT_EQ(wide.substr(0, 4), std::string("\xFF\xFE\x01\x28", 4));  // mark, then cell A

    // UTF-16 input after FF FE; exactly FF FE alone is two ANSI characters.
    WriteBytes(in, std::string("\xFF\xFE" "a\0b\0", 6));
    // The narrow file call reads the UTF-16 text as well: six bytes with the mark give two
    // characters.
    ASSERT_EQ(Dll().fileA(&fa), 0);
    EXPECT_EQ(ReadBytes(out), "AB");
    WriteBytes(in, "\xFF\xFE");
    ASSERT_EQ(Dll().fileA(&fa), 0);
    EXPECT_EQ(ReadBytes(out), "@Y@T");  // y-diaeresis and thorn with the accent sign

    WriteBytes(in, "");
    // An empty input file gives the same code as one that can't be opened.
    EXPECT_EQ(Dll().fileA(&fa), 2);
    FileRecord missing{0, "Z:\\nonexistent\\in.txt", out.c_str(), nullptr};
    EXPECT_EQ(Dll().fileA(&missing), 2);
    // The input is made readable again, so that the 3 below can only come from the output path.
    WriteBytes(in, "ab");
    FileRecord badOut{0, in.c_str(), "Z:\\nonexistent\\out.brl", nullptr};
    EXPECT_EQ(Dll().fileA(&badOut), 3);
}

TEST_F(DllTest, FailedWriteIsAnError)
{
    // The device that is always full: every write fails.
    const std::string in = TempDir() + "in.txt";
    WriteBytes(in, std::string(100000, 'a'));
    // Wine maps drive Z: to the Unix root, so this is /dev/full. It opens normally and fails on
    // writing, unlike the bad output path in the test before.
    FileRecord f{0, in.c_str(), "Z:\\dev\\full", nullptr};
    EXPECT_EQ(Dll().fileA(&f), 3);
}

// The callback gets nothing but the progress value, so what it records and when it aborts have to
// be globals.
std::vector<int32_t> g_progress;
// -1 matches no reported progress, which runs from 0 to 1000, and so means no abort.
std::atomic<int> g_abortAt{-1};
void __stdcall RecordProgress(int32_t v)
{
    g_progress.push_back(v);
    // The abort comes from a second thread, but the callback waits for it. The request is
    // therefore in place before the translation goes on, and the outcome doesn't depend on timing.
    if (v == g_abortAt.load())
        std::thread([] { EXPECT_EQ(Dll().abort(), 1); }).join();
}

TEST_F(DllTest, ProgressAndAbortFromAnotherThread)
{
    const std::string dir = TempDir();
    const std::string in = dir + "big.txt", out = dir + "big.brl";
    std::string text;
    // 400000 times 8 bytes, about 3.2 MB, so there is plenty left to translate when the abort
    // comes at the first report.
    for (int k = 0; k < 400000; ++k)
        text += "word\r\n\r\n";
    WriteBytes(in, text);
    g_progress.clear();
    g_abortAt = -1;
    FileRecord f{0x01, in.c_str(), out.c_str(), RecordProgress};
    ASSERT_EQ(Dll().fileA(&f), 0);
    ASSERT_GE(g_progress.size(), 2u);
    EXPECT_EQ(g_progress.front(), 0);
    EXPECT_EQ(g_progress.back(), 1000);
    EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));

    g_progress.clear();
    g_abortAt = 0;
    EXPECT_EQ(Dll().fileA(&f), 1);
    // After the abort at 0 no further report may arrive, not even the closing 1000.
    EXPECT_EQ(g_progress, std::vector<int32_t>{0});
    EXPECT_LT(ReadBytes(out).size(), 1000u);
    // Put back so that a later use of the callback doesn't abort.
    g_abortAt = -1;
}

TEST_F(DllTest, OtherThreadsGetStateErrorsButMayAbortAndClose)
{
    std::thread([] {
        StringRecord r{0, L"a", nullptr, nullptr, nullptr};
        // The other thread gets 6 here, not the 7 that stands for no session: the library is open,
        // but for the thread that called init.
        EXPECT_EQ(Dll().stringW(&r), 6);
        EXPECT_EQ(Dll().loadTableA("x"), 6);
        EXPECT_EQ(Dll().abort(), 1);
    }).join();
    EXPECT_EQ(stringA("a"), ";A");  // abort only stops a running translation
    std::thread([] { EXPECT_EQ(Dll().close(), 0); }).join();
    // The empty text shows that the close from the other thread ended this thread's session too.
    EXPECT_EQ(stringA("a"), "");
    ASSERT_EQ(Dll().init(), 0);  // for TearDown
}

std::thread g_closer;
std::atomic<int> g_closeResult{-1};
void __stdcall CloseFromElsewhere(int32_t v)
{
    // Acts at the report of 0 only. The thread object may be assigned just once before it is
    // joined, because assigning over a joinable std::thread ends the program.
    if (v == 0) {
        // Not joined here, unlike in RecordProgress: the callback returns while the close may
        // still be under way, and the test joins after stringW has come back.
        g_closer = std::thread([] { g_closeResult = Dll().close(); });
        Sleep(50);   // lets the other thread close the library mid-translation
    }
}

TEST_F(DllTest, CloseFromAnotherThreadDuringATranslation)
{
    // 1.2 million characters, so that the translation is still running when the other thread calls
    // close.
    std::wstring text;
    for (int k = 0; k < 200000; ++k)
        text += L"ab cd ";
    StringRecord r{0x01, text.c_str(), nullptr, nullptr, CloseFromElsewhere};
    int rc = Dll().stringW(&r);
    // Timing decides whether the translation finishes or is stopped, so both results are accepted.
    EXPECT_TRUE(rc == 0 || rc == 1) << rc;
    // g_closeResult is written by that thread, so it is read only after the join.
    g_closer.join();
    EXPECT_EQ(g_closeResult.load(), 0);
    EXPECT_EQ(Dll().stringW(&r), 7);
    // Opens the session that TearDown will close.
    ASSERT_EQ(Dll().init(), 0);
}

} // namespace
} // namespace pinx::test
