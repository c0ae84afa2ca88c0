// tavrin.dll and its serial connection under Wine, against simulated
// displays on COM3 (40 cells), COM7 (20 cells) and COM10 (12 cells).
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "zel/testkit/sim_display.h"
#include "zel/testkit/braille_driver.h"
#include "zel/codes.h"
#include "zel/driver/serial_port.h"
#include "zel/driver/win_serial_port.h"
#include "zel/testkit/install.h"
#include "zel/testkit/process.h"

namespace zel::tavrin::test {
namespace {

using namespace zel::testkit;
using zel::sim::SimDisplay;

const char* SETTINGS_PATH = "SOFTWARE\\Orvanel\\ZEL\\tavrin";

// ---------------------------------------------------------------- the port

TEST(SerialPort, OpensReadsWithinItsWaitsAndWrites)
{
    driver::WinSerialPort port;
    driver::LineSettings settings;
    ASSERT_TRUE(port.open(3, settings));
    uint8_t buffer[256];
    // Nothing has been asked of the display yet, so no bytes are waiting and both reads below
    // measure only their own wait.
    DWORD start = GetTickCount();
    EXPECT_EQ(port.read(buffer, sizeof buffer, 0), 0u);
    EXPECT_LT(GetTickCount() - start, 50u) << "a read without wait returns at once";
    start = GetTickCount();
    EXPECT_EQ(port.read(buffer, 10, 200), 0u);
    DWORD waited = GetTickCount() - start;
    // The limits lie around the 200 ms asked because GetTickCount moves in coarse steps and the
    // thread may be scheduled late.
    EXPECT_GE(waited, 180u);
    EXPECT_LT(waited, 400u) << "a read never waits longer than asked";

    // The query makes the simulated display answer. The third byte of the answer is its number of
    // cells, 40 on COM3.
    const uint8_t query[] = {0x1B, 0x01, 0x1B, 0x84};
    EXPECT_EQ(port.write(query, sizeof query, 100), sizeof query);
    start = GetTickCount();
    size_t n = port.read(buffer, 21, 1000);
    EXPECT_EQ(n, 21u);
    // The read was allowed 1000 ms, so finishing in under 500 shows that it did not sit out its
    // wait.
    EXPECT_LT(GetTickCount() - start, 500u) << "a read returns as soon as enough bytes are there";
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{0x1B, 0x01, 40}));
    EXPECT_TRUE(port.close(settings));
    // Only the first close succeeds. A second one reports false, and a read on the closed port
    // gives 0 bytes.
    EXPECT_FALSE(port.close(settings));
    EXPECT_EQ(port.read(buffer, 1, 0), 0u);
}

TEST(SerialPort, PortsAboveNineAndMissingPorts)
{
    driver::WinSerialPort port;
    EXPECT_TRUE(port.open(10, driver::LineSettings{}));   // opened as \\.\COM10
    // Closed first, so that isOpen below speaks of the failed open of COM5 and not of COM10.
    port.close(driver::LineSettings{});
    EXPECT_FALSE(port.open(5, driver::LineSettings{}));
    EXPECT_FALSE(port.isOpen());
}

// ---------------------------------------------------------------- the library

class TavrinLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One loaded library serves the whole suite. TearDown closes it down after each test, so
        // tests share the module but not its open units.
        library = new DriverLibrary;
        ASSERT_TRUE(library->load(testkit::productFolder() + L"\\tavrin\\tavrin.dll"));
    }
    static void TearDownTestSuite() { delete library; }
    void TearDown() override
    {
        library->closeDown();
        // Adapters registered by one test would otherwise still be found by the scan in the next.
        removeFtdiPorts();
    }
    // Settings reset, the given mask, initialised and detected; the unit count.
    int detect(long long mask)
    {
        // The order matters: the library is closed down before its settings are replaced, and
        // initialised again only once the new mask is stored.
        library->closeDown();
        resetSettings(mask);
        library->initialise(SETTINGS_PATH, 0);
        // The detect control answers 1 even when it finds nothing, so success has to be read from
        // the number of units.
        EXPECT_EQ(library->control(DRIVER_CONTROL_DETECT), 1);
        return library->control(DRIVER_CONTROL_NUM_BRAILLE);
    }
    static DriverLibrary* library;
};
DriverLibrary* TavrinLibrary::library = nullptr;

TEST_F(TavrinLibrary, DetectionStoresPortConnectionCellsAndName)
{
    ASSERT_EQ(detect(1 << 3), 1);
    // Each variable starts with a value that differs from the expected one. Connection is expected
    // to be 0, so it starts at 99 to show that it was really read.
    DWORD port = 0, connection = 99, cells = 0;
    EXPECT_TRUE(readDword(L"port", port));
    EXPECT_TRUE(readDword(L"connection", connection));
    EXPECT_TRUE(readDword(L"cells", cells));
    EXPECT_EQ(port, 3u);
    EXPECT_EQ(connection, 0u);
    EXPECT_EQ(cells, 40u);
    EXPECT_EQ(readString(L"name"), L"Wine Sim 40");
    BrailleInfoEx info{};
    int size = 0;
    // Units are numbered from 1, while strips count from 0: with three strips, strip 0 holds the
    // cells and strip 2 the buttons.
    ASSERT_EQ(library->queryBrailleEx(1, &info, &size, 44), RESULT_OK);
    EXPECT_EQ(size, 288);
    EXPECT_STREQ(info.modelName, L"Wine Sim 40");
    EXPECT_EQ(info.stripCount, 3u);
}

TEST_F(TavrinLibrary, PortsOutsideTheMaskAreNotProbed)
{
    SimDisplay com3;
    ASSERT_TRUE(com3.connect(3));
    ASSERT_EQ(detect(1 << 3), 1);
    // Taken after the first detection, which does query COM3. An unchanged value later shows that
    // the second detection left the port alone.
    std::string before = com3.command("queries");
    library->closeDown();
    // Bit 4 allows COM4 only. The mask is written directly and not through detect(), whose reset
    // of the settings would lose the stored port that the last check needs.
    DWORD mask = 1 << 4;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, names::SETTINGS_KEY, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegSetValueExW(key, L"Serial Ports", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mask), sizeof mask);
    RegCloseKey(key);
    library->initialise(SETTINGS_PATH, 0);
    EXPECT_EQ(library->control(DRIVER_CONTROL_DETECT), 1);
    EXPECT_EQ(library->control(DRIVER_CONTROL_NUM_BRAILLE), 0);
    EXPECT_EQ(com3.command("queries"), before);
    DWORD port = 0;
    EXPECT_TRUE(readDword(L"port", port));
    EXPECT_EQ(port, 3u);   // a failed detection stores "port" unchanged
}

TEST_F(TavrinLibrary, UsbSerialScanFindsOnlyAllowListedAdapters)
{
    SimDisplay com3;
    ASSERT_TRUE(com3.connect(3));
    // Both adapters lead to ports with a simulated display. COM3 would answer if it were probed,
    // so the list of adapters must be what keeps it out.
    ASSERT_TRUE(addFtdiPort(L"FTDIBUS\\COMPORT&VID_0403&PID_6001", 3));
    ASSERT_TRUE(addFtdiPort(L"FTDIBUS\\COMPORT&VID_0403&PID_FE72", 7));
    std::string before = com3.command("queries");
    // No port may be probed by number: only the scan can find the display.
    ASSERT_EQ(detect(0), 1);
    EXPECT_EQ(com3.command("queries"), before) << "an adapter that is not on the list is not probed";
    DWORD port = 0, cells = 0;
    readDword(L"port", port);
    readDword(L"cells", cells);
    EXPECT_EQ(port, 7u);
    EXPECT_EQ(cells, 20u);
    StripInfo strip{};
    int size = 0;
    ASSERT_EQ(library->queryStrip(1, 2, &strip, &size, 44), RESULT_OK);
    EXPECT_STREQ(strip.name, L"Connect Buttons");   // a 20-cell display has the 29-key layout
    EXPECT_EQ(strip.count, 29u);
}

struct KeyEvents {
    struct Event {
        int strip;
        std::vector<uint8_t> data;
        DWORD thread;
    };
    std::vector<Event> events;
    // The library calls back with a plain function pointer; user is the KeyEvents object that was
    // handed to open.
    static void __stdcall callback(void* user, void* keyData, int strip)
    {
        auto* self = static_cast<KeyEvents*>(user);
        const auto* p = static_cast<const uint8_t*>(keyData);
        // The callback is given no length, so it follows from the strip: one byte of button bits
        // for strip 2, a RoutingKey for the others.
        size_t n = strip == 2 ? 1 : sizeof(RoutingKey);
        self->events.push_back({strip, std::vector<uint8_t>(p, p + n), GetCurrentThreadId()});
    }
    bool waitFor(size_t count, DWORD ms)
    {
        // Keys are delivered on the thread that runs this wait, by its message loop. A plain Sleep
        // would hold them back, and because everything happens on one thread the vector needs no
        // lock.
        return waitUntilPumping([&] { return events.size() >= count; }, ms);
    }
};

TEST_F(TavrinLibrary, CellsReachTheDisplayAndKeysComeBackOnTheTimerThread)
{
    SimDisplay sim;
    ASSERT_TRUE(sim.connect(3));
    ASSERT_EQ(detect(1 << 3), 1);
    KeyEvents keys;
    ASSERT_EQ(library->open(1, &KeyEvents::callback, &keys), RESULT_OK);
    std::vector<DisplayCell> cells = brailleText("hello", 40);
    ASSERT_EQ(library->setDisplayStrip(1, 0, cells.data()), RESULT_OK);
    EXPECT_TRUE(sim.waitForCells(deviceHex("hello", 40), 3000)) << sim.cells().hex;
    // Each braille character takes three bytes in UTF-8, so 15 bytes are the five letters of
    // "hello". The first is U+2813, whose low byte 0x13 is dots 1, 2 and 5.
    EXPECT_EQ(sim.cells().braille.substr(0, 15), "\xe2\xa0\x93\xe2\xa0\x91\xe2\xa0\x87\xe2\xa0\x87\xe2\xa0\x95");

    ASSERT_EQ(sim.command("route 5"), "ok");
    // One routing command produces a press and a release, in that order, so action is 1 in the
    // first event and 0 in the second.
    ASSERT_TRUE(keys.waitFor(2, 3000));
    for (size_t i = 0; i < 2; ++i) {
        RoutingKey k{};
        memcpy(&k, keys.events[i].data.data(), sizeof k);
        EXPECT_EQ(keys.events[i].strip, 0);
        EXPECT_EQ((std::tuple{k.cell, k.row, k.action}), (std::tuple{5, 0, i == 0 ? 1 : 0}));
        EXPECT_EQ(keys.events[i].thread, GetCurrentThreadId());
    }
    ASSERT_EQ(sim.command("keys 05 00 00 00"), "ok");
    ASSERT_TRUE(keys.waitFor(3, 3000));
    EXPECT_EQ(keys.events[2].strip, 2);
    // Buttons 0 and 2 held together arrive as one event with both bits set: 1 + 4 = 0x05.
    EXPECT_EQ(keys.events[2].data, (std::vector<uint8_t>{0x05}));

    // A blinking cursor is redrawn by the timer: 4 ticks a cycle at rate 3.
    int frames = sim.cells().frames;
    ASSERT_EQ(library->setCursorStrip(1, 0, 0, 0xC000, 3), RESULT_OK);
    pumpFor(1000);   // the blink rate is counted over a second of timer ticks
    int blinks = sim.cells().frames - frames;
    // A range, not an exact number, since timer ticks do not fall evenly within the measured
    // second.
    EXPECT_GE(blinks, 3);
    EXPECT_LE(blinks, 6);

    ASSERT_EQ(library->close(1), RESULT_OK);
    // 40 cells at two hex digits each make 80 zeros.
    EXPECT_TRUE(sim.waitForCells(std::string(80, '0'), 2000, false)) << "closing blanks the display";
    // Counted again after the blanking frame, which would otherwise look like a late write. The
    // cursor was still blinking at the close, so a timer left running would show up here.
    frames = sim.cells().frames;
    pumpFor(500);   // time for frames a closed unit must not write
    EXPECT_EQ(sim.cells().frames, frames) << "a closed unit writes nothing";
}

TEST_F(TavrinLibrary, BadCallerBuffersGiveResultsNotCrashes)
{
    ASSERT_EQ(detect(1 << 3), 1);
    // Any access to the first page faults, while the second can be read but not written. Together
    // they cover bad inputs and bad outputs.
    void* noAccess = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    auto* readOnly = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY));
    int size = 0, strip = 0;
    EXPECT_EQ(library->queryBrailleEx(1, static_cast<BrailleInfoEx*>(noAccess), &size, 44), RESULT_BAD_BUFFER);
    EXPECT_EQ(library->queryBrailleEx(1, nullptr, static_cast<int*>(noAccess), 44), RESULT_BAD_BUFFER);
    EXPECT_EQ(library->getLangId(1, 0, nullptr), RESULT_BAD_BUFFER);
    EXPECT_EQ(library->getButtonCombinationStrip(1, 1, &strip, readOnly), RESULT_BAD_BUFFER);
    EXPECT_EQ(library->isKeyValidStrip(1, 0, noAccess), 0);
    ASSERT_EQ(library->open(1, nullptr, nullptr), RESULT_OK);
    // A source that ends inside the 80 bytes of cells: nothing of it is taken.
    EXPECT_EQ(library->setDisplayStrip(1, 0, reinterpret_cast<const DisplayCell*>(readOnly + 4096 - 40)),
              RESULT_BAD_BUFFER);
    // Null is accepted here, unlike a pointer that cannot be read.
    EXPECT_EQ(library->setDisplayStrip(1, 0, nullptr), RESULT_OK);
    int length = 0;
    EXPECT_EQ(library->queryButtonStrip(1, 2, 0, static_cast<WChar*>(noAccess), &length, 44), RESULT_BAD_BUFFER);
    // Only unit 1 exists. The values are its two neighbours, a negative number and the largest
    // int.
    for (int unit : {0, 2, -1, 0x7FFFFFFF})
        EXPECT_EQ(library->close(unit), RESULT_BAD_UNIT) << unit;
    library->initialise(static_cast<const char*>(noAccess), 0);   // survives an unreadable path
    VirtualFree(noAccess, 0, MEM_RELEASE);
    VirtualFree(readOnly, 0, MEM_RELEASE);
}

TEST(TavrinLabels, LanguagesAndLabelsComeFromTheFilesBesideTheLibrary)
{
    std::wstring folder = L"C:\\zeltest\\labels";
    // CreateDirectoryW makes one level at a time, so the parent comes first. Folders left by an
    // earlier run make the calls fail harmlessly.
    CreateDirectoryW(L"C:\\zeltest", nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring tavrin = testkit::productFolder() + L"\\tavrin";
    // The copy gets another name while the label files keep theirs, so finding them depends on the
    // folder and not on the name of the library.
    ASSERT_TRUE(CopyFileW((tavrin + L"\\tavrin.dll").c_str(), (folder + L"\\tvrlabels.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((tavrin + L"\\tvr00044.ini").c_str(), (folder + L"\\tvr00044.ini").c_str(), FALSE));
    // After C++ unescaping the file holds Links\00e4 and back\\slash: a backslash with four hex
    // digits gives a character, a doubled one gives a single backslash. B02 is left out on purpose
    // for the fallback label.
    const char german[] = "[Brailliant Buttons]\r\nB00=Links\\00e4\r\nB01=back\\\\slash\r\n";
    HANDLE f = CreateFileW((folder + L"\\tvr00049.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    // The terminating zero of the array is not part of the file. The handle must be closed before
    // the library reads the labels, because it was opened without sharing.
    WriteFile(f, german, sizeof german - 1, &written, nullptr);
    CloseHandle(f);
    CreateDirectoryW((folder + L"\\tvr00050.ini").c_str(), nullptr);   // a folder is no label file

    resetSettings(1 << 3);
    DriverLibrary copy;
    ASSERT_TRUE(copy.load(folder + L"\\tvrlabels.dll"));
    copy.initialise(SETTINGS_PATH, 0);
    copy.control(DRIVER_CONTROL_DETECT);
    ASSERT_EQ(copy.control(DRIVER_CONTROL_NUM_BRAILLE), 1);
    BrailleInfoEx info{};
    int size = 0, id = 0;
    ASSERT_EQ(copy.queryBrailleEx(1, &info, &size, 49), RESULT_OK);
    // Languages 44 and 49 have files. The folder named for 50 is not counted, and asking for that
    // language at the end is refused.
    EXPECT_EQ(info.languageCount, 2u);
    EXPECT_EQ(copy.getLangId(1, 1, &id), RESULT_OK);
    EXPECT_EQ(id, 49);
    struct Case {
        int key, language;
        const wchar_t* label;
    };
    // The cases are a hex escape, a doubled backslash, a key without an entry, which falls back to
    // "Button" and its number, and a label from the product's own file.
    const Case cases[] = {{0, 49, L"Links\u00e4"}, {1, 49, L"back\\slash"}, {2, 49, L"Button2"}, {0, 44, L"Key 1"}};
    for (const Case& c : cases) {
        wchar_t text[64] = {};
        int length = 0;
        ASSERT_EQ(copy.queryButtonStrip(1, 2, c.key, text, &length, c.language), RESULT_OK);
        EXPECT_STREQ(text, c.label);
        // The length includes the terminating zero: "Button2" has 7 characters and reports 8.
        EXPECT_EQ(size_t(length), wcslen(c.label) + 1);
    }
    EXPECT_EQ(copy.queryButtonStrip(1, 2, 0, nullptr, &size, 50), RESULT_BAD_LANGUAGE);
}

} // namespace
} // namespace zel::tavrin::test
