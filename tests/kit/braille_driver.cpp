/*
 * Lets a test load a braille driver DLL, call its entry points and check what comes back. The
 * registry helpers set up and read settings, and can make a serial port look like an FTDI adapter.
 * DriverLibrary holds the function pointers between load and unload, and KeyRecord turns key
 * callbacks into strings that a test can wait for. The text helpers give the same letters in two
 * bit orders, one for calls into the driver and one for the bytes at the device. Most registry
 * writes go to HKEY_LOCAL_MACHINE, so they outlast the test process.
 */
#include "zel/testkit/braille_driver.h"

#include <cstdio>

#include "zel/testkit/wait_until.h"

namespace zel::testkit {
namespace {

// Dots 1 to 6 of a to z.
const char* const LETTER_DOTS[26] = {"1",    "12",   "14",   "145",  "15",   "124",  "1245", "125",  "24",
                                     "245",  "13",   "123",  "134",  "1345", "135",  "1234", "12345", "1235",
                                     "234",  "2345", "136",  "1236", "2456", "1346", "13456", "1356"};
// BrailleCell bit of each dot: bits 0..7 are dots 1, 4, 2, 5, 3, 6, 7, 8.
const int CELL_BIT_OF_DOT[9] = {0, 0, 2, 4, 1, 3, 5, 6, 7};

const wchar_t* FTDI_ENUM = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
const wchar_t* PORT_CLASS = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{86e0d1e0-8089-11d0-9ce4-08003e301f73}";

// A character outside a to z has no dots and so becomes a blank cell.
std::string dotsOf(char c) { return c >= 'a' && c <= 'z' ? LETTER_DOTS[c - 'a'] : ""; }

// Creates the key and any missing parents first. The size is in bytes, and for strings it must
// include the terminator.
bool setValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

// The terminators are part of the stored data: "COM3" is 5 wide characters, 10 bytes. REG_MULTI_SZ
// needs a second zero to end the list, which here holds a single string.
bool setString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ)
{
    std::wstring data = value;
    data.push_back(0);
    if (type == REG_MULTI_SZ)
        data.push_back(0);
    return setValue(root, path, name, type, data.c_str(), DWORD(data.size() * sizeof(wchar_t)));
}

} // namespace

// A negative mask removes the "Serial Ports" value, while 0 stores an empty mask. The wider type
// keeps a full 32-bit mask such as FFFFFFFF apart from the negative marker.
void resetSettings(long long portsMask, const wchar_t* driverKey)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, driverKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, driverKey);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, names::SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        DWORD mask = DWORD(portsMask);
        if (portsMask < 0)
            RegDeleteValueW(key, L"Serial Ports");
        else
            RegSetValueExW(key, L"Serial Ports", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mask), sizeof mask);
        RegCloseKey(key);
    }
}

// Returns false when the value is missing or is not a REG_DWORD.
bool readDword(const wchar_t* name, DWORD& value, const wchar_t* driverKey)
{
    DWORD size = sizeof value;
    return RegGetValueW(HKEY_LOCAL_MACHINE, driverKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
           ERROR_SUCCESS;
}

bool writeDword(const wchar_t* name, DWORD value, const wchar_t* driverKey)
{
    return setValue(HKEY_LOCAL_MACHINE, driverKey, name, REG_DWORD, &value, sizeof value);
}

std::wstring readString(const wchar_t* name)
{
    wchar_t text[64] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, TAVRIN_KEY, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<none>";
    return text;
}

// Stops at the first entry point that is missing and returns false; the DLL stays loaded then,
// with the pointers before it already set.
bool DriverLibrary::load(const std::wstring& path)
{
    if (!dll.load(path))
        return false;
    auto get = [&](auto& fn, EntryPoint entry) {
        // The cast takes its type from the member, so the compiler cannot check it against the
        // DLL. The enum value is the index into entries().
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dll.entries()[size_t(entry)]);
        return fn != nullptr;
    };
    using E = EntryPoint;
    return get(initialise, E::BrldInitialise) && get(closeDown, E::BrldCloseDown) && get(control, E::BrldControl) &&
           get(getLangId, E::BrldGetLangId) && get(open, E::BrldOpenBraille) && get(close, E::BrldCloseBraille) &&
           get(queryBrailleEx, E::BrldQueryBrailleEx) && get(queryStrip, E::BrldQueryStrip) &&
           get(setDisplayStrip, E::BrldSetDisplayStrip) && get(setCursorStrip, E::BrldSetCursorStrip) &&
           get(queryButtonStrip, E::BrldQueryButtonStrip) && get(isKeyValidStrip, E::BrldIsKeyValidStrip) &&
           get(getButtonCombinationStrip, E::BrldGetButtonCombinationStrip);
}

void DriverLibrary::unload()
{
    // The pointers are cleared before the DLL goes, so none is left pointing into unmapped code.
    // The destructor then finds closeDown null and skips it; unload does not call it either.
    static_cast<DriverEntries&>(*this) = DriverEntries{};
    dll.unload();
}

DriverLibrary::~DriverLibrary()
{
    if (dll.loaded() && closeDown)
        closeDown();
}

// Strip 2 delivers a key bitmap: a first byte of 1B becomes "2:0+1+3+4". Other strips deliver a
// RoutingKey, as in "0:(4,0,1)". user must be the KeyRecord itself, and the bitmap must cover
// keyCount bits.
void ZEL_STDCALL KeyRecord::callback(void* user, void* keyData, int strip)
{
    auto* self = static_cast<KeyRecord*>(user);
    const auto* p = static_cast<const uint8_t*>(keyData);
    std::string e = std::to_string(strip) + ":";
    if (strip == 2) {
        std::string keys;
        for (int k = 0; k < self->keyCount; ++k)
            if (p[k / 8] & (1u << (k % 8)))
                keys += (keys.empty() ? "" : "+") + std::to_string(k);
        e += keys;
    } else {
        const auto* r = static_cast<const RoutingKey*>(keyData);
        e += "(" + std::to_string(r->cell) + "," + std::to_string(r->row) + "," + std::to_string(r->action) + ")";
    }
    self->events.push_back(e);
}

// Counts all recorded events, including those from before the call. Messages are pumped during the
// wait, so callbacks that depend on them can run.
bool KeyRecord::waitFor(size_t count, DWORD timeoutMs)
{
    return testkit::waitUntilPumping([&] { return events.size() >= count; }, timeoutMs);
}

// Gives the driver's bit order: "d" is dots 1, 4 and 5, which are bits 0, 1 and 3, so 0B. Text
// beyond the cells is cut, and cells beyond the text stay blank.
std::vector<DisplayCell> brailleText(const std::string& text, size_t cells)
{
    std::vector<DisplayCell> out(cells, DisplayCell{0, 0});
    for (size_t i = 0; i < text.size() && i < cells; ++i)
        for (char d : dotsOf(text[i]))
            out[i].pattern |= uint8_t(1u << CELL_BIT_OF_DOT[d - '0']);
    return out;
}

// Gives the device's bit order, where dot n is bit n - 1: "d" is 19, and with two cells the result
// is "1900".
std::string deviceHex(const std::string& text, size_t cells)
{
    std::string hex;
    for (size_t i = 0; i < cells; ++i) {
        unsigned byte = 0;
        for (char d : i < text.size() ? dotsOf(text[i]) : "")
            byte |= 1u << (d - '1');
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

bool addFtdiPort(const std::wstring& hardwareId, int port)
{
    wchar_t portName[16];
    swprintf(portName, 16, L"COM%d", port);
    wchar_t instance[64];
    swprintf(instance, 64, L"VID_0403+PID_FE70+SIM%d\\0000", port);
    std::wstring device = std::wstring(FTDI_ENUM) + L"\\" + instance;
    std::wstring instanceId = std::wstring(L"FTDIBUS\\") + instance;
    std::wstring link = L"##?#FTDIBUS#" + std::wstring(instance) + L"#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
    // A registry key name cannot contain a backslash, so the one inside the instance name becomes
    // #.
    for (wchar_t& c : link)
        if (c == L'\\')
            c = L'#';
    std::wstring interfaceKey = std::wstring(PORT_CLASS) + L"\\" + link;
    DWORD one = 1;
    // The strings and the Linked flag tie the port name, the device and its interface together.
    // Writing stops at the first failure, and what was written before stays until removeFtdiPorts.
    bool written = setString(HKEY_LOCAL_MACHINE, device, L"HardwareID", hardwareId, REG_MULTI_SZ) &&
           setString(HKEY_LOCAL_MACHINE, device, L"ClassGUID", L"{4d36e978-e325-11ce-bfc1-08002be10318}") &&
           setString(HKEY_LOCAL_MACHINE, device + L"\\Device Parameters", L"PortName", portName) &&
           setString(HKEY_LOCAL_MACHINE, interfaceKey, L"DeviceInstance", instanceId) &&
           setValue(HKEY_LOCAL_MACHINE, interfaceKey + L"\\#\\Control", L"Linked", REG_DWORD, &one, sizeof one);
    return written;
}

// Deletes the whole FTDIBUS branch, not only the entries that addFtdiPort made.
void removeFtdiPorts()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, FTDI_ENUM);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PORT_CLASS, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    wchar_t name[512];
    // Names are collected first and deleted afterwards, because deleting during the enumeration
    // would shift the indexes and skip keys.
    std::vector<std::wstring> links;
    for (DWORD i = 0;; ++i) {
        // RegEnumKeyExW overwrites n with the length of the name, so the buffer size must be set
        // again each round.
        DWORD n = 512;
        if (RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (wcsstr(name, L"FTDIBUS"))
            links.push_back(name);
    }
    for (const std::wstring& l : links)
        RegDeleteTreeW(key, l.c_str());
    RegCloseKey(key);
}

} // namespace zel::testkit
