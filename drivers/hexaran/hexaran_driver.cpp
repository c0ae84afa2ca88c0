/*
 * Runs a braille display over a USB HID or a serial connection that share one command set.
 * Identification comes first: queries go out, the replies fill the cell count and model name, and
 * CreateBrailleUnit sizes its strips from them. After that, PacketLength measures incoming packets
 * and OnPacket turns them into routing reports or changes to the shared keyState bytes. In the
 * other direction, WriteDisplay builds a packet in the form the unit's connection needs. cellCount
 * ties both together, as it also sets the length of a routing packet.
 */
#include "hexaran_driver.h"

#include <algorithm>

#include "hexaran_models.h"
#include "zel/driver/comms_serial.h"

namespace zel::hexaran {

using namespace zel::driver;

namespace {

WString toWide(std::u16string_view text) { return WString(text.begin(), text.end()); }

// Keys over the line are reported 1-based; 0 is none.
uint32_t firstBitmapKey(const uint8_t* bitmap, uint32_t bytes)
{
    // Bytes are scanned upwards but bits from 7 down, so of several keys held in one byte the
    // highest wins: 00 05 gives 8 + 2 + 1 = 11. A zero byte is skipped at once.
    for (uint32_t j = 0; j < bytes; ++j)
        for (int b = 7; b >= 0 && bitmap[j]; --b)
            if (bitmap[j] & (1u << b))
                return 8 * j + uint32_t(b) + 1;
    return 0;
}

} // namespace

CHexaranCommsUsb::CHexaranCommsUsb(CHexaranDriver& driver) : CZelCommsHid(driver, HXR_MAX_PACKET), hexaran_(driver) {}

bool CHexaranCommsUsb::Matches(const HidDeviceEntry& entry)
{
    int f = entry.vendorId == HXR_USB_VENDOR ? usbFamily(entry.productId) : 0;
    // A refused entry leaves family alone, so looking at further devices does not wipe the family
    // of one already matched.
    if (f != 0)
        family = f;
    return f != 0;
}

void CHexaranCommsUsb::Ask(uint8_t what)
{
    const uint8_t query[] = {HXR_USB_QUERY, what};
    Write(query, sizeof query, 0);
    reader.WaitForData(HXR_USB_REPLY_WAIT_MS);
    // Only replies to the question just asked are taken. A late answer to the other one is dropped
    // here, and IdentifyUsbDevice has to ask again.
    for (const std::vector<uint8_t>& r : reader.TakeAll()) {
        if (r.size() >= 2 && r[0] == HXR_CMD_CELLS && what == HXR_CMD_CELLS)
            cellCount = r[1];
        else if (r.size() >= 1 + HXR_NAME_BYTES && r[0] == HXR_CMD_NAME && what == HXR_CMD_NAME)
            modelName = driver.environment()
                            .ansiToWide(reinterpret_cast<const char*>(r.data() + 1), HXR_NAME_BYTES)
                            .substr(0, HXR_MODEL_NAME_UNITS - 1);
    }
}

bool CHexaranCommsUsb::IdentifyUsbDevice()
{
    if (!isOpen)
        return false;
    cellCount = 0;
    modelName.clear();
    // The cell count alone ends the loop. A name that failed to arrive is not asked for again once
    // the count is known.
    for (uint32_t attempt = 0; attempt < HXR_IDENTIFY_ATTEMPTS && cellCount == 0; ++attempt) {
        Ask(HXR_CMD_CELLS);
        Ask(HXR_CMD_NAME);
    }
    DriverEnvironment& env = driver.environment();
    // Written on failure too, which stores a count of 0.
    env.writeDword(ZT("cells"), cellCount);
    env.writeString(ZT("name"), modelName);
    return cellCount != 0;
}

void CHexaranCommsUsb::AddConnectionEntries(std::vector<ConnectionEntry>& list, int& selected)
{
    // Must come before the push_back: the current size is the index this entry is about to get.
    if (driver.connection == driver.IndexOf(this))
        selected = int(list.size());
    list.push_back({this, 0, ZT("USB")});
}

void CHexaranCommsUsb::ApplyConnectionChoice(const ConnectionEntry* selected)
{
    if (selected && selected->connection == this)
        driver.dialogResult = 1;
}

CHexaranDriver::CHexaranDriver(DriverEnvironment& env) : CZelDriver(env, ZT("Hexaran"))
{
    // usb() casts the connection at HXR_CONNECTION_USB without a check, so this order and that
    // index must agree.
    connections.push_back(std::make_unique<CHexaranCommsUsb>(*this));
    connections.push_back(std::make_unique<CZelCommsSerial>(*this, env.createSerialPort(), ftdiAllowList()));
    UsePacketFormat(*this, HXR_MAX_PACKET);
}

// Closed here, while the device's WriteDisplay still exists, so the display
// is blanked when the library unloads.
CHexaranDriver::~CHexaranDriver() { CloseAll(); }

CHexaranCommsUsb& CHexaranDriver::usb() const
{
    return static_cast<CHexaranCommsUsb&>(*connections[HXR_CONNECTION_USB]);
}

void CHexaranDriver::LoadDeviceSettings()
{
    ReadStoredIdentity(cellCount, modelName, HXR_MODEL_NAME_UNITS - 1);
    // A stored USB choice is dropped when no device path is known, before a unit could be created
    // on it.
    if (connection == HXR_CONNECTION_USB && usb().devicePath.empty())
        connection = -1;
    if (cellCount != 0)
        CreateUnitOnStoredConnection();
}

bool CHexaranDriver::IdentifyDevice(CZelComms* c)
{
    // Has to be cleared first: OnPacket accepts a count only while this is 0, and the query's end
    // condition tests the same field.
    cellCount = 0;
    modelName.clear();
    ResetInput();
    QueryDevice(*c, HXR_IDENTITY_QUERY, HXR_IDENTIFY_REPLY_BYTES, HXR_IDENTIFY_WAIT_MS, HXR_IDENTIFY_ATTEMPTS,
                [&] { return cellCount != 0; });
    env_.writeDword(ZT("cells"), cellCount);
    env_.writeString(ZT("name"), modelName);
    return cellCount != 0;
}

bool CHexaranDriver::StartSession(CZelComms*)
{
    ResetInput();
    return true;
}

void CHexaranDriver::CreateBrailleUnit(int index, CZelComms* c)
{
    family = 0;
    // The USB connection's count is used only when the driver has none of its own; family, which
    // only picks a default name here, is taken along with it.
    if (c == &usb() && cellCount == 0) {
        cellCount = usb().cellCount;
        family = usb().family;
    }
    WString name = modelName.empty() ? toWide(defaultModelName(cellCount, family)) : modelName;
    auto* unit = new CBrailleUnit(*this, index, c, ZT("hxr"), name, "HXR40", HXR_STRIP_COUNT);
    unit->FindLanguages();
    // Used as a factor of 0 or 1: without status cells the display strip keeps the full count and
    // the status strip shrinks to nothing.
    uint32_t status = StatusCellsShown() ? 1 : 0;
    unit->SetupStrip(HXR_STRIP_DISPLAY, ZT("Display Cells"), STRIP_TYPE_DISPLAY,
                     cellCount - LINE_STATUS_CARVED * status, 1, 0, 1, STRIP_FLAGS_DISPLAY);
    unit->SetupStrip(HXR_STRIP_STATUS, ZT("Status Cells"), STRIP_TYPE_STATUS, LINE_STATUS_CELLS * status, status, 0,
                     1, STRIP_FLAGS_STATUS_WITH_CELLS * status);
    unit->SetupStrip(HXR_STRIP_BUTTONS, ZT("buttons"), STRIP_TYPE_BUTTONS, HXR_KEYS, 1, 0, 1, 0);
    AddCombinations(*unit, HXR_STRIP_BUTTONS, combinations());
    unit->SetDotOrder(0, 3, 1, 4, 2, 5, 6, 7);
    // Room for the worst serial case, two header bytes and every cell doubled: 40 cells need 82
    // bytes.
    outputBuffer.assign(2 * size_t(cellCount) + 2, 0);
    std::fill(std::begin(keyState), std::end(keyState), 0);
    AddUnit(index, unit);
}

size_t CHexaranDriver::PacketLength(const uint8_t* packet, size_t) const
{
    // Lengths include the command byte.
    switch (packet[0]) {
    case HXR_CMD_CELLS:
    case HXR_CMD_KEYS_0:
    case HXR_CMD_ROUTE_KEY:
    case HXR_CMD_KEYS_3:
        return 2;
    case HXR_CMD_KEYS_12:
        return 3;
    // 40 cells give 5 bitmap bytes and a packet of 6. While the count is still 0 the clamp keeps
    // one bitmap byte.
    case HXR_CMD_ROUTING:
        // The bitmap has a bit per cell; extra bytes belong to no packet.
        return 1 + std::clamp<size_t>((size_t(cellCount) + 7) / 8, 1, HXR_MAX_PACKET - 1);
    case HXR_CMD_NAME:
        return 1 + HXR_NAME_BYTES;
    default:
        return 1;   // unknown: taken and ignored
    }
}

void CHexaranDriver::OnPacket(int index, const uint8_t* p, size_t length)
{
    // A USB report is as long as the device's reports; the packet is its start.
    if (length < PacketLength(p, length))
        return;
    // Without a unit, as during identification, the count and name are still taken and key bytes
    // are still remembered; only the reports are left out.
    CBrailleUnit* unit = index >= 0 ? UnitAt(index) : nullptr;
    switch (p[0]) {
    case HXR_CMD_CELLS:
        // The first count stands, so a later packet cannot change the size under a unit whose
        // strips are already set up.
        if (cellCount == 0)
            cellCount = p[1];
        break;
    case HXR_CMD_ROUTING:
        // Scans only the bitmap's own bytes, not the padding a longer USB report may carry.
        ReportRoutingKey(unit, firstBitmapKey(p + 1, uint32_t(PacketLength(p, length) - 1)));
        break;
    case HXR_CMD_ROUTE_KEY:
        ReportRoutingKey(unit, p[1]);
        break;
    case HXR_CMD_KEYS_0:
        SetKeyByte(unit, 0, p[1]);
        break;
    case HXR_CMD_KEYS_12:
        // The packet carries byte 2 before byte 1. Byte 2 is stored directly so that the
        // SetKeyByte call below reports both in one update.
        keyState[2] = p[1];
        SetKeyByte(unit, 1, p[2]);
        break;
    case HXR_CMD_KEYS_3:
        SetKeyByte(unit, 3, p[1]);
        break;
    case HXR_CMD_NAME:
        modelName = env_.ansiToWide(reinterpret_cast<const char*>(p + 1), HXR_NAME_BYTES)
                        .substr(0, HXR_MODEL_NAME_UNITS - 1);
        break;
    default:
        break;
    }
}

void CHexaranDriver::ReportRoutingKey(CBrailleUnit* unit, uint32_t key)
{
    // Presses only: the display reports no releases of routing keys.
    if (unit && key != 0)
        ReportLineRouting(*unit, key - 1, 1, StatusCellsShown());
}

void CHexaranDriver::SetKeyByte(CBrailleUnit* unit, uint32_t byteIndex, uint8_t value)
{
    keyState[byteIndex] = value;
    if (unit)
        unit->UpdateKeyBytes(HXR_STRIP_BUTTONS, keyState);
}

std::vector<uint8_t> CHexaranDriver::BuildDisplayPacket(const CBrailleUnit& unit, bool usbForm) const
{
    std::vector<uint8_t> out;
    out.reserve(2 * size_t(cellCount) + 2);
    if (usbForm) {
        out.push_back(HXR_USB_DISPLAY);
    } else {
        out.push_back(HXR_ESC);
        out.push_back(HXR_CMD_CELLS);
    }
    AppendLineCells(unit, StatusCellsShown(), !usbForm, out);
    return out;
}

void CHexaranDriver::WriteDisplay(CBrailleUnit* unit)
{
    // LineDue decides whether anything is to be sent and must stay ahead of the first use of unit.
    if (!LineDue(unit))
        return;
    outputBuffer = BuildDisplayPacket(*unit, unit->connection == &usb());
    unit->connection->Write(outputBuffer.data(), outputBuffer.size(), 0);
}

} // namespace zel::hexaran
