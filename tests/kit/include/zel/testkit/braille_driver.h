// Helpers of the braille driver tests under Wine: the registry values a
// driver reads, a driver library loaded by path, key records, braille letters
// and faked USB-serial adapters.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "zel/braille.h"
#include "zel/common/driver_module.h"
#include "zel/entry_points.h"
#include "zel/names.h"

namespace zel::testkit {

constexpr const wchar_t* TAVRIN_KEY = L"SOFTWARE\\Orvanel\\ZEL\\tavrin";

// Removes the driver's settings from both hives and sets the ports mask
// (none when mask is negative).
void resetSettings(long long portsMask, const wchar_t* driverKey = TAVRIN_KEY);
bool readDword(const wchar_t* name, DWORD& value, const wchar_t* driverKey = TAVRIN_KEY);
bool writeDword(const wchar_t* name, DWORD value, const wchar_t* driverKey);
std::wstring readString(const wchar_t* name);

// The braille entry points the driver tests call.
struct DriverEntries {
    BrldInitialiseFn initialise = nullptr;
    BrldCloseDownFn closeDown = nullptr;
    BrldControlFn control = nullptr;
    BrldGetLangIdFn getLangId = nullptr;
    BrldOpenBrailleFn open = nullptr;
    BrldCloseBrailleFn close = nullptr;
    BrldQueryBrailleExFn queryBrailleEx = nullptr;
    BrldQueryStripFn queryStrip = nullptr;
    BrldSetDisplayStripFn setDisplayStrip = nullptr;
    BrldSetCursorStripFn setCursorStrip = nullptr;
    BrldQueryButtonStripFn queryButtonStrip = nullptr;
    BrldIsKeyValidStripFn isKeyValidStrip = nullptr;
    BrldGetButtonCombinationStripFn getButtonCombinationStrip = nullptr;
};

// The driver's entry points, from a library loaded by path.
struct DriverLibrary : DriverEntries {
    bool load(const std::wstring& path);
    // Frees the library without calling BrldCloseDown.
    void unload();
    HMODULE handle() const { return dll.handle(); }
    ~DriverLibrary();
    DriverModule dll;
};

// Key events of a driver's callback as text: "2:3+4" (keys of the buttons
// strip, strip 2) or "0:(cell,row,action)".
struct KeyRecord {
    std::vector<std::string> events;
    int keyCount = 32;   // of the buttons strip
    static void ZEL_STDCALL callback(void* user, void* keyData, int strip);
    // Pumps this thread's messages until `count` events came; false on time-out.
    bool waitFor(size_t count, DWORD timeoutMs);
};

// Letters as BrailleCells (dots 1-6 of the standard alphabet).
std::vector<DisplayCell> brailleText(const std::string& text, size_t cells);
// The device bytes (bit n = dot n + 1) of the same text, as lower-case hex.
std::string deviceHex(const std::string& text, size_t cells);

// Fakes an FTDI USB-serial adapter with this hardware id on COM<port>.
bool addFtdiPort(const std::wstring& hardwareId, int port);
void removeFtdiPorts();

} // namespace zel::testkit
