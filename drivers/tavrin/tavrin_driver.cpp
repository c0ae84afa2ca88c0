/*
 * Drives the display over one serial connection with a parser that takes a byte at a time.
 * ParseInputByte removes the escapes and collects a packet, and ActOnPacket looks at it after each
 * stored byte, acting once the length is the one its command needs. Cell count and name come in
 * this way during identification, keys and routing keys once a unit exists. The parser's state
 * outlives each call, so identification and session start both reset it. Display output is built
 * whole and then written.
 */
#include "tavrin_driver.h"

#include <algorithm>

#include "tavrin_models.h"
#include "zel/driver/comms_serial.h"
#include "zel/driver/status_cells.h"

namespace zel::tavrin {

using namespace zel::driver;

namespace {

WString toWide(std::u16string_view text) { return WString(text.begin(), text.end()); }

} // namespace

CTavrinDriver::CTavrinDriver(DriverEnvironment& env) : CZelDriver(env, ZT("Tavrin"))
{
    connections.push_back(std::make_unique<CZelCommsSerial>(*this, env.createSerialPort(), ftdiAllowList()));
}

// Closed here, while the device's WriteDisplay still exists, so the display
// is blanked when the library unloads.
CTavrinDriver::~CTavrinDriver() { CloseAll(); }

void CTavrinDriver::LoadDeviceSettings()
{
    ReadStoredIdentity(cellCount, modelName, TVR_MODEL_NAME_UNITS - 1);
    if (cellCount != 0)
        CreateUnitOnStoredConnection();
}

bool CTavrinDriver::IdentifyDevice(CZelComms* c)
{
    cellCount = 0;
    modelName.clear();
    packetLength = 0;
    escapePending = false;
    // The expected reply is 21 bytes: 3 for the cell count packet and 18 for the name packet. Only
    // the count ends the query, so a display that sends no name is still found and later gets its
    // layout's default name.
    QueryDevice(*c, TVR_IDENTITY_QUERY, TVR_IDENTIFY_REPLY_BYTES, TVR_IDENTIFY_WAIT_MS, TVR_IDENTIFY_ATTEMPTS,
                [&] { return cellCount != 0; });
    // Stored even when nothing answered; the count is then 0.
    env_.writeDword(ZT("cells"), cellCount);
    env_.writeString(ZT("name"), modelName);
    return cellCount != 0;
}

bool CTavrinDriver::StartSession(CZelComms*)
{
    // Drops a half-collected packet, so that bytes of the new session are not added to it.
    packetLength = 0;
    escapePending = false;
    return true;
}

void CTavrinDriver::CreateBrailleUnit(int index, CZelComms* c)
{
    const TvrLayoutEntry& l = chooseLayout(std::u16string(modelName.begin(), modelName.end()), cellCount);
    layout = l.layout;
    WString name = modelName.empty() ? toWide(l.defaultName) : modelName;
    auto* unit = new CBrailleUnit(*this, index, c, ZT("tvr"), name, "TVR40", TVR_STRIP_COUNT);
    unit->FindLanguages();
    uint32_t status = StatusCellsShown() ? 1 : 0;
    unit->SetupStrip(TVR_STRIP_DISPLAY, ZT("Display Cells"), STRIP_TYPE_DISPLAY, cellCount - TVR_STATUS_CARVED * status,
                     1, 0, 1, STRIP_FLAGS_DISPLAY);
    unit->SetupStrip(TVR_STRIP_STATUS, ZT("Status Cells"), STRIP_TYPE_STATUS, TVR_STATUS_CELLS * status, status, 0, 1,
                     STRIP_FLAGS_STATUS_WITH_CELLS * status);
    unit->SetupStrip(TVR_STRIP_BUTTONS, toWide(l.buttonsStrip), STRIP_TYPE_BUTTONS, l.keys, 1, 0, 1, 0);
    AddCombinations(*unit, TVR_STRIP_BUTTONS, l.combinations);
    unit->SetDotOrder(0, 3, 1, 4, 2, 5, 6, 7);
    // The two command bytes, and each cell twice in case all are 1B: 82 bytes for 40 cells.
    outputBuffer.assign(2 * size_t(cellCount) + 2, 0);
    routingState.assign((size_t(cellCount) + 7) / 8, 0);
    keyState.assign(keyBitsSize(l.keys), 0);
    AddUnit(index, unit);
}

uint32_t CTavrinDriver::RoutingBytes() const
{
    // A packet holds at most 17 data bytes: keys beyond them cannot be reported.
    return std::min<uint32_t>((cellCount + 7) / 8, TVR_MAX_PACKET - 1);
}

void CTavrinDriver::ParseInputByte(int index, uint8_t byte)
{
    // An ESC alone says nothing yet: the next byte decides between a data byte 1B and the start of
    // a packet. So 1B 24 1B 1B is command 24 with the single data byte 1B.
    if (byte == TVR_ESC && !escapePending) {
        escapePending = true;
        return;
    }
    if (byte == TVR_ESC) {
        escapePending = false;   // a doubled 1B is one data byte
    } else if (escapePending) {
        // Any other byte after ESC is a command and starts a new packet, even if the one before
        // was incomplete.
        packetLength = 0;
        escapePending = false;
    }
    // Bytes beyond a full packet are dropped until the next command resets the length.
    if (packetLength >= TVR_MAX_PACKET)
        return;
    packet[packetLength++] = byte;
    ActOnPacket(index);
}

void CTavrinDriver::ActOnPacket(int index)
{
    // Null while the display is being identified; cell count and name are still taken then, while
    // key reports need a unit.
    CBrailleUnit* unit = index >= 0 ? UnitAt(index) : nullptr;
    uint8_t last = packet[packetLength - 1];
    switch (packet[0]) {
    case TVR_CMD_CELLS:
        // Accepted only while the count is unknown, so a later count packet cannot change the size
        // under an existing unit.
        if (packetLength == 2 && cellCount == 0)
            cellCount = last;
        break;
    case TVR_CMD_ROUTING:
        // With 40 cells this acts on the sixth byte: the command and 5 bitmap bytes. The size
        // check protects the copy into routingState.
        if (cellCount != 0 && packetLength == 1 + RoutingBytes() && unit && routingState.size() >= RoutingBytes())
            ReportRoutingChanges(*unit, packet + 1, RoutingBytes());
        break;
    case TVR_CMD_KEYS_0:
        if (packetLength == 2)
            SetKeyByte(unit, 0, last);
        break;
    case TVR_CMD_KEYS_12:
        if (packetLength == 3) {
            // Byte 2 is only stored here; the call for byte 1 then reports both in one update.
            if (keyState.size() > 2)
                keyState[2] = packet[1];
            SetKeyByte(unit, 1, last);
        }
        break;
    case TVR_CMD_KEYS_3:
        if (packetLength == 2)
            SetKeyByte(unit, 3, last);
        break;
    case TVR_CMD_NAME:
        if (packetLength == 1 + TVR_NAME_BYTES)
            modelName = env_.ansiToWide(reinterpret_cast<const char*>(packet + 1), TVR_NAME_BYTES)
                            .substr(0, TVR_MODEL_NAME_UNITS - 1);
        break;
    default:
        break;   // collected and ignored
    }
}

void CTavrinDriver::SetKeyByte(CBrailleUnit* unit, uint32_t byteIndex, uint8_t value)
{
    // Key bytes the layout does not have are ignored.
    if (!unit || byteIndex >= keyState.size())
        return;
    keyState[byteIndex] = value;
    unit->UpdateKeyBytes(TVR_STRIP_BUTTONS, keyState.data());
}

void CTavrinDriver::ReportRoutingChanges(CBrailleUnit& unit, const uint8_t* bitmap, uint32_t bytes)
{
    bool status = StatusCellsShown();
    // The new state is kept before any key is reported: a callback may
    // re-enter the driver, and must find the bitmap as it now is.
    std::vector<uint8_t> before = routingState;
    std::copy_n(bitmap, bytes, routingState.begin());
    // Leaves out the unused bits of the last byte, and the cells beyond the longest bitmap.
    uint32_t keys = std::min(cellCount, bytes * 8);
    for (uint32_t i = 0; i < keys; ++i) {
        uint8_t mask = uint8_t(1u << (i % 8));
        bool now = bitmap[i / 8] & mask, was = before[i / 8] & mask;
        if (now == was)
            continue;
        ReportLineRouting(unit, i, now ? 1 : 0, status);
        // A key callback may have closed or replaced the unit.
        if (UnitAt(unit.unitIndex) != &unit || !unit.isOpen)
            return;
    }
}

std::vector<uint8_t> CTavrinDriver::BuildDisplayPacket(const CBrailleUnit& unit) const
{
    // Neither a length nor an end mark follows the cells, so 1B among them must be doubled to keep
    // it from reading as a new command.
    std::vector<uint8_t> out{TVR_ESC, TVR_CMD_CELLS};
    out.reserve(2 * size_t(cellCount) + 2);
    AppendLineCells(unit, StatusCellsShown(), true, out);
    return out;
}

void CTavrinDriver::WriteDisplay(CBrailleUnit* unit)
{
    if (!LineDue(unit))
        return;
    outputBuffer = BuildDisplayPacket(*unit);
    unit->connection->Write(outputBuffer.data(), outputBuffer.size(), 0);
}

} // namespace zel::tavrin
