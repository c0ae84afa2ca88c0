/*
 * Owns the units and connections of a braille driver and moves data between them from a timer.
 * Initialise loads the settings, Connect searches the connections, and AddUnit stores a unit and
 * starts the timer. Each tick refreshes the open units and feeds their input to OnPacket, directly
 * or through the packet assembler. Callbacks may remove a unit in mid-tick, so busy_ and holding_
 * make RetireUnit park it in retired_ until neither a tick nor the dialog can still use it.
 */
#include "zel/driver/driver.h"

#include <algorithm>

#include "zel/codes.h"
#include "zel/driver/dialog_ids.h"

namespace zel::driver {

CZelDriver::CZelDriver(DriverEnvironment& env, const WChar* driverName) : driverName(driverName), env_(env) {}

CZelDriver::~CZelDriver()
{
    // Units go first because they hold plain pointers to the connections.
    CloseUnits();
    for (auto& c : connections)
        c->CloseDown();
    env_.stopTimer();
    timerRunning = false;
    env_.closeSettingsKey();
    retired_.clear();
    connections.clear();
}

CBrailleUnit* CZelDriver::UnitAt(int index) const
{
    // unitCount limits the units in use, while the vector may have more slots; a negative index
    // becomes huge and gives null.
    return uint32_t(index) < unitCount && uint32_t(index) < units.size() ? units[size_t(index)].get() : nullptr;
}

// Unit numbers start at 1: number 1 is index 0, and number 0 wraps to index -1 and gives null.
CBrailleUnit* CZelDriver::UnitFor(int unitNumber) const { return UnitAt(int(uint32_t(unitNumber) - 1u)); }

int CZelDriver::IndexOf(const CZelComms* c) const
{
    for (size_t i = 0; i < connections.size(); ++i)
        if (connections[i].get() == c)
            return int(i);
    return -1;
}

void CZelDriver::Initialise(const WChar* keyPath)
{
    moduleFolder = env_.moduleFolder();
    settingsKeyPath = WString(keyPath ? keyPath : ZT("")).substr(0, 260);
    // A key left from an earlier call is closed before the new path is opened. The connections
    // load afterwards, since they read their settings through the environment.
    env_.closeSettingsKey();
    hasSettingsKey = OpenSettingsKey();
    for (auto& c : connections)
        c->LoadSettings();
    if (auto v = env_.readDword(ZT("manual")))
        manual = *v;
    if (auto v = env_.readDword(ZT("status")))
        statusOption = uint8_t(*v);
    if (auto v = env_.readDword(ZT("connection")))
        connection = int32_t(*v);
    LoadDeviceSettings();
}

void CZelDriver::CreateUnitOnStoredConnection()
{
    if (connection >= 0 && size_t(connection) < connections.size())
        CreateBrailleUnit(int(unitCount), connections[size_t(connection)].get());
}

// A missing value leaves the argument alone, so callers can pass in their defaults.
void CZelDriver::ReadStoredIdentity(uint32_t& cells, WString& name, size_t maxNameUnits)
{
    if (auto v = env_.readDword(ZT("cells")))
        cells = *v;
    if (auto v = env_.readString(ZT("name"), maxNameUnits))
        name = *v;
}

// Once a unit exists, only connections that already carry one may be searched, and none when
// maxUnits is reached.
bool CZelDriver::CanDetectOn(CZelComms* c) const
{
    if (unitCount == 0)
        return true;
    if (unitCount >= maxUnits)
        return false;
    for (uint32_t i = 0; i < unitCount; ++i)
        if (units[i] && units[i]->connection == c)
            return true;
    return false;
}

// In manual mode only the stored connection is tried, and a failure forgets it. Otherwise the loop
// goes through all connections, asking CanDetectOn anew each time, and stores the last one that
// answered.
bool CZelDriver::Connect(bool autoDetect)
{
    bool inList = connection >= 0 && size_t(connection) < connections.size();
    if (manual) {
        if (!inList)
            return false;
        CZelComms* c = connections[size_t(connection)].get();
        if (CanDetectOn(c) && c->Detect(false)) {
            CreateBrailleUnit(int(unitCount), c);
            return true;
        }
        ForgetConnection();
        return false;
    }
    bool found = false;
    for (size_t i = 0; i < connections.size(); ++i) {
        CZelComms* c = connections[i].get();
        if (!CanDetectOn(c) || !c->Detect(autoDetect))
            continue;
        connection = int32_t(i);
        CreateBrailleUnit(int(unitCount), c);
        found = true;
    }
    if (!found)
        connection = -1;
    return found;
}

int CZelDriver::ShowConfigDialog()
{
    if (configDialog) {
        env_.bringForward(configDialog);
        return 0;
    }
    dialogResult = 0;
    // While the dialog runs, removed units are kept, since code below it on the stack may still
    // use them.
    ++holding_;
    int result = env_.runConfigDialog(*this);
    --holding_;
    // Opened from within a tick, the dialog leaves the clean-up to OnTimer.
    if (busy_ == 0 && holding_ == 0)
        retired_.clear();
    return result;
}

std::vector<ConnectionEntry> CZelDriver::ConnectionEntries(int& selected)
{
    std::vector<ConnectionEntry> list{{nullptr, 0, ZT("No Display")}};
    // 0 selects the No Display entry; -1 stays if no connection claims the stored choice.
    selected = connection == -1 ? 0 : -1;
    for (auto& c : connections)
        c->AddConnectionEntries(list, selected);
    return list;
}

void CZelDriver::ConfigDialogStart(DialogControls& controls)
{
    if (controls.Exists(IDC_ZEL_AUTO) && controls.Exists(IDC_ZEL_MANUAL)) {
        controls.Check(IDC_ZEL_AUTO, manual == 0);
        controls.Check(IDC_ZEL_MANUAL, manual != 0);
    }
    if (controls.Exists(IDC_ZEL_NO_STATUS) && controls.Exists(IDC_ZEL_STATUS)) {
        controls.Check(IDC_ZEL_NO_STATUS, statusOption == 0);
        controls.Check(IDC_ZEL_STATUS, statusOption != 0);
    }
}

int CZelDriver::ConfigDialogOk(DialogControls& controls, const ConnectionEntry* selected)
{
    // Has to run before connection changes below, because the connections compare the choice with
    // the old value.
    for (auto& c : connections)
        c->ApplyConnectionChoice(selected);
    uint32_t newManual = controls.Checked(IDC_ZEL_MANUAL) ? 1 : 0;
    if (newManual != manual)
        dialogResult = 1;
    manual = newManual;
    if (controls.Exists(IDC_ZEL_NO_STATUS) && controls.Exists(IDC_ZEL_STATUS)) {
        uint8_t newStatus = controls.Checked(IDC_ZEL_STATUS) ? 1 : 0;
        // Result 1, for a changed port or mode, outranks 2, which means that only the status
        // option changed.
        if (newStatus != statusOption && dialogResult != 1)
            dialogResult = 2;
        statusOption = newStatus;
    }
    if (selected)
        connection = selected->connection && selected->port != -1 ? IndexOf(selected->connection) : -1;
    env_.writeDword(ZT("connection"), uint32_t(connection));
    env_.writeDword(ZT("manual"), manual);
    env_.writeDword(ZT("status"), statusOption);
    return dialogResult;
}

WString CZelDriver::DeviceInfoText() const
{
    constexpr size_t LIMIT = 1024;
    WString text;
    WChar line[LIMIT];
    for (uint32_t i = 0; i < unitCount; ++i) {
        // The units share one limit of 1024: each gets the space the earlier ones left.
        if (!units[i] || text.size() + 1 >= LIMIT)
            continue;
        size_t n = units[i]->Describe(line, LIMIT - text.size());
        text.append(line, n);
    }
    return text;
}

void CZelDriver::ShowDeviceInfo()
{
    WString text = DeviceInfoText();
    env_.showMessage(text.empty() ? WString(ZT("No devices detected or configured")) : text, ZT("Information"));
}

void CZelDriver::AddUnit(int index, CBrailleUnit* unit)
{
    // Ownership is taken before the index is checked, so a rejected unit is freed here and the
    // caller must not use it again.
    std::unique_ptr<CBrailleUnit> owned(unit);
    if (uint32_t(index) >= maxUnits)
        return;
    if (units.size() < maxUnits)
        units.resize(maxUnits);
    if (units[size_t(index)])
        RetireUnit(std::move(units[size_t(index)]));
    units[size_t(index)] = std::move(owned);
    if (unit->connection)
        unit->connection->unitIndex = index;
    ++unitCount;
    if (!timerRunning)
        timerRunning = env_.startTimer(*this, timerPeriod);
}

// With no tick or dialog active the unit is destroyed on return, as the parameter still owns it.
void CZelDriver::RetireUnit(std::unique_ptr<CBrailleUnit> unit)
{
    if (busy_ > 0 || holding_ > 0)
        retired_.push_back(std::move(unit));
}

void CZelDriver::CloseUnits()
{
    for (size_t i = 0; i < units.size(); ++i) {
        if (!units[i])
            continue;
        units[i]->Close();
        RetireUnit(std::move(units[i]));
    }
    unitCount = 0;
}

// The units close first, since Close still sends a blank display over the connection.
void CZelDriver::CloseAll()
{
    CloseUnits();
    for (auto& c : connections)
        c->CloseDown();
    env_.stopTimer();
    timerRunning = false;
}

int CZelDriver::Control(int code)
{
    switch (code) {
    case DRIVER_CONTROL_DETECT:
        // Everything is closed before the search, so the ports are free and unitCount is 0. The
        // result is 1 whether or not a device was found.
        CloseAll();
        Connect(true);
        return 1;
    case DRIVER_CONTROL_NUM_SYNTH:
    case DRIVER_CONTROL_NUM_BRAILLE:
        return int(unitCount);
    case DRIVER_CONTROL_CONFIGURE:
        return ShowConfigDialog();
    default:
        return RESULT_NOT_SUPPORTED;
    }
}

// Sends the query until answered() is true or the attempts run out; it is asked before each send,
// so an answer already there costs no traffic.
void CZelDriver::QueryDevice(CZelComms& c, std::span<const uint8_t> query, size_t firstBytes, uint32_t waitMs,
                             uint32_t attempts, const std::function<bool()>& answered)
{
    uint8_t reply[256];
    firstBytes = std::min(firstBytes, sizeof reply);
    for (uint32_t attempt = 0; attempt < attempts && !answered(); ++attempt) {
        c.Write(query.data(), query.size(), 0);
        // The first read waits for the expected bytes, capped at the buffer's size; the second
        // takes what else has arrived without waiting.
        size_t n = c.Read(reply, firstBytes, waitMs);
        n += c.Read(reply + n, sizeof reply - n, 0);
        for (size_t i = 0; i < n; ++i)
            ParseInputByte(-1, reply[i]);
    }
}

// Replaces the assembler and with it any half-received packet. The driver has one assembler,
// shared by all its units.
void CZelDriver::UsePacketFormat(const PacketFormat& format, size_t maxPacket, EscFraming framing)
{
    assembler_ = std::make_unique<PacketAssembler>(format, maxPacket, framing);
}

void CZelDriver::ResetInput()
{
    if (assembler_)
        assembler_->Reset();
}

// Bytes are dropped until UsePacketFormat has been called; OnPacket runs only when a byte
// completes a packet.
void CZelDriver::ParseInputByte(int index, uint8_t byte)
{
    if (!assembler_)
        return;
    std::span<const uint8_t> packet = assembler_->Feed(byte);
    if (!packet.empty())
        OnPacket(index, packet.data(), packet.size());
}

void CZelDriver::PollInput(int index)
{
    CBrailleUnit* unit = UnitAt(index);
    if (!unit || !unit->connection || !unit->connection->IsOpen())
        return;
    // A key callback may close or replace the unit between two packets.
    auto stillThere = [&] { return UnitAt(index) == unit && unit->isOpen; };
    uint8_t buffer[256];
    if (unit->connection->DeliversPackets()) {
        // The limit stops a device that sends without pause from holding up the other units.
        for (int i = 0; i < MAX_PACKETS_PER_TICK && stillThere(); ++i) {
            size_t n = unit->connection->Read(buffer, sizeof buffer, 0);
            if (n == 0)
                break;
            OnPacket(index, buffer, n);
        }
        return;
    }
    // At most 256 bytes are taken per tick; if the unit goes away midway, the rest of the buffer
    // is dropped.
    size_t n = unit->connection->Read(buffer, sizeof buffer, 0);
    for (size_t i = 0; i < n && stillThere(); ++i)
        ParseInputByte(index, buffer[i]);
}

void CZelDriver::OnTimer(uint32_t time) noexcept
{
    // A callback that pumps messages must not run a tick inside a tick.
    if (busy_ > 0)
        return;
    ++busy_;
    try {
        for (uint32_t i = 0; i < unitCount && i < units.size(); ++i) {
            CBrailleUnit* unit = units[i].get();
            if (!unit || !unit->isOpen)
                continue;
            unit->Refresh(time);
            // WriteDisplay ran inside Refresh, so the unit is looked up again before its input is
            // read.
            if (UnitAt(int(i)) == unit && unit->isOpen)
                PollInput(int(i));
        }
    } catch (...) {
        // Nothing may leave a timer procedure; the next tick starts afresh.
    }
    --busy_;
    // The clean-up waits until the unit pointers of this tick are out of use; with the dialog open
    // it is left to ShowConfigDialog or a later tick.
    if (holding_ == 0)
        retired_.clear();
}

} // namespace zel::driver
