/*
 * Drives the display over one serial connection: it asks for the identity, builds the unit from
 * the answer, turns incoming packets into key reports and sends the cells out. Complete packets
 * arrive in OnPacket, which passes them to OnIdentity or OnData. The two device identifiers
 * learned in OnIdentity tie the rest together, since data packets are matched against them and
 * display packets carry them. They are not stored with the settings, so StartSession asks again.
 * Reporting a key can re-enter the driver, so the unit is checked again after reports before more
 * work is done on it.
 */
#include "selvane_driver.h"

#include <algorithm>

#include "zel/driver/comms_serial.h"

namespace zel::selvane {

using namespace zel::driver;

namespace {

WString toWide(std::u16string_view text) { return WString(text.begin(), text.end()); }

// Low byte first: the bytes 80 41 give 4180.
uint16_t word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A signed rocker byte: bit 7 and some other bit is negative; 0 and 80 are rest.
int rockerDirection(uint8_t b)
{
    if ((b & 0x7F) == 0)
        return 0;
    return (b & 0x80) ? -1 : 1;
}

} // namespace

CSelvaneDriver::CSelvaneDriver(DriverEnvironment& env) : CZelDriver(env, ZT("Selvane"))
{
    // The only connection, and the one OnIdentity answers on while there is no unit yet.
    connections.push_back(std::make_unique<CZelCommsSerial>(*this, env.createSerialPort(), ftdiAllowList()));
    UsePacketFormat(*this, SLV_MAX_PACKET);
}

// Closed here, while the device's WriteDisplay still exists, so the display
// is blanked when the library unloads.
CSelvaneDriver::~CSelvaneDriver() { CloseAll(); }

void CSelvaneDriver::LoadDeviceSettings()
{
    // The limit leaves out the terminator: 16 characters of the 17 units.
    ReadStoredIdentity(cellCount, modelName, SLV_MODEL_NAME_UNITS - 1);
    if (cellCount != 0)
        CreateUnitOnStoredConnection();
}

bool CSelvaneDriver::Identify(CZelComms* c)
{
    // The count doubles as the success signal: OnIdentity sets it when a known identifier arrives,
    // and the query's end condition watches for that. Without clearing it first, an old count
    // would pass for an answer.
    cellCount = 0;
    modelName.clear();
    ResetInput();
    QueryDevice(*c, SLV_IDENTITY_QUERY, SLV_IDENTIFY_REPLY_BYTES, SLV_IDENTIFY_WAIT_MS, SLV_IDENTIFY_ATTEMPTS,
                [&] { return cellCount != 0; });
    return cellCount != 0;
}

bool CSelvaneDriver::IdentifyDevice(CZelComms* c)
{
    bool found = Identify(c);
    // Written after a failed search too, so the stored count becomes 0 and a later load that reads
    // it creates no unit.
    env_.writeDword(ZT("cells"), cellCount);
    env_.writeString(ZT("name"), modelName);
    return found;
}

bool CSelvaneDriver::StartSession(CZelComms* c)
{
    // The identifiers must be current; a display that stays silent keeps
    // the unit's cell count (and the stored one) as it was.
    uint32_t live = cellCount;
    // Identify clears both values, so they are saved before the call.
    WString liveName = modelName;
    if (Identify(c)) {
        env_.writeDword(ZT("cells"), cellCount);
        env_.writeString(ZT("name"), modelName);
    } else {
        cellCount = live;
        modelName = liveName;
    }
    ResetInput();
    return true;
}

void CSelvaneDriver::CreateBrailleUnit(int index, CZelComms* c)
{
    // A count that matches no model still gets a unit: the 64-cell layout, no keys, and an unnamed
    // buttons strip without combinations.
    const SlvModel* model = modelByCells(cellCount);
    layout = model ? model->layout : SLV_LAYOUT_64;
    keyCount = model ? model->keys : 0;
    WString name = !modelName.empty() ? modelName : model ? toWide(model->defaultName) : WString();
    std::string id = "SLV" + std::to_string(cellCount);
    auto* unit = new CBrailleUnit(*this, index, c, ZT("slv"), name, id, SLV_STRIP_COUNT);
    unit->FindLanguages();
    uint32_t status = StatusCellsShown() ? 1 : 0;
    unit->SetupStrip(SLV_STRIP_DISPLAY, ZT("Display Cells"), STRIP_TYPE_DISPLAY,
                     cellCount - LINE_STATUS_CARVED * status, 1, 0, 1, STRIP_FLAGS_DISPLAY);
    unit->SetupStrip(SLV_STRIP_STATUS, ZT("Status Cells"), STRIP_TYPE_STATUS, LINE_STATUS_CELLS * status, status, 0,
                     1, STRIP_FLAGS_STATUS_WITH_CELLS * status);
    unit->SetupStrip(SLV_STRIP_BUTTONS, model ? ZT("Buttons") : ZT(""), STRIP_TYPE_BUTTONS, keyCount, 1, 0, 1, 0);
    if (keyCount != 0)
        AddCombinations(*unit, SLV_STRIP_BUTTONS, combinations());
    unit->SetDotOrder(0, 3, 1, 4, 2, 5, 6, 7);
    // Room for the 10 header bytes and for cells that are all 1B and so sent twice: 170 bytes for
    // 80 cells.
    outputBuffer.assign(10 + 2 * size_t(cellCount), 0);
    routingState.assign((size_t(cellCount) + 7) / 8, 0);
    // At least one byte even without keys, because OnData writes byte 0 whatever the key count.
    keyState.assign(std::max<size_t>(keyBitsSize(keyCount), 1), 0);
    AddUnit(index, unit);
}

size_t CSelvaneDriver::PacketLength(const uint8_t* packet, size_t have) const
{
    // Counted from the kind byte: kind, length byte and L more. 0 means the length byte has not
    // arrived yet.
    return have < 2 ? 0 : 2 + size_t(packet[1]);
}

void CSelvaneDriver::OnPacket(int index, const uint8_t* p, size_t length)
{
    // Handled before the unit is looked up, since identity packets also come while no unit exists.
    if (p[0] == SLV_KIND_P && p[1] >= SLV_MIN_P_LENGTH) {
        OnIdentity(p);
        return;
    }
    // The minimum just covers the routing bitmap. With 64 cells it starts at 13 and has 8 bytes,
    // ending at 21, which is 19 plus the kind and length bytes. With 80 cells it starts at 14 and
    // has 10 bytes, ending at 24, which is 22 plus 2.
    uint32_t minimum = SLV_Q_MIN_LENGTH + (layout == SLV_LAYOUT_80 ? 3 : 0);
    CBrailleUnit* unit = index >= 0 ? UnitAt(index) : nullptr;
    // Packets of another display's identifiers are not ours.
    if (p[0] != SLV_KIND_Q || p[1] < minimum || !unit || word(p + 2) != deviceId1 || word(p + 4) != deviceId2)
        return;
    OnData(*unit, p);
}

void CSelvaneDriver::OnIdentity(const uint8_t* p)
{
    // An unknown identifier changes nothing here but is still acknowledged, with the identifiers
    // it sent.
    if (const SlvModel* m = modelById(word(p + 2))) {
        cellCount = m->cells;
        deviceId1 = word(p + 2);
        deviceId2 = word(p + 4);
    }
    CZelComms* c = unitCount > 0 && units[0] ? units[0]->connection : connections[0].get();
    const uint8_t ack[] = {SLV_ESC, SLV_KIND_P, 0x05, p[2], p[3], p[4], p[5], SLV_ACKNOWLEDGE};
    if (c)
        c->Write(ack, sizeof ack, 0);
}

void CSelvaneDriver::SetKey(int key, bool down)
{
    if (key < 0 || uint32_t(key) >= keyCount)
        return;   // beyond the buttons strip: not kept
    // Key 17 is bit 1 of byte 2.
    uint8_t bit = uint8_t(1u << (key % 8));
    keyState[size_t(key) / 8] = down ? keyState[size_t(key) / 8] | bit : keyState[size_t(key) / 8] & ~bit;
}

void CSelvaneDriver::ReportKeys(CBrailleUnit& unit) { unit.UpdateKeyBytes(SLV_STRIP_BUTTONS, keyState.data()); }

// Reports only the cells whose bit differs from the last bitmap: going from 01 to 02 releases cell
// 0, then presses cell 1. Returns false once the unit is closed or replaced, and the caller must
// then leave it alone.
bool CSelvaneDriver::ReportRoutingChanges(CBrailleUnit& unit, const uint8_t* bitmap)
{
    bool status = StatusCellsShown();
    // The new state is kept before any key is reported: a callback may
    // re-enter the driver, and must find the bitmap as it now is.
    std::vector<uint8_t> before = routingState;
    std::copy(bitmap, bitmap + routingState.size(), routingState.begin());
    for (uint32_t i = 0; i < cellCount && i / 8 < before.size(); ++i) {
        uint8_t mask = uint8_t(1u << (i % 8));
        bool now = bitmap[i / 8] & mask, was = before[i / 8] & mask;
        if (now == was)
            continue;
        ReportLineRouting(unit, i, now ? 1 : 0, status);
        if (UnitAt(unit.unitIndex) != &unit || !unit.isOpen)
            return false;
    }
    return true;
}

void CSelvaneDriver::OnData(CBrailleUnit& unit, const uint8_t* p)
{
    uint8_t flags = p[SLV_Q_FLAGS];
    // The fourth rocker's byte sits at offset 11, so the extra, key and routing fields move to 12,
    // 13 and 14. The rocker bytes themselves start at 8 in both layouts.
    uint32_t shift = layout == SLV_LAYOUT_80 ? 1 : 0;
    auto stillThere = [&] { return UnitAt(unit.unitIndex) == &unit && unit.isOpen; };
    // The bitmap must lie within the packet (at most 40 bytes are collected).
    size_t routingEnd = SLV_Q_ROUTING + shift + routingState.size();
    // A bitmap that does not fit is skipped, but the other fields are still handled.
    if ((flags & SLV_FLAG_ROUTING) && routingEnd <= size_t(p[1]) + 2 && !ReportRoutingChanges(unit, p + SLV_Q_ROUTING + shift))
        return;
    if (flags & SLV_FLAG_KEY) {
        // Replaces keys 0 to 7 at once. With fewer than 8 keys the surplus bits are masked off,
        // and with none the byte becomes 0.
        keyState[0] = p[SLV_Q_KEY + shift];
        if (keyCount < 8)
            keyState[0] &= uint8_t((1u << keyCount) - 1);
        ReportKeys(unit);
        if (!stillThere())
            return;
    }
    if (flags & SLV_FLAG_EXTRA) {
        uint8_t bits = p[SLV_Q_EXTRA + shift];
        std::span<const int> extra = extraKeys();
        for (size_t i = 0; i < extra.size(); ++i)
            SetKey(extra[i], bits & (1u << i));
        ReportKeys(unit);
        if (!stillThere())
            return;
    }
    if (flags & SLV_FLAG_ROCKERS) {
        std::span<const SlvRocker> all = rockers(layout);
        auto clear = [&] {
            for (const SlvRocker& r : all) {
                SetKey(r.negativeKey, false);
                SetKey(r.positiveKey, false);
            }
        };
        // Bits 6 and 7 of the key byte fall on the first rocker's keys, so those are dropped
        // before the movements are set.
        clear();
        for (const SlvRocker& r : all) {
            int d = rockerDirection(p[r.offset]);
            if (d != 0)
                SetKey(d < 0 ? r.negativeKey : r.positiveKey, true);
        }
        ReportKeys(unit);
        if (!stillThere())
            return;
        // Each movement is a momentary key.
        clear();
        ReportKeys(unit);
    }
}

std::vector<uint8_t> CSelvaneDriver::BuildDisplayPacket(const CBrailleUnit& unit) const
{
    std::vector<uint8_t> out{SLV_ESC,
                             SLV_KIND_Q,
                             uint8_t(cellCount + 7),
                             uint8_t(deviceId1 & 0xFF),
                             uint8_t(deviceId1 >> 8),
                             uint8_t(deviceId2 & 0xFF),
                             uint8_t(deviceId2 >> 8),
                             0,
                             0,
                             uint8_t(cellCount)};
    out.reserve(10 + 2 * size_t(cellCount));
    AppendLineCells(unit, StatusCellsShown(), true, out);
    return out;
}

void CSelvaneDriver::WriteDisplay(CBrailleUnit* unit)
{
    if (!LineDue(unit))
        return;
    outputBuffer = BuildDisplayPacket(*unit);
    unit->connection->Write(outputBuffer.data(), outputBuffer.size(), 0);
}

} // namespace zel::selvane
