// The COM-port connection: fixed line settings, polled reading and writing,
// detection over COM1 to COM9 within the "Serial Ports" mask, and the scan of
// allow-listed FTDI USB-serial ports.
#pragma once
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "zel/driver/comms.h"
#include "zel/driver/environment.h"
#include "zel/driver/serial_port.h"
#include "zel/driver/text.h"

namespace zel::driver {

// "COM%d" for ports 1 to 9, "\\.\COM%d" above.
WString portDeviceName(int port);
// n of a port name "COM<n>"; 0 for any other name.
int comPortNumber(WStringView name);
// The port number of an FTDI port whose hardware id is "FTDIBUS\COMPORT&"
// followed by an allow-listed id (both compared whole and case-sensitively)
// and whose port name is "COM<n>"; 0 otherwise.
int ftdiCandidatePort(const ComPortEntry& entry, std::span<const std::u16string_view> allowList);

class CZelCommsSerial : public CZelComms {
public:
    static constexpr uint32_t DEFAULT_ALLOWED_PORTS = 6;   // COM1 and COM2

    CZelCommsSerial(CZelDriver& driver, std::unique_ptr<SerialPort> port,
                    std::span<const std::u16string_view> ftdiAllowList, const LineSettings& settings = {});
    ~CZelCommsSerial() override;

    void LoadSettings() override;
    bool Open() override;
    bool Close() override;
    size_t Write(const uint8_t* buffer, size_t length, uint32_t waitMs) override;
    size_t Read(uint8_t* buffer, size_t length, uint32_t waitMs) override;
    bool IsOpen() const override;
    bool Detect(bool autoDetect) override;
    size_t GetName(WChar* buffer, size_t size) const override;

    void AddConnectionEntries(std::vector<ConnectionEntry>& list, int& selected) override;
    void ApplyConnectionChoice(const ConnectionEntry* selected) override;
    bool HasPortsDialog() const override { return true; }

    // Dialog 911: one item per listed port, the extra port to show (0 none),
    // and the choice confirmed: ZEL_PORTS_OK, or ZEL_PORTS_NOT_SAVED when
    // "Serial Ports" could not be written (the choice then holds only until
    // the driver starts again).
    std::vector<PortItem> PortItems() const;
    int ExtraPort() const;
    int ApplyPorts(const std::vector<PortItem>& items, int extraPort);

    virtual bool IsPortAllowed(int port) const;
    // What Close leaves on the line: DTR, flow control and XON/XOFF output off.
    LineSettings ClosingSettings() const;
    // The driver's settings path cut at its last backslash.
    virtual WString PortsKeyPath() const;
    virtual int GetPort() const { return currentPort; }

    uint32_t allowedPorts = DEFAULT_ALLOWED_PORTS;
    int listPorts = 9;   // ports the dialogs list (COM1 upwards)
    int currentPort = 0;
    int savedPort = 0;
    LineSettings lineSettings;
    // Whether a detection that finds a display stores this connection as the
    // driver's "connection" when none is saved.
    bool recordsConnection = true;

protected:
    bool Probe();   // open, identify, close
    // Closes, then probes ports 1..lastPort that are allowed (automatic) or the
    // saved port; currentPort is the one found.
    bool ProbePorts(bool autoDetect, int lastPort);

private:
    bool FindFtdiPort();
    int OwnIndex() const;

    std::unique_ptr<SerialPort> port_;
    std::vector<std::u16string_view> allowList_;
};

} // namespace zel::driver
