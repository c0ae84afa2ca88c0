// The server finds its drivers from description files one folder below it,
// loads them in process or hosted, counts them, writes their settings and
// their log, and tells the user when a driver is disabled.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <regex>

#include "zel/testkit/driver_owner.h"
#include "zel/testkit/fake_driver_log.h"
#include "zel/testkit/server_test.h"
#include "zel/driver_records.h"

namespace zel::testkit {
namespace {

// Bytes go out exactly as given, so callers supply the \r\n line ends themselves. CREATE_ALWAYS
// replaces an existing file, and the handle is closed on return, before a server started later has
// to read it.
void writeText(const std::wstring& path, const std::string& text)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(f);
}

// Builds one driver folder below the given folder, with the description named after the subfolder
// and not after the DLL. For example, sub "strip" with fake "fake_strip" gives
// strip\fake_strip.dll and strip\strip.sdi. An empty fake leaves out the DLL, for descriptions
// that must be rejected.
void addDriver(const std::wstring& folder, const std::wstring& sub, const std::wstring& fake, const std::string& sdi)
{
    std::wstring dir = folder + L"\\" + sub;
    CreateDirectoryW(dir.c_str(), nullptr);
    if (!fake.empty())
        CopyFileW((binFolder() + L"\\" + fake + L".dll").c_str(), (dir + L"\\" + fake + L".dll").c_str(), FALSE);
    writeText(dir + L"\\" + sub + L".sdi", "[ZEL Driver]\r\n" + sdi);
}

std::wstring appDataZel()
{
    wchar_t appData[MAX_PATH];
    GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    return std::wstring(appData) + L"\\Orvanel\\ZEL";
}

// Borrows the call log reader to load any text file and ends each line with a single \n, so tests
// can search the whole log as one string.
std::string fileText(const std::wstring& path)
{
    std::string text;
    for (const std::string& line : fakes::readCallLog(path))
        text += line + "\n";
    return text;
}

// Compares the image name alone, without its path and ignoring case, so a process left by an
// earlier case counts as well. This is why TearDown has to end the hosts.
bool processRunning(const wchar_t* image)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size of the structure is set first.
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        found = _wcsicmp(entry.szExeFile, image) == 0;
    CloseHandle(snapshot);
    return found;
}

class DiscoveryTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // Tests of one run share the user's profile: start each without settings or logs.
        for (const wchar_t* file : {L"\\ZELDriver.ini", L"\\ZELDriver.log"})
            DeleteFileW((appDataZel() + file).c_str());
    }
    void TearDown() override
    {
        // A server that is killed leaves its driver hosts behind; end them
        // so the next case starts without them.
        server.kill();
        // The server is killed before its hosts, since a running server may restart a host that
        // goes away.
        for (const wchar_t* image : {L"ZEL.Driver.exe", L"ZEL.fake_strip.exe"})
            endProcesses(image);
        ServerTest::TearDown();
    }
    // Ends every process of that name it can open, and passes over the others. TerminateProcess
    // only starts the end of a process, so each one is waited for, up to five seconds; the
    // SYNCHRONIZE right is there for that wait.
    static void endProcesses(const wchar_t* image)
    {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
            if (_wcsicmp(entry.szExeFile, image) != 0)
                continue;
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
                TerminateProcess(p, 1);
                WaitForSingleObject(p, 5000);
                CloseHandle(p);
            }
        }
        CloseHandle(snapshot);
    }
    // Asks for one driver by its index, counted from 1. The index travels in the shared channel,
    // so attachRaw must have run first. The answer is copied out because the channel is used again
    // by the next request. Check lastResult before trusting the returned fields: after a refusal
    // they hold whatever was in the channel.
    DriverInfo info(HWND window, int32_t record, int index)
    {
        channel->request.value = index;
        DriverInfo d{};
        lastResult = int(sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_GET_DRIVER_INFO, record));
        memcpy(&d, channel->data, sizeof d);
        return d;
    }
    // Attaches by bare messages. The identifier 0xE1 appears again as eight hex digits in the
    // channel's name, so both must change together. The channel is opened only after the server
    // has answered the attach. The result is the record that later requests pass, and callers
    // check that it is not negative.
    int32_t attachRaw(HWND window)
    {
        EXPECT_NE(sendTimed(window, WM_CLIENT_ATTACH, 0xE1, GetCurrentProcessId()), 0);
        view.open(L"ZEL_CHANNEL_000000E1", sizeof(ClientChannel));
        channel = view.as<ClientChannel>();
        return findRecord(*clientShare(), 0xE1);
    }
    // Keeps the channel mapped; the pointer below is valid only while this view stays open.
    SharedView view;
    ClientChannel* channel = nullptr;
    int lastResult = 0;
};

// Seven folders are laid out but only four count as drivers. The others fall out for one reason
// each: no name, a DLL that does not exist, and a base name already taken.
TEST_F(DiscoveryTest, DescriptionFilesDecideWhatIsFoundAndHowItLoads)
{
    // The driver is named without an extension here, yet the path reported below ends in
    // fake_speech.dll.
    addDriver(folder, L"speech", L"fake_speech", "name=Fake Speech\r\ndriver=fake_speech\r\nexternal=0\r\n");
    // The upper case spelling differs from the file on disk and must survive into the reported
    // path, the settings key and the host's log name. Without an "external" line the driver is
    // loaded in a host.
    addDriver(folder, L"strip", L"fake_strip", "name=Fake Strip\r\ndriver=FAKE_STRIP.DLL\r\n");
    addDriver(folder, L"classic", L"fake_classic", "name=Fake Classic\r\ndriver=fake_classic.dll\r\nenabled=0\r\n");
    addDriver(folder, L"none", L"fake_none", "name=Fake None\r\ndriver=fake_none.dll\r\nexternal=0\r\n");
    addDriver(folder, L"noname", L"", "driver=fake_speech.dll\r\n");
    addDriver(folder, L"nodll", L"", "name=Missing\r\ndriver=missing.dll\r\n");
    // The leading z sorts this folder after "speech", so the driver found there keeps the name and
    // this one is skipped.
    addDriver(folder, L"zduplicate", L"fake_speech", "name=Same Base Name\r\ndriver=fake_speech.dll\r\n");
    writeText(folder + L"\\top.sdi", "[ZEL Driver]\r\nname=Top\r\ndriver=fake_speech.dll\r\n");   // not one folder below

    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    int32_t record = attachRaw(window);
    ASSERT_GE(record, 0);
    EXPECT_EQ(sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_NUM_DRIVERS, 0), 4);

    // In "enabled", 0 comes from the description. The driver that was not recognised keeps 2,
    // while the two that found units have moved on to 1.
    struct Expected {
        const wchar_t* name;
        const wchar_t* dll;
        int enabled, type, loaded;
    };
    // Folders in name order: classic, none, speech, strip.
    const Expected expected[] = {
        {L"Fake Classic", L"\\classic\\fake_classic.dll", 0, 0, 0},
        {L"Fake None", L"\\none\\fake_none.dll", 2, 0, 0},
        {L"Fake Speech", L"\\speech\\fake_speech.dll", 1, DRIVER_TYPE_SPEECH, 1},
        {L"Fake Strip", L"\\strip\\FAKE_STRIP.DLL", 1, DRIVER_TYPE_BRAILLE, 1},
    };
    for (int i = 0; i < 4; ++i) {
        DriverInfo d = info(window, record, i + 1);
        EXPECT_EQ(lastResult, RESULT_OK);
        EXPECT_STREQ(reinterpret_cast<wchar_t*>(d.name), expected[i].name);
        EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(d.dllPath)), folder + expected[i].dll);
        EXPECT_EQ(d.enabled, expected[i].enabled) << i;
        EXPECT_EQ(d.type, expected[i].type) << i;
        EXPECT_EQ(d.loaded, expected[i].loaded) << i;
    }
    // One past the four drivers, so the request must be refused.
    info(window, record, 5);
    EXPECT_EQ(lastResult, RESULT_BAD_UNIT);

    // The counts share out the four listed drivers: speech and strip loaded, classic switched off
    // and so not loaded, none failed. The skipped folders appear in no count.
    const LoadStatistics& s = clientShare()->loadStatistics;
    EXPECT_EQ(s.driversLoaded, 2u);
    EXPECT_EQ(s.driversNotLoaded, 1u);
    EXPECT_EQ(s.driversFailed, 1u);
    EXPECT_EQ(s.driversPending, 0u);
    EXPECT_EQ(s.synthUnitTotal, 2u);     // at detection and again at unit creation
    EXPECT_EQ(s.brailleUnitTotal, 2u);
    // Unlike the running totals above, these requests give the units that exist now, hence 1 and
    // not 2.
    EXPECT_EQ(sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_NUM_SYNTH, 0), 1);
    EXPECT_EQ(sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_NUM_BRAILLE, 0), 1);
    // Units are counted from 1, and the value is the low half of the unit's window handle, so zero
    // means there is no unit.
    EXPECT_NE(clientShare()->synthUnits[1].low, 0u);
    EXPECT_NE(clientShare()->brailleUnits[1].low, 0u);
    EXPECT_EQ(clientShare()->synthParamCount[1], 3);
    // Strip accounts for the host: speech and none ask to be loaded in process, and classic is
    // switched off.
    EXPECT_TRUE(processRunning(L"ZEL.Driver.exe"));

    sendTimed(window, WM_CLIENT_DETACH, 0, record);
    EXPECT_EQ(quitServer(window), 0);
    // An orderly quit must take the host down too, unlike the kill in TearDown.
    EXPECT_FALSE(processRunning(L"ZEL.Driver.exe"));

    // Detection turned "load at start" into "on" for the drivers that found units.
    std::wstring ini = appDataZel() + L"\\ZELDriver.ini";
    // The default of -1 tells a missing entry from a stored 0. It matters for fake_classic below:
    // its 0 comes from the description and is not copied into the settings.
    EXPECT_EQ(GetPrivateProfileIntW(L"Enabled", L"fake_speech", -1, ini.c_str()), 1u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Type", L"fake_speech", -1, ini.c_str()), 1u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Enabled", L"FAKE_STRIP", -1, ini.c_str()), 1u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Type", L"FAKE_STRIP", -1, ini.c_str()), 2u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Enabled", L"fake_classic", -1, ini.c_str()), UINT(-1));

    std::string log = fileText(appDataZel() + L"\\ZELDriver.log");
    std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  fake_none: Not recognised as a Braille or speech driver)");
    EXPECT_TRUE(std::regex_search(log, line)) << log;
    EXPECT_NE(log.find("fake_speech: Skipped: another driver has this name"), std::string::npos) << log;
    // A hosted driver's start is logged in a file of its own, named after the driver as the
    // description spells it.
    std::string hostLog = fileText(appDataZel() + L"\\ZEL.FAKE_STRIP.log");
    std::regex hostLine(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  FAKE_STRIP: Started)");
    EXPECT_TRUE(std::regex_search(hostLog, hostLine)) << hostLog;
}

// A stored 1 leaves the driver pending at start, whereas a driver without an entry is loaded at
// once, as the test above shows.
TEST_F(DiscoveryTest, SettingsFileOverridesTheDescriptionAndPendingDriversWait)
{
    addDriver(folder, L"speech", L"fake_speech", "name=Fake Speech\r\ndriver=fake_speech.dll\r\nexternal=0\r\n");
    std::wstring zel = appDataZel();
    // CreateDirectoryW makes one level at a time and the profile call makes none, so both folders
    // must exist before the entry is written.
    CreateDirectoryW(zel.substr(0, zel.find_last_of(L'\\')).c_str(), nullptr);
    CreateDirectoryW(zel.c_str(), nullptr);
    WritePrivateProfileStringW(L"Enabled", L"fake_speech", L"1", (zel + L"\\ZELDriver.ini").c_str());
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(clientShare()->loadStatistics.driversPending, 1u);
    EXPECT_EQ(clientShare()->synthUnits[1].low, 0u);
    // The first request for units loads it.
    EXPECT_EQ(sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_DETECT_NUM_SYNTH, 0), 1);
    EXPECT_NE(clientShare()->synthUnits[1].low, 0u);
}

struct HostCase {
    const char* name;
    const wchar_t* arguments;
    // Puts a copy of the host program into the driver's folder as ZEL.fake_strip.exe, which the
    // server should then prefer.
    bool besideDriver;
    const wchar_t* image;          // the host process expected, or null for in process
    // Null skips the check for the driver's shared block.
    const wchar_t* blockName;
};

// Uses WithParamInterface because the fixture already derives from the test base class;
// TestWithParam would bring in a second one.
class HostStartTest : public DiscoveryTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostStartTest, HostProgramAndNamesFollowTheOptions)
{
    const HostCase& c = GetParam();
    // A folder with a blank makes the quoting of the host's arguments matter.
    addDriver(folder, L"strip drivers", L"fake_strip", "name=Fake Strip\r\ndriver=fake_strip.dll\r\n");
    if (c.besideDriver)
        CopyFileW((folder + L"\\ZEL.Driver.exe").c_str(), (folder + L"\\strip drivers\\ZEL.fake_strip.exe").c_str(),
                  FALSE);
    ASSERT_TRUE(startServer(server, folder, c.arguments));
    SharedView waitShare;
    // The /l option changes the name of the server's share, so the test has to wait on the
    // matching name.
    const wchar_t* shareName = wcsstr(c.arguments, L"/l") ? L"Orvanel_ZEL32_SHARE_V200_LOGON" : L"Orvanel_ZEL32_SHARE_V200_";
    ASSERT_NE(waitForServerWindow(waitShare, server, 30000, shareName), nullptr);
    auto* share = waitShare.as<ClientShare>();
    EXPECT_NE(share->brailleUnits[1].low, 0u);
    EXPECT_EQ(share->loadStatistics.driversLoaded, 1u);
    // Both names are checked in every case, so a wrong host fails as surely as a missing one. With
    // the copy beside the driver, ZEL.fake_strip.exe must run and ZEL.Driver.exe must not; with a
    // null image neither may run. The number printed on failure is the name's length, 14 or 18,
    // which tells them apart.
    for (const wchar_t* image : {L"ZEL.Driver.exe", L"ZEL.fake_strip.exe"})
        EXPECT_EQ(processRunning(image), c.image && wcscmp(image, c.image) == 0) << std::wstring(image).size();
    if (c.blockName) {
        // A named mapping exists only while something holds it, so opening it shows that the block
        // is in use under this name.
        HANDLE block = OpenFileMappingW(FILE_MAP_READ, FALSE, c.blockName);
        EXPECT_NE(block, nullptr);
        if (block)
            CloseHandle(block);
    }
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, HostStartTest, ::testing::Values(
    HostCase{"DefaultHost", L"/s", false, L"ZEL.Driver.exe", L"Orvanel_fake_strip_SHARE_V200"},
    HostCase{"HostBesideTheDriver", L"/s", true, L"ZEL.fake_strip.exe", L"Orvanel_fake_strip_SHARE_V200"},
    HostCase{"LogonNames", L"/s /l", false, L"ZEL.Driver.exe", L"Orvanel_fake_strip_SHARE_V200_LOGON"},
    HostCase{"NoHostsLoadsInProcess", L"/s /x", false, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiscoveryTest, HostLeftByADeadServerDoesNotStopTheNextServersLoad)
{
    addDriver(folder, L"strip", L"fake_strip", "name=Fake Strip\r\ndriver=fake_strip.dll\r\n");
    // The first round starts clean; the second and third meet hosts left by the rounds before.
    for (int round = 0; round < 3; ++round) {
        // Each server starts with the driver set to load at start.
        wchar_t appData[MAX_PATH];
        GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
        // Detection stores a 1 for a driver that found units, and with that entry the next server
        // would leave it pending instead of loading it.
        DeleteFileW((std::wstring(appData) + L"\\Orvanel\\ZEL\\ZELDriver.ini").c_str());
        HWND window = startAndWait(L"/s");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(clientShare()->loadStatistics.driversLoaded, 1u) << round;
        EXPECT_NE(clientShare()->brailleUnits[1].low, 0u) << round;
        server.kill();   // its host stays behind, holding the driver's block
        // The share outlives the killed server while the test has it mapped. Clearing it keeps the
        // next round from taking the old window or the old counts for the new server's.
        clientShare()->serverWindow = {};
        clientShare()->loadStatistics = {};
    }
}

TEST_F(DiscoveryTest, NoDriversOptionLoadsNothing)
{
    addDriver(folder, L"speech", L"fake_speech", "name=Fake Speech\r\ndriver=fake_speech.dll\r\n");
    addDriver(folder, L"strip", L"fake_strip", "name=Fake Strip\r\ndriver=fake_strip.dll\r\n");
    HWND window = startAndWait(L"/s /n");
    ASSERT_NE(window, nullptr);
    // Drivers held back by the option count as not loaded, not as failed.
    EXPECT_EQ(clientShare()->loadStatistics.driversNotLoaded, 2u);
    EXPECT_EQ(clientShare()->loadStatistics.driversLoaded, 0u);
    EXPECT_FALSE(processRunning(L"ZEL.Driver.exe"));
}

TEST_F(DiscoveryTest, RepeatedCrashesDisableTheDriverAndTellTheUser)
{
    std::wstring dir = folder + L"\\speech";
    addDriver(folder, L"speech", L"fake_speech", "name=Fake Speech\r\ndriver=fake_speech.dll\r\n");
    // With crash_times=0 the driver crashes on every call, so all three attempts below fail.
    fakes::writeFakeScript(dir + L"\\fake_speech.dll", {"units=1", "crash_entry=SyndSpeak", "crash_times=0"});
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    int32_t record = attachRaw(window);
    // Window handles carry only 32 significant bits, so the low half is enough to rebuild one. The
    // same unit window serves all three requests, across the host restarts between them.
    HWND unit = reinterpret_cast<HWND>(uintptr_t(clientShare()->synthUnits[1].low));
    ASSERT_NE(unit, nullptr);
    for (int i = 0; i < 3; ++i) {
        channel->request.code = REQ_SPEAK;
        EXPECT_EQ(sendTimed(unit, WM_DRIVER_REQUEST, 0, record, 20000), RESULT_DRIVER_UNAVAILABLE) << i;
    }
    ASSERT_TRUE(dialogs->waitFor(L"ZEL Error", 10000));
    bool told = false;
    for (const SeenDialog& d : dialogs->seen())
        told |= d.text == L"The Fake Speech driver has been disabled after repeated crashes.";
    EXPECT_TRUE(told);
    // The units were rebuilt without the disabled driver.
    waitUntil([&] { return clientShare()->synthUnits[1].low == 0; }, 5000);
    // The wait above gives up silently after five seconds; this line is what reports it.
    EXPECT_EQ(clientShare()->synthUnits[1].low, 0u);
    DriverInfo d = info(window, record, 1);
    // Masked, because other type bits may be set beside this one.
    EXPECT_EQ(d.type & DRIVER_TYPE_DISABLED_AFTER_FAILURES, DRIVER_TYPE_DISABLED_AFTER_FAILURES);
    EXPECT_EQ(d.loaded, 0);
}

TEST_F(DiscoveryTest, ChangeOfAllHardwareClosesDownAndStartsEveryDriverAgain)
{
    std::wstring dll = folder + L"\\strip\\fake_strip.dll";
    addDriver(folder, L"strip", L"fake_strip", "name=Fake Strip\r\ndriver=fake_strip.dll\r\nexternal=0\r\n");
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    // Calls made during the first start are already in the log; only those after this point belong
    // to the hardware change.
    size_t before = fakes::readCalls(dll).size();
    PostMessageW(window, WM_HARDWARE_CHANGE, HARDWARE_CHANGE_ALL, 0);
    ASSERT_TRUE(dialogs->waitFor(L"Hardware change stage 2", 10000));
    ASSERT_TRUE(debug->waitFor("ZEL: Initializing (Fake Strip)", 10000));
    ASSERT_TRUE(debug->waitFor("ZEL: Exiting InstallAllUnits()", 10000, size_t(debug->indexOf("ZEL: Initializing"))));
    std::vector<std::string> calls = fakes::readCalls(dll);
    std::vector<std::string> names;
    for (size_t i = before; i < calls.size(); ++i)
        names.push_back(fakes::callName(calls[i]));
    auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // A name that is not found yields names.size(). If only BrldCloseDown was called, this line
    // would pass with 0 < 1, and the next one would catch it with 1 < 1.
    EXPECT_LT(at("BrldCloseDown"), at("BrldInitialise"));
    EXPECT_LT(at("BrldInitialise"), long(names.size()));
    EXPECT_NE(clientShare()->brailleUnits[1].low, 0u);
}

TEST_F(DiscoveryTest, AutomaticDetectionTriesSwitchedOffDriversWhenNoUnitExists)
{
    addDriver(folder, L"classic", L"fake_classic", "name=Fake Classic\r\ndriver=fake_classic.dll\r\nenabled=0\r\nexternal=0\r\n");
    HWND window = startAndWait(L"/s");
    ASSERT_NE(window, nullptr);
    // Asking for the number only reports what exists. The detect request that follows is what
    // makes the server try the driver that is switched off.
    EXPECT_EQ(sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_NUM_BRAILLE, 0), 0);
    EXPECT_EQ(sendTimed(window, WM_CONFIGURATION_REQUEST, CTL_DETECT_NUM_BRAILLE, 0), 1);
    EXPECT_TRUE(debug->waitFor("ZEL: No units found - commencing automatic detection", 3000));
}

} // namespace
} // namespace zel::testkit
