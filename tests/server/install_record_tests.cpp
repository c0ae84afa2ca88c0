// The installation record (registry values and "zel.sys") and the prompts
// file that its language selects.
#include "zel/testkit/server_test.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "zel/install_record.h"

namespace zel::testkit {
namespace {

// Starts the server with an installation record from the registry, from a file in its folder or
// from nowhere, and checks which prompts file appears. The parameterized test clears the registry
// key, plants one source, starts the server and then reads back the registry mirror. The later
// tests work on the prompts file: the keys a first start writes, and how edits, deletions and
// malformed bytes show in the quit prompt. Records and hand-made files must be in place before
// startAndWait.
constexpr const wchar_t* RECORD_KEY = L"SOFTWARE\\Orvanel\\ZEL";

// Uses the 32-bit registry view whatever the bitness of the test, as readValue does. A failed
// ASSERT_EQ leaves this helper, not the test that called it.
void writeValue(const wchar_t* name, const void* bytes, DWORD size, DWORD type = REG_BINARY)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(bytes), size);
    RegCloseKey(key);
}

// An absent key, an absent value and an empty value all give an empty vector.
std::vector<uint8_t> readValue(const wchar_t* name)
{
    HKEY key = nullptr;
    std::vector<uint8_t> bytes;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return bytes;
    DWORD size = 0, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        bytes.resize(size);
        RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size);
    }
    RegCloseKey(key);
    return bytes;
}

// Replaces an existing file. size may be less than the object behind bytes, which is how truncated
// records are made.
void writeFile(const std::wstring& path, const void* bytes, size_t size)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes, DWORD(size), &written, nullptr);
    CloseHandle(file);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The two languages are separate so that the prompts file shows which field was used: with 49 and
// 7, zel00049.ini means language16 and zel00007.ini means language.
InstallRecord recordWithLanguage(int language16, int language32)
{
    InstallRecord r{};
    r.language16 = uint16_t(language16);
    r.language = language32;
    r.build16 = 202;
    r.build = 202;
    return r;
}

enum class Source { None, Registry, RegistryShort, RegistryNotBinary, File790, File804, FileCorrupt };

struct RecordCase {
    const char* name;
    Source source;
    const wchar_t* arguments;
    const wchar_t* promptsFile;   // the file the server's language selects
    bool mirrored;                // the registry mirror is written
};

class InstallRecordTest : public ServerTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(InstallRecordTest, LanguageSelectsThePromptsFile)
{
    const RecordCase& c = GetParam();
    // Cases share one registry: start each without a record.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, KEY_WOW64_32KEY, 0);
    InstallRecord record = recordWithLanguage(49, 7);
    switch (c.source) {
    case Source::None:
        break;
    case Source::Registry:
        writeValue(L"PIIK", &record, 790);
        break;
    case Source::RegistryShort: {
        InstallRecord shortRecord = recordWithLanguage(0, 0);   // 100 bytes: no language, no build
        writeValue(L"PIIK", &shortRecord, 100);
        break;
    }
    case Source::RegistryNotBinary:
        // Ten bytes are four letters and the terminator at two bytes each. A string value must
        // count as no record.
        writeValue(L"PIIK", L"text", 10, REG_SZ);
        break;
    case Source::File790:
        writeFile(folder + L"\\zel.sys", &record, 790);
        break;
    case Source::File804:
        writeFile(folder + L"\\zel.sys", &record, 804);
        break;
    case Source::FileCorrupt:
        writeFile(folder + L"\\zel.sys", &record, 500);
        break;
    }
    HWND window = startAndWait(c.arguments);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(exists(folder + L"\\" + c.promptsFile)) << "expected " << std::string(c.promptsFile, c.promptsFile + wcslen(c.promptsFile));

    std::vector<uint8_t> mirror = readValue(L"PIIK");
    if (c.mirrored) {
        // Stops on any other size, since the copy below reads 790 bytes.
        ASSERT_EQ(mirror.size(), 790u);
        InstallRecord seen{};
        memcpy(&seen, mirror.data(), 790);
        // The mirror names the server's own folder and carries the language in its 16-bit copy.
        EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(seen.installFolder)), folder);
        // Characters 3 to 7 of the name are the language: zel00007.ini gives 00007, so 7. The
        // 804-byte file held 49 in language16, so there the mirror must take its value from the
        // 32-bit field.
        std::wstring expected = c.promptsFile;
        EXPECT_EQ(seen.language16, std::stoi(expected.substr(3, 5)));
        EXPECT_EQ(readValue(L"PIIK2").size(), 14u);
    } else {
        // The key was deleted at the start, so a value found here would come from this run.
        EXPECT_TRUE(mirror.empty());
    }
}

// A short registry record gives language 0, not the default 44, so it still counts as a record.
// The portable row plants a file that would select 7, and must end up with 0.
INSTANTIATE_TEST_SUITE_P(Cases, InstallRecordTest, ::testing::Values(
    RecordCase{"NoRecordGivesDefaults", Source::None, L"/s", L"zel00044.ini", true},
    RecordCase{"RegistryRecord", Source::Registry, L"/s", L"zel00049.ini", true},
    RecordCase{"ShortRegistryRecord", Source::RegistryShort, L"/s", L"zel00000.ini", true},
    RecordCase{"TextValueIsNoRecord", Source::RegistryNotBinary, L"/s", L"zel00044.ini", true},
    RecordCase{"File790TakesThe16BitCopies", Source::File790, L"/s", L"zel00049.ini", true},
    RecordCase{"File804IsTheWholeRecord", Source::File804, L"/s", L"zel00007.ini", true},
    RecordCase{"CorruptFileIsIgnored", Source::FileCorrupt, L"/s", L"zel00044.ini", true},
    RecordCase{"PortableReadsNothing", Source::File804, L"/s /p", L"zel00000.ini", false}),
    [](const auto& info) { return std::string(info.param.name); });

using PromptsTest = ServerTest;

TEST_F(PromptsTest, FileIsWrittenOnceAndEditsAreKept)
{
    // First start writes every built-in text.
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    std::wstring prompts = folder + L"\\zel00044.ini";
    wchar_t keys[8192] = {};
    DWORD n = GetPrivateProfileStringW(L"ZEL", nullptr, L"", keys, 8192, prompts.c_str());
    int count = 0;
    std::string names;
    // A null key name makes the API return the key names in a row, each ended by a NUL. With AB
    // and CD, the second name starts at 2 + 1 = 3.
    for (const wchar_t* k = keys; k < keys + n && *k; k += wcslen(k) + 1) {
        ++count;
        names += std::string(k, k + wcslen(k)) + " ";
    }
    // Tied to the number of built-in texts, so adding or removing one changes it.
    EXPECT_EQ(count, 37) << names;
    EXPECT_EQ(quitServer(window), 0);

    // An edited key is used, a deleted key falls back to its built-in text;
    // prompts are plain text, never formats.
    WritePrivateProfileStringW(L"ZEL", L"QUIT_HEADER", L"Stop %s%n%x now", prompts.c_str());
    WritePrivateProfileStringW(L"ZEL", L"QUIT_CONFIRM", nullptr, prompts.c_str());
    // No declines the quit, which the running check at the end relies on.
    dialogs->setButton(IDNO);
    window = startAndWait();
    ASSERT_NE(window, nullptr);
    // The prompt expected below speaks of applications still using ZEL, so a client has to be
    // attached.
    ASSERT_NE(sendTimed(window, WM_CLIENT_ATTACH, 0x777, GetCurrentProcessId()), 0);
    PostMessageW(window, WM_COMMAND, 40005, 0);
    ASSERT_TRUE(dialogs->waitFor(L"Stop %s%n%x now", 10000));
    bool sawText = false;
    for (const SeenDialog& d : dialogs->seen())
        if (d.caption == L"Stop %s%n%x now")
            sawText = d.text == L"There are applications still using ZEL.  \rAre you sure you want to quit?";
    EXPECT_TRUE(sawText);
    // The file was not rewritten.
    wchar_t header[128] = {};
    GetPrivateProfileStringW(L"ZEL", L"QUIT_HEADER", L"", header, 128, prompts.c_str());
    EXPECT_STREQ(header, L"Stop %s%n%x now");
    EXPECT_TRUE(server.running());
}

TEST_F(PromptsTest, OddBytesInThePromptsFileNeverStopTheServer)
{
    // Binary junk, a text far beyond the 127 characters kept, and bytes
    // without a meaning in the ANSI code page.
    std::string junk = "\xEF\xBB\xBF[ZEL]\r\nQUIT_HEADER=" + std::string(400, 'Q') + "\r\n" +
                       "QUIT_CONFIRM=\x81\x8D\x8F\x90\x9D %n%s%s%s\\n\r\n" + std::string("\0\x01\xFF=\r\n", 6) +
                       "[ZEL\r\n=nothing\r\n";
    // The length is passed along because the junk contains a NUL byte.
    writeFile(folder + L"\\zel00044.ini", junk.data(), junk.size());
    dialogs->setButton(IDNO);
    HWND window = startAndWait();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(sendTimed(window, WM_CLIENT_ATTACH, 0x778, GetCurrentProcessId()), 0);
    PostMessageW(window, WM_COMMAND, 40005, 0);
    // Of the 400 letters written, 127 are expected in the caption.
    ASSERT_TRUE(dialogs->waitFor(std::wstring(127, L'Q'), 10000));
    EXPECT_TRUE(server.running());
    EXPECT_EQ(sendTimed(window, WM_QUERY_VERSION, 0, 0), BUILD_NUMBER);
}

} // namespace
} // namespace zel::testkit
