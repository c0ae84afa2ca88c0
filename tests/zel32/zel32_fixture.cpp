/*
 * Gives each test a fresh debug capture and dialog answerer and an empty installation record, then
 * drives client processes and reads their progress back from debug output. A test starts a client
 * with a list of steps, and the lookup functions poll the captured lines until the one for that
 * process and step appears. Pausing works the other way round, through a named event that the test
 * sets. Tear-down kills clients before servers, and finds started servers with the help of the
 * captured lines, so the capture must outlive that search.
 */
#include "zel32_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "zel/common/client_list.h"
#include "zel/install_record.h"

namespace zel::testkit {
namespace {

constexpr const wchar_t* RECORD_KEY = L"SOFTWARE\\Orvanel\\ZEL";

void writeValue(HKEY key, const wchar_t* name, const void* bytes, DWORD size)
{
    RegSetValueExW(key, name, 0, REG_BINARY, static_cast<const BYTE*>(bytes), size);
}

// A process that cannot be opened, for instance because it has already gone, is passed over. The
// wait of up to 5 s is there because TerminateProcess returns before the process has really ended.
void killProcess(DWORD pid)
{
    if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(p, 999);
        WaitForSingleObject(p, 5000);
        CloseHandle(p);
    }
}

} // namespace

// Pads the id to eight upper-case hex digits: 0x1A2B becomes "ZEL_CHANNEL_00001A2B".
std::wstring channelName(DWORD channelId)
{
    wchar_t name[32];
    swprintf(name, 32, L"ZEL_CHANNEL_%08X", unsigned(channelId));
    return name;
}

// The handle is closed at once, since keeping it would hold the mapping alive and make later
// checks answer true.
bool mappingExists(const std::wstring& name)
{
    HANDLE h = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    if (h)
        CloseHandle(h);
    return h != nullptr;
}

void LibraryTest::SetUp()
{
    debug = std::make_unique<DebugCapture>([](const std::string&) -> unsigned long long { return GetTickCount(); });
    ASSERT_TRUE(debug->ok());
    dialogs = std::make_unique<DialogWatcher>(IDOK);
    // Removes a record that an interrupted earlier run may have left in the registry.
    clearRecord();
}

void LibraryTest::TearDown()
{
    // Clients go first, so that none of them can start another server while the servers are being
    // killed.
    for (auto& c : clients)
        c->kill();
    server.kill();
    // Reads the captured debug lines, so it has to run before debug is reset.
    killStartedServers();
    for (HANDLE e : events)
        CloseHandle(e);
    events.clear();
    share.close();
    dialogs.reset();
    debug.reset();
    clearRecord();
}

std::string LibraryTest::testName() const
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterised tests contain slashes, which would act as separators once the name is
    // used as a folder.
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

DWORD LibraryTest::runClient(const std::wstring& steps, const std::wstring& program)
{
    auto child = std::make_unique<ChildProcess>();
    if (!child->start(binFolder() + L"\\" + program, steps, binFolder())) {
        ADD_FAILURE() << "client did not start";
        return 0;
    }
    DWORD pid = child->id();
    // The process object is kept so that waitClientExit can find it by id and TearDown can kill
    // it.
    clients.push_back(std::move(child));
    return pid;
}

std::optional<std::string> LibraryTest::line(DWORD pid, const std::string& step, DWORD timeoutMs, size_t nth)
{
    // The trailing space ends the step name, so looking for "init" does not match a line of
    // "initex".
    std::string prefix = "zc " + std::to_string(pid) + ": " + step + " ";
    std::optional<std::string> rest;
    waitUntil([&] {
        size_t seen = 0;
        for (const DebugLine& l : debug->lines()) {
            // The counter moves only on lines with the prefix, because && stops before it
            // otherwise. With nth = 1 the first match is passed over and the second is taken. It
            // restarts at 0 on each poll, as the whole capture is scanned again.
            if (l.text.compare(0, prefix.size(), prefix) == 0 && seen++ == nth) {
                rest = l.text.substr(prefix.size());
                while (!rest->empty() && (rest->back() == '\n' || rest->back() == '\r'))
                    rest->pop_back();
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return rest;
}

std::optional<long> LibraryTest::result(DWORD pid, const std::string& step, DWORD timeoutMs, size_t nth)
{
    std::optional<std::string> text = line(pid, step, timeoutMs, nth);
    if (!text)
        return std::nullopt;
    // Reads just the leading integer: "12 300 40" gives 12. Text that does not start with a number
    // gives 0, which differs from the nullopt of a missing line.
    return strtol(text->c_str(), nullptr, 0);
}

std::optional<unsigned long long> LibraryTest::arrival(DWORD pid, const std::string& text, DWORD timeoutMs)
{
    std::optional<unsigned long long> observed;
    waitUntil([&] {
        // A pid of 0 accepts any process. The text may stand anywhere in the line, and the
        // earliest captured match wins.
        for (const DebugLine& l : debug->lines())
            if ((pid == 0 || l.processId == pid) && l.text.find(text) != std::string::npos) {
                observed = l.observed;
                return true;
            }
        return false;
    }, timeoutMs);
    return observed;
}

bool LibraryTest::paused(DWORD pid, const std::string& tag)
{
    // The whole line is compared, newline included, so the tag "a" is not taken for "ab".
    std::string prefix = "zc " + std::to_string(pid) + ": paused " + tag + "\n";
    return waitUntil([&] {
        for (const DebugLine& l : debug->lines())
            if (l.text == prefix)
                return true;
        return false;
    }, CLIENT_TIMEOUT_MS);
}

void LibraryTest::resume(DWORD pid, const std::string& tag)
{
    std::string name = "zc_" + std::to_string(pid) + "_" + tag;
    // Creates the event, or opens it if the client is already waiting on it. Manual reset keeps it
    // set for every thread that waits.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, std::wstring(name.begin(), name.end()).c_str());
    SetEvent(event);
    // Kept open until the test ends, so a client that looks only later still sees it set.
    events.push_back(event);
}

int LibraryTest::waitClientExit(DWORD pid, DWORD timeoutMs)
{
    for (auto& c : clients)
        if (c->id() == pid)
            return c->waitExit(timeoutMs);
    // Stands for a process id that runClient did not hand out.
    return -1001;
}

std::wstring LibraryTest::serverFolder()
{
    std::string n = testName();
    return installProduct(std::wstring(n.begin(), n.end()));
}

std::wstring LibraryTest::standInFolder(const std::string& settings, const std::wstring& suffix)
{
    std::string n = testName();
    std::wstring folder = L"C:\\zeltest\\" + std::wstring(n.begin(), n.end()) + suffix;
    // A failure because the directory already exists is expected and does no harm; the copy below
    // overwrites an older program in the same way.
    CreateDirectoryW(L"C:\\zeltest", nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    CopyFileW((binFolder() + L"\\zel32_stand_in.exe").c_str(), (folder + L"\\zel.exe").c_str(), FALSE);
    if (FILE* file = _wfopen((folder + L"\\standin.txt").c_str(), L"w")) {
        fputs(settings.c_str(), file);
        fclose(file);
    }
    return folder;
}

void LibraryTest::writeRecord(const std::wstring& folder, int build)
{
    InstallRecord record{};
    // The record was zeroed above, so the rest of the field stays zero after at most 259
    // characters.
    wcsncpy(record.installFolder, folder.c_str(), 259);
    record.build16 = uint16_t(build);
    record.build = build;
    record.language16 = 44;
    record.language = 44;
    HKEY key = nullptr;
    // The 32-bit registry view is named explicitly here and in clearRecord, so both reach the same
    // key whatever the bitness of the test program.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              &key, nullptr), ERROR_SUCCESS);
    // One record is spread over two values: the first INSTALL_RECORD_PIIK_SIZE bytes go here and
    // the bytes after them into the second value.
    writeValue(key, L"PIIK", &record, INSTALL_RECORD_PIIK_SIZE);
    writeValue(key, L"PIIK2", reinterpret_cast<const uint8_t*>(&record) + INSTALL_RECORD_PIIK_SIZE,
               INSTALL_RECORD_PIIK2_SIZE);
    RegCloseKey(key);
}

void LibraryTest::clearRecord()
{
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, RECORD_KEY, KEY_WOW64_32KEY, 0);
}

HWND LibraryTest::startRealServer()
{
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_TRUE(startServer(server, serverFolder(), L"/s"));
    HWND window = waitForServerWindow(share, server, 20000);
    EXPECT_NE(window, nullptr) << "server window never published";
    return window;
}

ClientShare* LibraryTest::clientShare(const wchar_t* name)
{
    // The view is opened on first use and then kept until TearDown, so a different name passed
    // later has no effect.
    if (!share.data())
        share.open(name, CLIENT_SHARE_SIZE);
    return share.as<ClientShare>();
}

std::vector<const ClientRecord*> LibraryTest::recordsOf(DWORD pid)
{
    std::vector<const ClientRecord*> found;
    if (ClientShare* s = clientShare())
        for (int slot : listSlots(*s))
            if (s->clients[slot].processId == pid)
                found.push_back(&s->clients[slot]);
    return found;
}

void LibraryTest::killStartedServers()
{
    // A set, because one process may be found both by its lines and by its window.
    std::set<DWORD> pids;
    for (const DebugLine& l : debug->lines())
        if (l.text.rfind("standin: ", 0) == 0)
            pids.insert(l.processId);
    // The search is finished before anything is killed, since FindWindowExW continues from the
    // previous window and that one must still exist.
    for (HWND w = FindWindowW(L"ZELSERVER", nullptr); w; w = FindWindowExW(nullptr, w, L"ZELSERVER", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        // Guards against the test process killing itself when it owns a window of this class.
        if (pid != GetCurrentProcessId())
            pids.insert(pid);
    }
    for (DWORD pid : pids)
        killProcess(pid);
}

} // namespace zel::testkit
