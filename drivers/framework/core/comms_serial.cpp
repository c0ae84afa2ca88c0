/*
 * Runs a braille connection over a serial port and finds the port a device answers on.
 * LoadSettings reads the mask of allowed ports and the saved port; Detect then tries ports through
 * Probe, which opens each one and lets the driver identify the device. currentPort is the port
 * being tried or used, while savedPort is the stored choice and follows only after a successful
 * search or a dialog choice. The dialog methods list the ports and write the user's choices back.
 */
#include "zel/driver/comms_serial.h"

#include <algorithm>

#include "zel/driver/dialog_ids.h"
#include "zel/driver/driver.h"

namespace zel::driver {
namespace {

constexpr std::u16string_view FTDI_PREFIX = u"FTDIBUS\\COMPORT&";

bool equalUnits(WStringView a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (char16_t(a[i]) != b[i])
            return false;
    return true;
}

} // namespace

// Windows opens COM1 to COM9 by plain name, but higher ports need the device prefix, so 10 becomes
// \\.\COM10.
WString portDeviceName(int port)
{
    return formatIndex(port >= 1 && port <= 9 ? ZT("COM%d") : ZT("\\\\.\\COM%d"), port, 32);
}

// Gives a port only if the hardware id is the prefix followed by exactly one of the allowed
// entries, compared with case. 0 means no candidate.
int ftdiCandidatePort(const ComPortEntry& entry, std::span<const std::u16string_view> allowList)
{
    WStringView id(entry.hardwareId);
    if (id.size() < FTDI_PREFIX.size() || !equalUnits(id.substr(0, FTDI_PREFIX.size()), FTDI_PREFIX))
        return 0;
    WStringView rest = id.substr(FTDI_PREFIX.size());
    if (std::none_of(allowList.begin(), allowList.end(), [&](std::u16string_view a) { return equalUnits(rest, a); }))
        return 0;
    return comPortNumber(entry.portName);
}

// Accepts COM and one to three digits: COM12 gives 12, while COM1234 or COM1x gives 0. The length
// limit also keeps the sum from overflowing.
int comPortNumber(WStringView name)
{
    if (name.size() < 4 || name.size() > 6 || name[0] != 'C' || name[1] != 'O' || name[2] != 'M')
        return 0;
    int port = 0;
    for (WChar c : name.substr(3)) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port;
}

CZelCommsSerial::CZelCommsSerial(CZelDriver& driver, std::unique_ptr<SerialPort> port,
                                 std::span<const std::u16string_view> ftdiAllowList, const LineSettings& settings)
    : CZelComms(driver), lineSettings(settings), port_(std::move(port)),
      allowList_(ftdiAllowList.begin(), ftdiAllowList.end())
{
}

CZelCommsSerial::~CZelCommsSerial() { Close(); }

// Cuts the last part off the driver's key path, so the port mask sits one level up; a path without
// a backslash gives an empty string.
WString CZelCommsSerial::PortsKeyPath() const
{
    const WString& path = driver.settingsKeyPath;
    size_t slash = path.find_last_of('\\');
    return slash == WString::npos ? WString() : path.substr(0, slash);
}

void CZelCommsSerial::LoadSettings()
{
    DriverEnvironment& env = driver.environment();
    if (auto mask = env.readMachineDword(PortsKeyPath(), ZT("Serial Ports")))
        allowedPorts = *mask;
    if (auto port = env.readDword(ZT("port")))
        savedPort = int(*port);
    currentPort = savedPort;
}

// The mask has 32 bits, so ports 32 apart share one: port 33 uses the bit of port 1, and port 32
// uses bit 0.
bool CZelCommsSerial::IsPortAllowed(int port) const { return (allowedPorts >> (uint32_t(port) % 32)) & 1; }

bool CZelCommsSerial::Open()
{
    if (currentPort == 0 || !port_)
        return false;
    // An open port is closed first, so it passes through ClosingSettings before the new settings
    // apply.
    if (port_->isOpen())
        Close();
    return port_->open(currentPort, lineSettings);
}

bool CZelCommsSerial::Close()
{
    if (!port_ || !port_->isOpen())
        return false;
    return port_->close(ClosingSettings());
}

// Works on a copy, so lineSettings keeps its handshaking for the next Open.
LineSettings CZelCommsSerial::ClosingSettings() const
{
    LineSettings closing = lineSettings;
    closing.dtrControl = 0;
    closing.outxCtsFlow = false;
    closing.outxDsrFlow = false;
    closing.outX = false;
    closing.abortOnError = true;
    return closing;
}

size_t CZelCommsSerial::Write(const uint8_t* buffer, size_t length, uint32_t waitMs)
{
    if (!IsOpen() || !buffer)
        return 0;
    // Length 0 means a zero-terminated command, so binary data holding zero bytes must be passed
    // with its length.
    if (length == 0)
        while (buffer[length])
            ++length;
    return port_->write(buffer, length, waitMs);
}

size_t CZelCommsSerial::Read(uint8_t* buffer, size_t length, uint32_t waitMs)
{
    if (!IsOpen() || !buffer)
        return 0;
    return port_->read(buffer, length, waitMs);
}

bool CZelCommsSerial::IsOpen() const { return port_ && port_->isOpen(); }

size_t CZelCommsSerial::GetName(WChar* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return 0;
    WString name = formatIndex(ZT("COM%d"), currentPort, size - 1);
    copyText(buffer, size, name);
    return name.size();
}

void CZelCommsSerial::AddConnectionEntries(std::vector<ConnectionEntry>& list, int& selected)
{
    bool mine = driver.connection == OwnIndex();
    auto add = [&](int port) {
        // The index is taken before push_back, so it is the place the new entry is about to get.
        if (mine && port == savedPort)
            selected = int(list.size());
        list.push_back({this, port, formatIndex(ZT("COM %d"), port, 32)});
    };
    for (int port = 1; port <= listPorts; ++port)
        if (IsPortAllowed(port))
            add(port);
    if (int extra = ExtraPort())
        add(extra);
}

void CZelCommsSerial::ApplyConnectionChoice(const ConnectionEntry* selected)
{
    if (!selected || selected->connection != this)
        return;
    // Compares with the driver's old connection, so ConfigDialogOk must call this before it stores
    // the new one.
    if (selected->port != currentPort || driver.connection != OwnIndex()) {
        savedPort = selected->port;
        driver.dialogResult = 1;
        driver.environment().writeDword(ZT("port"), uint32_t(savedPort));
    }
}

std::vector<PortItem> CZelCommsSerial::PortItems() const
{
    std::vector<PortItem> items;
    for (int port = 1; port <= listPorts; ++port)
        items.push_back({port, IsPortAllowed(port)});
    return items;
}

// Returns the saved port if the normal list would leave it out, so the dialog can still show it;
// otherwise 0.
int CZelCommsSerial::ExtraPort() const
{
    return savedPort != 0 && (savedPort > listPorts || savedPort < 0 || !IsPortAllowed(savedPort)) ? savedPort : 0;
}

// Changes only the bits of the ports passed in. The new mask applies at once, even when writing it
// fails.
int CZelCommsSerial::ApplyPorts(const std::vector<PortItem>& items, int extraPort)
{
    for (const PortItem& item : items) {
        uint32_t bit = 1u << (uint32_t(item.port) % 32);
        allowedPorts = item.allowed ? allowedPorts | bit : allowedPorts & ~bit;
    }
    DriverEnvironment& env = driver.environment();
    bool saved = env.writeMachineDword(PortsKeyPath(), ZT("Serial Ports"), allowedPorts);
    if (!saved)
        env.debugLine(WString(ZT("ZEL.")) + driver.driverName +
                      ZT(": \"Serial Ports\" could not be written; the port choice lasts only until the next start"));
    if (extraPort != 0)
        savedPort = extraPort;
    return saved ? ZEL_PORTS_OK : ZEL_PORTS_NOT_SAVED;
}

int CZelCommsSerial::OwnIndex() const { return driver.IndexOf(this); }

// Leaves the port closed whatever the outcome; the caller learns the port from currentPort.
bool CZelCommsSerial::Probe()
{
    if (!Open()) {
        Close();   // a port that opened half-way is closed again
        return false;
    }
    bool found = driver.IdentifyDevice(this);
    Close();
    return found;
}

bool CZelCommsSerial::FindFtdiPort()
{
    // At most 256 entries are tried, as each candidate may cost a full open and query.
    std::vector<ComPortEntry> entries = driver.environment().listComPorts();
    if (entries.size() > 256)
        entries.resize(256);
    for (const ComPortEntry& entry : entries) {
        int port = ftdiCandidatePort(entry, allowList_);
        if (port == 0)
            continue;
        currentPort = port;
        if (Probe())
            return true;
    }
    return false;
}

bool CZelCommsSerial::ProbePorts(bool autoDetect, int lastPort)
{
    // A port still held open by this object would otherwise get in the way of its own search.
    Close();
    if (!autoDetect) {
        currentPort = savedPort;
        return Probe();
    }
    for (int n = 1; n <= lastPort; ++n) {
        currentPort = n;
        if (IsPortAllowed(n) && Probe())
            return true;
    }
    return false;
}

// Tries the saved port, or allowed ports 1 to 9 in automatic mode, then the listed adapters. That
// last search ignores the allowed-port mask and runs in both modes.
bool CZelCommsSerial::Detect(bool autoDetect)
{
    bool found = ProbePorts(autoDetect, 9);
    if (!found)
        found = FindFtdiPort();
    DriverEnvironment& env = driver.environment();
    if (!found) {
        env.writeDword(ZT("port"), uint32_t(savedPort));
        return false;
    }
    savedPort = currentPort;
    if (recordsConnection) {
        auto saved = env.readDword(ZT("connection"));
        // Only a missing or -1 value is filled in, so a connection already stored is kept.
        if (!saved || int32_t(*saved) == -1)
            env.writeDword(ZT("connection"), uint32_t(OwnIndex()));
    }
    env.writeDword(ZT("port"), uint32_t(savedPort));
    return true;
}

} // namespace zel::driver
