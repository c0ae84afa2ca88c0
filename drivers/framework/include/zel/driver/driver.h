// The one driver object of a braille driver library: settings, the unit
// table, the connections, the 120 ms timer and detection. A device class
// derives from it once and supplies the hooks at the end.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "zel/driver/braille_unit.h"
#include "zel/driver/comms.h"
#include "zel/driver/environment.h"
#include "zel/driver/packet_assembler.h"
#include "zel/driver/text.h"
#include "zel/entry_points.h"

namespace zel::driver {

constexpr uint32_t TIMER_PERIOD_MS = 120;
// Queued packets handled per tick, so a flood of reports cannot hold the
// driver's thread; the rest wait for the next tick.
constexpr int MAX_PACKETS_PER_TICK = 64;

class CZelDriver {
public:
    CZelDriver(DriverEnvironment& env, const WChar* driverName);
    virtual ~CZelDriver();
    CZelDriver(const CZelDriver&) = delete;
    CZelDriver& operator=(const CZelDriver&) = delete;

    virtual bool Connect(bool autoDetect);
    virtual bool CanDetectOn(CZelComms* connection) const;
    // Dialog 900 (modal); 0 at once when it is already open. Units closed
    // meanwhile (a request served by the dialog's message loop) are kept
    // until the dialog has ended.
    virtual int ShowConfigDialog();
    virtual void ShowDeviceInfo();
    virtual void AddUnit(int index, CBrailleUnit* unit);
    virtual void Initialise(const WChar* keyPath);
    virtual void CloseAll();
    virtual int Control(int code);
    virtual void PollInput(int index);
    virtual void LoadDeviceSettings() {}
    virtual bool IdentifyDevice(CZelComms* connection) = 0;
    virtual bool StartSession(CZelComms*) { return true; }
    virtual void CreateBrailleUnit(int index, CZelComms* connection) = 0;
    // One byte of a serial line; the base collects it into the packets of the
    // device's PacketFormat (UsePacketFormat) and hands each to OnPacket.
    virtual void ParseInputByte(int index, uint8_t byte);
    // One whole packet: an ESC-framed packet without its ESC, or an HID input
    // report as the display sent it.
    virtual void OnPacket(int index, const uint8_t* packet, size_t length) {}
    virtual void WriteDisplay(CBrailleUnit*) {}

    // Dialog 900 apart from the window system. ConfigDialogStart checks the
    // radio buttons from the settings; ConfigDialogOk takes the choices
    // (the connections' first), stores them and answers the dialog's result.
    virtual void ConfigDialogStart(DialogControls& controls);
    virtual int ConfigDialogOk(DialogControls& controls, const ConnectionEntry* selected);
    // "No Display" and every connection's entries, with the one to select.
    std::vector<ConnectionEntry> ConnectionEntries(int& selected);

    // The timer's body: refresh and poll every open unit. Guards itself:
    // nothing thrown leaves it, and units deleted meanwhile (a nested request
    // inside a key callback) live until it has finished.
    void OnTimer(uint32_t time) noexcept;

    // The unit of a 1-based unit number, or null (numbers compare unsigned).
    CBrailleUnit* UnitFor(int unitNumber) const;
    // The unit in slot index, or null.
    CBrailleUnit* UnitAt(int index) const;
    int IndexOf(const CZelComms* connection) const;
    DriverEnvironment& environment() const { return env_; }
    WString DeviceInfoText() const;

    const WChar* driverName;
    WString moduleFolder;
    WString settingsKeyPath;
    bool hasSettingsKey = false;
    NotifyCallback notifyCallback = nullptr;
    void* notifyContext = nullptr;
    uint32_t maxUnits = 1;
    uint32_t unitCount = 0;
    std::vector<std::unique_ptr<CBrailleUnit>> units;
    std::vector<std::unique_ptr<CZelComms>> connections;
    uint32_t manual = 0;
    uint8_t statusOption = 0;
    int32_t connection = -1;
    uint32_t timerPeriod = TIMER_PERIOD_MS;
    bool timerRunning = false;
    void* configDialog = nullptr;
    int dialogResult = 0;

protected:
    // The identity exchange of a byte protocol: up to `attempts` times while
    // the device has not answered, writes `query` and feeds the reply (up to
    // firstBytes within waitMs, then whatever else is there) to
    // ParseInputByte without a unit.
    void QueryDevice(CZelComms& c, std::span<const uint8_t> query, size_t firstBytes, uint32_t waitMs,
                     uint32_t attempts, const std::function<bool()>& answered);
    // The settings key of Initialise: under the current user, else created
    // under the local machine.
    virtual bool OpenSettingsKey() { return env_.openSettingsKey(settingsKeyPath); }
    // A failed detection in manual mode forgets the saved connection.
    virtual void ForgetConnection() { env_.writeDword(ZT("connection"), uint32_t(-1)); }
    void UsePacketFormat(const PacketFormat& format, size_t maxPacket, EscFraming framing = EscFraming::Doubled);
    // Forgets a partly collected packet (a new session, a new identification).
    void ResetInput();
    // Removes a unit from its slot; while the timer body runs the object is
    // kept until the body ends.
    void RetireUnit(std::unique_ptr<CBrailleUnit> unit);
    // At start-up: the unit on the connection the last detection stored,
    // without probing the display again.
    void CreateUnitOnStoredConnection();
    // The identity the last detection stored ("cells", "name").
    void ReadStoredIdentity(uint32_t& cells, WString& name, size_t maxNameUnits);
    DriverEnvironment& env_;

private:
    void CloseUnits();
    int busy_ = 0;      // timer bodies running
    int holding_ = 0;   // dialogs running
    std::unique_ptr<PacketAssembler> assembler_;
    std::vector<std::unique_ptr<CBrailleUnit>> retired_;
};

} // namespace zel::driver
