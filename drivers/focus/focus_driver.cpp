/*
 * Connects the focus displays to the driver framework, from finding and opening one to drawing its
 * cells and reporting its keys. Each connection takes a counted reference to the shared library in
 * LoadSettings; while none is held, opening fails. The stored settings or IdentifyDevice choose
 * modelType, which decides the strips CreateBrailleUnit lays out and how key events are read.
 * Output runs from WriteDisplay through the connection's Write to WriteSdk, and input comes back
 * through OnSdkMessage to OnKeyEvent. The status option shifts cell numbers, so CreateBrailleUnit,
 * DisplayBlock and OnRouting must agree on it.
 */
#include "focus_driver.h"

#include <algorithm>
#include <cctype>

#include "zel/driver/dialog_ids.h"
#include "zel/driver/display_cells.h"

namespace zel::focus {

using namespace zel::driver;

namespace {

WString toWide(std::u16string_view text) { return WString(text.begin(), text.end()); }

// Each UTF-16 unit is cut to one char, so this suits plain ASCII text such as a port's device
// name.
std::string toNarrow(const WString& text) { return std::string(text.begin(), text.end()); }

bool sameText(const std::string& a, std::string_view b)
{
    // The sizes are compared first because std::equal is given no end for b and would run past a
    // shorter one. The casts keep negative chars out of tolower, where they are undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A cross-cast from one base of a connection to its other base; null when the connection is not
// built on CFocusSDK, so callers test the result.
CFocusSDK* sdkOf(CZelComms* c) { return dynamic_cast<CFocusSDK*>(c); }

// The keys of the third data byte of a key event: bits 0 and 1 are the
// wheels' presses and also report the wheel's strip.
struct KeyBit {
    // A bit number, not a mask: OnKeys shifts 1 by it.
    uint8_t bit;
    int focusKey;
    int pacmateKey;
    int wheelStrip;   // -1: a plain key
};

// Bit 6 has no entry and is ignored. A wheel press has a different key number in each family: bit
// 1 is key 18 on a Focus and key 3 on a PACmate.
constexpr KeyBit THIRD_BYTE_KEYS[] = {
    {0, 15, 0, FOC_STRIP_LEFT_WHEEL}, {1, 18, 3, FOC_STRIP_RIGHT_WHEEL}, {2, 8, 8, -1}, {3, 9, 9, -1},
    {4, 10, 10, -1},                  {5, 11, 11, -1},                   {7, 12, 12, -1},
};

constexpr KeyBit FOURTH_BYTE_KEYS[] = {
    {0, 13, 13, -1}, {1, 14, 14, -1}, {4, 25, 25, -1}, {5, 26, 26, -1}, {6, 27, 27, -1}, {7, 28, 28, -1},
};

// The rocker's first data byte and the key it holds down.
struct RockerKey {
    uint8_t code;
    int key;
};
constexpr RockerKey ROCKER_KEYS[] = {{0x10, 21}, {0x20, 22}, {0x40, 23}, {0x80, 24}};

} // namespace

// ---------------------------------------------------------------- CFocusSDK

CFocusSDK::CFocusSDK(CFocusDriver& driver, CZelComms& comms) : focus_(driver), comms_(comms) {}

CFocusSDK::~CFocusSDK()
{
    // Only a connection whose load succeeded gives a reference back; otherwise a failed load would
    // take away the other connection's.
    if (holdsLibrary_)
        focus_.ReleaseLibrary();
}

void CFocusSDK::LoadSdk()
{
    if (!holdsLibrary_)
        holdsLibrary_ = focus_.AcquireLibrary();
}

void CFocusSDK::OnSdkMessage(uint32_t wParam, uint32_t lParam) { focus_.OnKeyEvent(comms_.unitIndex, wParam, lParam); }

bool CFocusSDK::OpenSdk(const std::string& port)
{
    if (!focus_.LibraryLoaded())
        return false;
    // A second open starts from nothing, so the earlier window and handle are not lost when the
    // members are overwritten.
    CloseSdk();
    // The window must exist before the library opens the port, because Open is told where to send
    // its key messages.
    sdkWindow = focus_.library.CreateSdkWindow(*this);
    if (!sdkWindow)
        return false;
    sdkHandle = focus_.library.Open(port, sdkWindow);
    if (sdkHandle != -1)
        return true;
    // A refused open leaves no window behind.
    focus_.library.DestroySdkWindow(sdkWindow);
    sdkWindow = nullptr;
    return false;
}

bool CFocusSDK::CloseSdk()
{
    bool wasOpen = sdkHandle != -1;
    // The window goes before the handle, so no key message reaches this connection while the
    // library closes the display. Window and handle are tested separately, which makes a repeated
    // call harmless: it does nothing and returns false.
    if (sdkWindow) {
        focus_.library.DestroySdkWindow(sdkWindow);
        sdkWindow = nullptr;
    }
    if (sdkHandle != -1) {
        if (focus_.LibraryLoaded())
            focus_.library.Close(sdkHandle);
        sdkHandle = -1;
    }
    return wasOpen;
}

size_t CFocusSDK::WriteSdk(const uint8_t* cells, size_t count)
{
    if (sdkHandle == -1 || !cells || !focus_.LibraryLoaded())
        return 0;
    // A count of 0 means the cells end at the first zero one, so the caller's block must then
    // contain a zero: 5, 7, 0 counts as 2 cells.
    if (count == 0)
        while (cells[count])
            ++count;
    return focus_.library.Write(sdkHandle, cells, uint32_t(count)) ? count : 0;
}

// ---------------------------------------------------------------- connections

void CFocusCommsUsb::LoadSettings() { LoadSdk(); }

bool CFocusCommsUsb::Open() { return OpenSdk("USB"); }

// Tries the connection once and leaves it closed whatever the outcome. IdentifyDevice runs only
// after a successful open, and it may store the model type it finds.
bool CFocusCommsUsb::Detect(bool)
{
    Close();
    bool found = Open() && driver.IdentifyDevice(this);
    Close();
    return found;
}

size_t CFocusCommsUsb::GetName(WChar* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return 0;
    // One place is kept back for the terminator: a buffer of 3 gets "US" and the result is 2.
    WString name = WString(ZT("USB")).substr(0, size - 1);
    copyText(buffer, size, name);
    return name.size();
}

void CFocusCommsUsb::AddConnectionEntries(std::vector<ConnectionEntry>& list, int& selected)
{
    // Taken before the push, when the list's size is the index this entry is about to get.
    if (driver.connection == driver.IndexOf(this))
        selected = int(list.size());
    list.push_back({this, 0, WString(ZT("USB"))});
}

void CFocusCommsUsb::ApplyConnectionChoice(const ConnectionEntry* selected)
{
    if (selected && selected->connection == this && driver.connection != driver.IndexOf(this))
        driver.dialogResult = 1;
}

CFocusCommsSerial::CFocusCommsSerial(CFocusDriver& driver)
    : CFocusConnection(driver, std::unique_ptr<SerialPort>(), std::span<const std::u16string_view>())
{
    recordsConnection = false;
}

void CFocusCommsSerial::LoadSettings()
{
    CZelCommsSerial::LoadSettings();
    LoadSdk();
}

bool CFocusCommsSerial::Open()
{
    // Port 0 stands for no port chosen, so there is no device name to open.
    if (currentPort == 0)
        return false;
    return OpenSdk(toNarrow(portDeviceName(currentPort)));
}


// ---------------------------------------------------------------- the driver

CFocusDriver::CFocusDriver(DriverEnvironment& env, FocusLibrary& library) : CZelDriver(env, ZT("Focus")), library(library)
{
    connections.push_back(std::make_unique<CFocusCommsUsb>(*this));
    connections.push_back(std::make_unique<CFocusCommsSerial>(*this));
}

// Closed here, while the device's WriteDisplay and the library still exist:
// the display is blanked, then the connections drop their references.
CFocusDriver::~CFocusDriver()
{
    CloseAll();
    // The connections' destructors call back into CloseSdk and ReleaseLibrary, which use this
    // class's own members. Left to the base class's destructor, they would run after those members
    // are gone.
    connections.clear();
}

bool CFocusDriver::AcquireLibrary()
{
    // Only the first reference loads the library. A failed load leaves the count at 0, so the next
    // caller tries again.
    if (libraryRefs_ == 0 && !library.Load())
        return false;
    ++libraryRefs_;
    return true;
}

void CFocusDriver::ReleaseLibrary()
{
    // With both connections holding a reference the count is 2; the first release makes it 1 and
    // the second unloads the library.
    if (libraryRefs_ > 0 && --libraryRefs_ == 0)
        library.Unload();
}

FocusFamily CFocusDriver::Family() const
{
    const FocusModel* m = modelOfType(modelType);
    // An unknown or unset type is treated as a Focus.
    return m ? m->family : FocusFamily::Focus;
}

void CFocusDriver::LoadDeviceSettings()
{
    modelType = env_.readDword(ZT("type")).value_or(0);
    firmness = env_.readDword(ZT("firmness")).value_or(FOC_DEFAULT_FIRMNESS);
    // A stored type that is not in the model table creates no unit here.
    if (modelOfType(modelType))
        CreateUnitOnStoredConnection();
}

bool CFocusDriver::IdentifyDevice(CZelComms* c)
{
    // Cleared first, so a failed identification does not leave an earlier model in force.
    modelType = 0;
    CFocusSDK* sdk = sdkOf(c);
    if (!LibraryLoaded() || !sdk)
        return false;
    std::optional<std::string> name = library.DisplayName(sdk->sdkHandle);
    if (!name)
        return false;
    uint32_t cells = uint32_t(library.CellCount(sdk->sdkHandle));
    if (sameText(*name, "focus")) {
        const FocusModel* m = modelOf(FocusFamily::Focus, cells);
        // A Focus with an unlisted cell count gets type 0, as does a display of another name. That
        // 0 is stored below and the result is false.
        modelType = m ? m->type : 0;
    } else if (sameText(*name, "pm display")) {
        const FocusModel* m = modelOf(FocusFamily::PacMate, cells);
        if (!m)
            return false;   // "type" keeps what it held
        modelType = m->type;
    }
    env_.writeDword(ZT("type"), modelType);
    return modelType != 0;
}

bool CFocusDriver::StartSession(CZelComms* c)
{
    CFocusSDK* sdk = sdkOf(c);
    if (LibraryLoaded() && sdk) {
        int32_t handle = sdk->sdkHandle;
        std::optional<std::string> name = library.DisplayName(handle);
        if (name) {
            std::optional<std::string> version = library.FirmwareVersion(handle);
            // Only a Focus of firmware 3 or later takes the configuration call.
            if (version && !version->empty() && (*version)[0] >= '3' && sameText(*name, "focus"))
                library.Configure(handle);
        }
        // The return value is ignored: a library without this call still gets a session.
        library.SetFirmness(handle, firmness);
    }
    idleTicks = 0;
    return true;
}

void CFocusDriver::CreateBrailleUnit(int index, CZelComms* c)
{
    const FocusModel* m = modelOfType(modelType);
    if (!m)
        return;
    auto* unit = new CBrailleUnit(*this, index, c, ZT("foc"), toWide(m->name), m->modelId, FOC_STRIP_COUNT);
    unit->FindLanguages();
    // Used as a factor of 0 or 1: with the option off, the display strip keeps all the model's
    // cells and the status strip has none.
    uint32_t status = statusOption ? 1 : 0;
    unit->SetupStrip(FOC_STRIP_DISPLAY, ZT("Display Cells"), STRIP_TYPE_DISPLAY, m->cells - FOC_STATUS_CARVED * status,
                     m->rows, 0, 1, STRIP_FLAGS_DISPLAY);
    unit->SetupStrip(FOC_STRIP_STATUS, ZT("Status Cells"), STRIP_TYPE_STATUS, FOC_STATUS_CELLS * status,
                     status ? m->rows : 0, 0, 1, STRIP_FLAGS_STATUS_WITH_CELLS * status);
    unit->SetupStrip(FOC_STRIP_BUTTONS, toWide(m->buttonsStrip), STRIP_TYPE_BUTTONS, m->keys, 1, 0, 1, 0);
    unit->SetupStrip(FOC_STRIP_LEFT_WHEEL, ZT("Left Whiz Wheel"), STRIP_TYPE_OTHER_KEYS, 3, 7, 0, 2, STRIP_FLAGS_WHEEL);
    unit->SetupStrip(FOC_STRIP_RIGHT_WHEEL, ZT("Right Whiz Wheel"), STRIP_TYPE_OTHER_KEYS, 3, 7, 0, 2,
                     STRIP_FLAGS_WHEEL);
    AddCombinations(*unit, FOC_STRIP_BUTTONS, combinations(m->family));
    unit->SetDotOrder(0, 3, 1, 4, 2, 5, 6, 7);
    AddUnit(index, unit);
}

std::vector<uint8_t> CFocusDriver::DisplayBlock(const CBrailleUnit& unit) const
{
    return statusAndDisplayCells(unit, statusOption != 0);
}

void CFocusDriver::WriteDisplay(CBrailleUnit* unit)
{
    if (!unit || !unit->connection)
        return;
    // Both strips are compared every time: a change of both is one frame.
    bool display = unit->CellsChanged(FOC_STRIP_DISPLAY);
    // Held in its own variable because a direct || would skip this comparison whenever the display
    // strip had changed.
    bool status = unit->CellsChanged(FOC_STRIP_STATUS);
    bool changed = display || status || unit->connection->ForceRefresh();
    // The counter moves only on calls that find nothing to send. With a limit of N, N - 1 such
    // calls return here and the Nth goes on to rewrite the display.
    if (!changed && ++idleTicks < FOC_IDLE_REFRESH_TICKS)
        return;
    std::vector<uint8_t> block = DisplayBlock(*unit);
    if (!changed && !block.empty()) {
        // A display left alone this long is cleared and written again.
        std::vector<uint8_t> blank(block.size(), 0);
        unit->connection->Write(blank.data(), blank.size(), 0);
    }
    // Every write restarts the idle count, whether a change or the idle limit caused it.
    idleTicks = 0;
    if (!block.empty())
        unit->connection->Write(block.data(), block.size(), 0);
}

void CFocusDriver::ConfigDialogStart(DialogControls& controls)
{
    CZelDriver::ConfigDialogStart(controls);
    controls.SetRange(IDC_ZEL_FIRMNESS_SPIN, 0, int(FOC_MAX_FIRMNESS));
    controls.SetNumber(IDC_ZEL_FIRMNESS, int(firmness));
}

int CFocusDriver::ConfigDialogOk(DialogControls& controls, const ConnectionEntry* selected)
{
    int position = 0;
    if (controls.Number(IDC_ZEL_FIRMNESS, position)) {
        // Clamped while still signed, so a negative entry becomes 0 instead of a huge unsigned
        // number. The new value reaches the display at the next StartSession.
        uint32_t chosen = uint32_t(std::clamp(position, 0, int(FOC_MAX_FIRMNESS)));
        if (chosen != firmness) {
            firmness = chosen;
            env_.writeDword(ZT("firmness"), firmness);
            // A result of 1, which a changed connection sets, outranks the 2 for firmness and must
            // not be overwritten.
            if (dialogResult != 1)
                dialogResult = 2;
        }
    }
    return CZelDriver::ConfigDialogOk(controls, selected);
}

bool CFocusDriver::StillOpen(int index, const CBrailleUnit& unit) const
{
    // The addresses are compared first: if the slot holds another unit or none, the reference may
    // be dead and isOpen is not read.
    return UnitAt(index) == &unit && unit.isOpen;
}

void CFocusDriver::OnKeyEvent(int index, uint32_t kind, uint32_t data)
{
    CBrailleUnit* unit = UnitAt(index);
    if (!unit)
        return;
    // Lowest byte first: data 0x00020105 gives d = 05, 01, 02, 00.
    const uint8_t d[4] = {uint8_t(data), uint8_t(data >> 8), uint8_t(data >> 16), uint8_t(data >> 24)};
    switch (kind) {
    case FOCUS_EVENT_ROCKER:
        // The release does not say which rocker key was held, so all four are let go.
        if (d[0] == 0) {
            for (const RockerKey& r : ROCKER_KEYS)
                unit->KeyUp(FOC_STRIP_BUTTONS, r.key);
            return;
        }
        for (const RockerKey& r : ROCKER_KEYS)
            if (r.code == d[0])
                unit->KeyDown(FOC_STRIP_BUTTONS, r.key);
        return;
    case FOCUS_EVENT_LINK:
        return;   // a notice about the line, never keys
    default:
        OnData(*unit, d);
        return;
    }
}

void CFocusDriver::OnData(CBrailleUnit& unit, const uint8_t* d)
{
    switch (d[0]) {
    case FOCUS_DATA_KEYS:
        OnKeys(unit, d);
        break;
    case FOCUS_DATA_ROUTING:
        OnRouting(unit, d);
        break;
    case FOCUS_DATA_WHEEL:
        OnWheel(unit, d[1]);
        break;
    default:
        break;
    }
}

void CFocusDriver::OnKeys(CBrailleUnit& unit, const uint8_t* d)
{
    // Copied now because the unit may no longer be readable once a report has been handled.
    int index = unit.unitIndex;
    bool pacmate = Family() == FocusFamily::PacMate;
    // A zero byte is not passed on, so it does not by itself release these keys; the all-zero
    // event at the end does the flushing.
    if (d[1]) {
        const uint8_t bytes[4] = {d[1], 0, 0, 0};
        unit.UpdateKeyBytes(FOC_STRIP_BUTTONS, bytes);
    }
    for (const KeyBit& k : THIRD_BYTE_KEYS) {
        if (!(d[2] & (1u << k.bit)))
            continue;
        unit.KeyDown(FOC_STRIP_BUTTONS, pacmate ? k.pacmateKey : k.focusKey);
        if (k.wheelStrip >= 0) {
            unit.ReportRouting(k.wheelStrip, 0, 0, 1);
            // Handling the report can close or replace the unit, so the remaining bits are dropped
            // rather than sent to it.
            if (!StillOpen(index, unit))
                return;
        }
    }
    for (const KeyBit& k : FOURTH_BYTE_KEYS)
        if (d[3] & (1u << k.bit))
            unit.KeyDown(FOC_STRIP_BUTTONS, k.focusKey);
    if (d[1] == 0 && d[2] == 0 && d[3] == 0)
        unit.FlushKeys(FOC_STRIP_BUTTONS);
}

void CFocusDriver::OnRouting(CBrailleUnit& unit, const uint8_t* d)
{
    int cell = d[1], action = d[2], row = d[3];
    // With status cells on, the device still counts from its first physical cell. Numbers below
    // FOC_STATUS_CELLS belong to the status strip, those from FOC_STATUS_CARVED up are shifted so
    // that this one becomes display cell 0, and the separator between them reports nothing.
    if (!statusOption)
        unit.ReportRouting(FOC_STRIP_DISPLAY, cell, row, action);
    else if (cell < int(FOC_STATUS_CELLS))
        unit.ReportRouting(FOC_STRIP_STATUS, cell, row, action);
    else if (cell >= int(FOC_STATUS_CARVED))
        unit.ReportRouting(FOC_STRIP_DISPLAY, cell - int(FOC_STATUS_CARVED), row, action);
}

void CFocusDriver::OnWheel(CBrailleUnit& unit, uint8_t c)
{
    int index = unit.unitIndex;
    bool right = c & 0x10;
    // Bit 3 has opposite senses on the two wheels: set, it means direction 1 on the left and 2 on
    // the right. For c = 0x1A the wheel is the right one, direction 2, with 1 step beyond the
    // first, which on a Focus is key 20.
    int direction = bool(c & 0x08) != right ? 1 : 2;
    int steps = (c & 7) ? (c & 7) - 1 : 0;
    int key = wheelKey(Family(), right ? Wheel::Right : Wheel::Left, direction);
    unit.KeyDown(FOC_STRIP_BUTTONS, key);
    // A turn has no release event of its own, so the key goes down and up at once.
    unit.KeyUp(FOC_STRIP_BUTTONS, key);
    if (StillOpen(index, unit))
        unit.ReportRouting(right ? FOC_STRIP_RIGHT_WHEEL : FOC_STRIP_LEFT_WHEEL, direction, steps, 0);
}

} // namespace zel::focus
