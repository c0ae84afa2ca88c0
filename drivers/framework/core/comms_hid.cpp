#include "zel/driver/comms_hid.h"

#include <algorithm>
#include <cstring>

#include "zel/driver/driver.h"

namespace zel::driver {
namespace {

// Reports are read whole; no HID report is longer than this.
constexpr size_t READ_BYTES = 1024;
constexpr uint32_t READ_WAIT_MS = 500;

} // namespace

CZelCommsHid::CZelCommsHid(CZelDriver& driver, size_t recordBytes)
    : CZelComms(driver), reader(READ_BYTES, recordBytes, READ_WAIT_MS)
{
}

CZelCommsHid::~CZelCommsHid() { Close(); }

bool CZelCommsHid::FindDevice()
{
    bool found = false;
    for (const HidDeviceEntry& entry : driver.environment().listHidDevices()) {
        if (!Matches(entry))
            continue;
        device = entry;
        devicePath = entry.path;
        found = true;
        if (firstMatchWins)
            break;
    }
    return found;
}

bool CZelCommsHid::Open()
{
    isOpen = false;
    if (devicePath.empty())
        FindDevice();
    if (!devicePath.empty()) {
        if (transport)
            transport->close();
        else
            transport = driver.environment().createHidTransport();
        isOpen = transport && transport->open(devicePath);
    }
    // A transport that did not open reads nothing: its reader idles until Close.
    if (transport)
        reader.Start(transport);
    return isOpen;
}

bool CZelCommsHid::Close()
{
    reader.Stop(READER_STOP_MS);
    if (transport) {
        transport->close();
        // A reader that did not stop in time still holds the old transport;
        // the next Open gets a new one.
        transport.reset();
    }
    isOpen = false;
    return true;
}

size_t CZelCommsHid::Write(const uint8_t* buffer, size_t length, uint32_t waitMs)
{
    if (!isOpen || !buffer || length == 0)
        return 0;
    reader.ResetSignal();
    lastCommand = buffer[0];
    std::vector<uint8_t> report(std::max<size_t>(length, device.outputReportBytes), 0);
    std::memcpy(report.data(), buffer, length);
    return transport->write(report.data(), report.size(), waitMs) > 0 ? length : 0;
}

size_t CZelCommsHid::Read(uint8_t* buffer, size_t length, uint32_t)
{
    std::vector<uint8_t> record;
    if (!buffer || !reader.Take(record))
        return 0;
    reader.ResetSignal();
    lastCommand = 0;
    size_t n = std::min(length, record.size());
    std::memcpy(buffer, record.data(), n);
    return n;
}

bool CZelCommsHid::AwaitInput(uint32_t waitMs)
{
    // Read resets the signal after each record it takes: one queued since
    // then is pending, one queued later signals.
    return reader.Pending() > 0 || reader.WaitForData(waitMs) || reader.Pending() > 0;
}

bool CZelCommsHid::Detect(bool)
{
    Close();
    bool found = Open() && IdentifyUsbDevice();
    Close();
    return found;
}

size_t CZelCommsHid::GetName(WChar* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return 0;
    WString name = fromAscii("USB").substr(0, size - 1);
    copyText(buffer, size, name);
    return name.size();
}

} // namespace zel::driver
